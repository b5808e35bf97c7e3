// From relations to a factor: each relation checked, the large-prime graph and its cycles,
// the dependencies over GF(2), and the square roots.
#include <algorithm>
#include <map>
#include <numeric>

#include "factor/siqs/gf2_solve.h"
#include "factor/siqs/siqs_internal.h"

namespace {

// Only the absolute value is stored, which is enough because the callers use y through its square
// or as a square root modulo n, where either sign serves.
mpz_class y_of(const siqs_relation& relation)
{
    mpz_class y;
    mpz_import(y.get_mpz_t(), relation.y.size(), 1, 1, 1, 0, relation.y.data());
    return y;
}

// Finds the representative of v's component. Each step points v at its grandparent, so later
// searches walk shorter paths while every root stays the same.
std::uint32_t find_root(std::vector<std::uint32_t>& parent, std::uint32_t v)
{
    while (parent[v] != v) {
        parent[v] = parent[parent[v]];
        v = parent[v];
    }
    return v;
}

// Gives a large prime its vertex, adding it on first sight as a component of its own. Vertex 0
// must already be in `parent`: with an empty list the first prime would get number 0 and be
// confused with the absent prime 1.
std::uint32_t vertex_of(siqs_collection& collection, std::uint64_t prime)
{
    if (prime == 1)
        return 0;
    const auto [at, added] = collection.vertex.try_emplace(prime, static_cast<std::uint32_t>(collection.parent.size()));
    if (added)
        collection.parent.push_back(at->second);
    return at->second;
}

} // namespace

// The check is an exact equality of integers, sign included, not a congruence. With kn = 103 and y
// = 10 the value is -3, so the list must hold index 0 and the index of 3. A prime dividing the
// value twice must be listed twice.
bool siqs_relation_verifies(const siqs_base& base, const siqs_relation& relation)
{
    if (relation.y.empty())
        return false;
    mpz_class product = 1;
    for (const std::uint32_t i : relation.primes) {
        // Tested before the lookup, so a bad index rejects the relation instead of reading past
        // the base.
        if (i >= base.prime.size())
            return false;
        if (i == 0)
            product = -product;
        else
            product *= base.prime[i];
    }
    for (const std::uint64_t large : {relation.large1, relation.large2}) {
        if (large == 0 || large >= base.large_bound)
            return false;
        product *= static_cast<unsigned long>(large);
    }
    const mpz_class y = y_of(relation);
    return y * y - base.kn == product;
}

// Keeps the counts current without building any combination: fulls + cycles is the number that
// siqs_combinations will return for the same relations.
void siqs_add(siqs_collection& collection, siqs_relation relation)
{
    if (collection.parent.empty())
        collection.parent.push_back(0);
    if (relation.large1 == 1 && relation.large2 == 1) {
        ++collection.fulls;
    } else {
        // An edge between its two large primes (1 standing in for a missing one): an edge that
        // closes a cycle gives a combination in which every large prime is squared.
        const std::uint32_t u = find_root(collection.parent, vertex_of(collection, relation.large1));
        // u is still a root here: this call may add a vertex, but only as a separate component.
        // Equal large primes give u == v at once, a cycle of one edge.
        const std::uint32_t v = find_root(collection.parent, vertex_of(collection, relation.large2));
        if (u == v)
            ++collection.cycles;
        else
            collection.parent[std::max(u, v)] = std::min(u, v);
    }
    collection.relations.push_back(std::move(relation));
}

// Take relations 0, 1 and 2 with large primes (1, p), (1, q) and (p, q). The search from vertex 0
// makes 0 and 1 tree edges; relation 2 closes a cycle and the walk gives {2, 0, 1}, where p and q
// each appear twice.
std::vector<std::vector<std::size_t>> siqs_combinations(const siqs_collection& collection)
{
    std::vector<std::vector<std::size_t>> combinations;
    const std::size_t vertices = collection.parent.size();
    std::unordered_map<std::uint64_t, std::uint32_t> vertex = collection.vertex;
    auto vertex_for = [&](std::uint64_t prime) { return prime == 1 ? 0u : vertex.at(prime); };
    // Adjacency of the large-prime graph: (other end, relation) per vertex.
    std::vector<std::vector<std::pair<std::uint32_t, std::size_t>>> adjacent(vertices);
    for (std::size_t r = 0; r < collection.relations.size(); ++r) {
        const siqs_relation& relation = collection.relations[r];
        if (relation.large1 == 1 && relation.large2 == 1) {
            combinations.push_back({r});
            continue;
        }
        const std::uint32_t u = vertex_for(relation.large1), v = vertex_for(relation.large2);
        adjacent[u].emplace_back(v, r);
        adjacent[v].emplace_back(u, r);
    }
    // A spanning forest by breadth-first search; every edge outside it closes one cycle, the
    // edge and the two tree paths to where they meet.
    constexpr std::uint32_t none = ~0u;
    std::vector<std::uint32_t> parent(vertices, none), depth(vertices, 0);
    std::vector<std::size_t> parent_edge(vertices, 0);
    std::vector<bool> tree_edge(collection.relations.size(), false);
    // Components without vertex 0 need a root of their own, so every vertex still unreached starts
    // a search.
    for (std::uint32_t root = 0; root < vertices; ++root) {
        if (parent[root] != none)
            continue;
        parent[root] = root;
        std::vector<std::uint32_t> queue{root};
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const std::uint32_t u = queue[head];
            for (const auto& [v, r] : adjacent[u]) {
                // This also skips the edge back to the parent, parallel edges and loops; the last
                // two stay outside the tree and become cycles below.
                if (parent[v] != none)
                    continue;
                parent[v] = u;
                depth[v] = depth[u] + 1;
                parent_edge[v] = r;
                tree_edge[r] = true;
                queue.push_back(v);
            }
        }
    }
    for (std::size_t r = 0; r < collection.relations.size(); ++r) {
        const siqs_relation& relation = collection.relations[r];
        if ((relation.large1 == 1 && relation.large2 == 1) || tree_edge[r])
            continue;
        std::vector<std::size_t> cycle{r};
        std::uint32_t u = vertex_for(relation.large1), v = vertex_for(relation.large2);
        // Always lifting the deeper end makes both meet at their lowest common ancestor. Both ends
        // lie in one tree, so a root is never lifted and its unset parent_edge is never read.
        while (u != v) {
            if (depth[u] < depth[v])
                std::swap(u, v);
            cycle.push_back(parent_edge[u]);
            u = parent[u];
        }
        combinations.push_back(std::move(cycle));
    }
    return combinations;
}

std::optional<mpz_class> siqs_finish(const siqs_base& base, const siqs_collection& collection, deadline_type deadline)
{
    const auto combinations = siqs_combinations(collection);
    std::vector<std::vector<std::uint32_t>> rows(combinations.size());
    // A prime is repeated in the row once per power and per relation; the solver cancels the
    // pairs, leaving the parity of its exponent.
    for (std::size_t c = 0; c < combinations.size(); ++c)
        for (const std::size_t r : combinations[c])
            rows[c].insert(rows[c].end(), collection.relations[r].primes.begin(), collection.relations[r].primes.end());
    const auto dependencies = gf2_dependencies(rows, base.prime.size(), 64, deadline);
    for (const auto& dependency : dependencies) {
        if (passed(deadline))
            return std::nullopt;
        // x = the product of the y, and y^2 - kn multiplied out is a square whose root is the
        // product of the halved exponents; x^2 = that square mod n.
        mpz_class x = 1;
        std::vector<std::uint32_t> exponent(base.prime.size(), 0);
        std::map<std::uint64_t, std::uint32_t> large_exponent;
        // A relation shared by two combinations is counted twice, in x and in the exponents alike,
        // so the congruence still holds.
        for (const std::size_t c : dependency) {
            for (const std::size_t r : combinations[c]) {
                const siqs_relation& relation = collection.relations[r];
                x = x * y_of(relation) % base.n;
                for (const std::uint32_t i : relation.primes)
                    ++exponent[i];
                for (const std::uint64_t large : {relation.large1, relation.large2})
                    if (large != 1)
                        ++large_exponent[large];
            }
        }
        bool square = true;
        mpz_class root = 1, power;
        // Index 0 stands for -1 and has no root to multiply in; its parity is tested after the
        // loops. An exponent of 6 on the prime 3 contributes 3^3 = 27.
        for (std::size_t i = 1; i < exponent.size() && square; ++i) {
            square = exponent[i] % 2 == 0;
            if (exponent[i] == 0 || !square)
                continue;
            const mpz_class p = base.prime[i];
            mpz_powm_ui(power.get_mpz_t(), p.get_mpz_t(), exponent[i] / 2, base.n.get_mpz_t());
            root = root * power % base.n;
        }
        for (const auto& [large, count] : large_exponent) {
            square = square && count % 2 == 0;
            const mpz_class p = static_cast<unsigned long>(large);
            mpz_powm_ui(power.get_mpz_t(), p.get_mpz_t(), count / 2, base.n.get_mpz_t());
            root = root * power % base.n;
        }
        if (!square || exponent[0] % 2 != 0)
            continue;
        mpz_class g;
        const mpz_class difference = x - root;
        // x^2 and root^2 agree modulo n, so n divides (x - root)(x + root). When x is root or
        // -root modulo n, the gcd is trivial for odd n and the next dependency is tried.
        mpz_gcd(g.get_mpz_t(), difference.get_mpz_t(), base.n.get_mpz_t());
        if (g > 1 && g < base.n && mpz_divisible_p(base.n.get_mpz_t(), g.get_mpz_t()))
            return g;
    }
    // Reached when no dependency was found or each one was trivial; siqs_run then sieves for more
    // relations if time remains.
    return std::nullopt;
}
