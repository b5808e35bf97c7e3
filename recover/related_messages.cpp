// The attacks on one message under several maps: Franklin–Reiter under one n, Håstad's broadcast
// with linear padding across moduli.
#include "recover/related_messages.h"

#include <algorithm>
#include <map>

#include "factor/lattice/small_roots.h"
#include "numtheory/numtheory.h"
#include "recover/franklin_reiter.h"
#include "recover/one_message.h"
#include "recover/quick.h"
#include "recover/same_modulus.h"

namespace {

// A ciphertext of the one message: its record and its place there.
struct entry {
    std::size_t record;
    std::size_t cipher;
};

bool all_done(const std::vector<crack_record>& records)
{
    return std::all_of(records.begin(), records.end(), done);
}

// Breaks what the quick factoring attacks break among these records' moduli, and shares the
// message that a broken key decrypts: true when that left every record done.
bool quick_keys_give_message(std::vector<crack_record>& records, const std::vector<entry>& entries)
{
    bool any = false;
    for (const entry& place : entries) {
        crack_record& record = records[place.record];
        if (open_record(record) && factor_quickly(record))
            any = true;
    }
    if (any) {
        share_factors_of_same_n(records);
        share_one_message(records);
    }
    return all_done(records);
}

related_ciphertext related(const crack_record& record, std::size_t i)
{
    const std::optional<affine_map>& map = record.hints[i].affine;
    return {*record.key.e, map ? map->a : number(1), map ? map->b : number(0), record.key.ciphertexts[i]};
}

constexpr const char* franklin_reiter_text = "Franklin–Reiter";

std::string seconds_words(double seconds)
{
    return std::to_string(static_cast<long>(seconds + 0.5)) + " s";
}

void note_tried(std::vector<crack_record>& records, const std::vector<entry>& entries, const std::string& text)
{
    std::vector<std::size_t> noted;
    for (const entry& place : entries) {
        if (std::find(noted.begin(), noted.end(), place.record) != noted.end())
            continue;
        noted.push_back(place.record);
        records[place.record].tried.push_back(text);
    }
}

// The ciphertexts of the records that have not failed, grouped by a value of their record's.
template <class Key> std::map<number, std::vector<entry>> entries_by(const std::vector<crack_record>& records, Key key)
{
    std::map<number, std::vector<entry>> groups;
    for (std::size_t r = 0; r < records.size(); ++r) {
        if (!records[r].failure.empty())
            continue;
        for (std::size_t i = 0; i < records[r].key.ciphertexts.size(); ++i)
            groups[key(records[r])].push_back({r, i});
    }
    return groups;
}

} // namespace

void related_message_records(std::vector<crack_record>& records, const across_setting& setting)
{
    if (!one_message(records) || all_done(records))
        return;
    for (auto& [n, entries] : entries_by(records, [](const crack_record& r) { return *r.key.n; })) {
        if (entries.size() < 2 || passed(setting.deadline))
            continue;
        if (quick_keys_give_message(records, entries))
            return;
        // The pair of the smallest exponents: the gcd's cost grows with the degrees.
        std::sort(entries.begin(), entries.end(),
            [&](const entry& x, const entry& y) { return *records[x.record].key.e < *records[y.record].key.e; });
        const related_ciphertext first = related(records[entries[0].record], entries[0].cipher);
        const related_ciphertext second = related(records[entries[1].record], entries[1].cipher);
        const double seconds = franklin_reiter_seconds(msb(n) + 1, first.e, second.e);
        if (!fits(seconds, setting.deadline)) {
            note_tried(records, entries,
                std::string(franklin_reiter_text) + " (its gcd at e = " + second.e.str() + " would take about " +
                    seconds_words(seconds) + ", more than the time left)");
            continue;
        }
        const std::optional<number> m = franklin_reiter(n, first, second, setting.deadline);
        if (m && explains_every_ciphertext(records, *m)) {
            set_one_message(records, *m, franklin_reiter_text);
            return;
        }
        note_tried(records, entries, franklin_reiter_text);
    }
}

namespace {

// Beyond this degree the lattice is far too large to reduce.
constexpr unsigned long largest_padded_exponent = 64;

// The polynomial made monic modulo n: its roots stay, and the CRT can join it to others.
std::vector<number> monic(std::vector<number> coefficients, const number& n)
{
    number inverse;
    if (!getinv(coefficients.back(), n, inverse))
        return {};
    for (number& coefficient : coefficients)
        coefficient = coefficient * inverse % n;
    return coefficients;
}

// The size of m is not known: small lattices first, each reaching about twice the bits of the one
// before, up to `most` bits, while each fits in the time left.
struct padded_search {
    std::optional<number> message;
    unsigned searched_bits = 0; // no message below 2^searched_bits
};

padded_search padded_root(const std::vector<number>& polynomial, const number& modulus, unsigned degree, unsigned most,
    deadline_type deadline)
{
    padded_search search;
    for (unsigned x_bits = std::min(most, 128u);; x_bits = std::min(most, 2 * x_bits)) {
        const std::optional<small_root_plan> plan = small_root_plan_for(msb(modulus) + 1, degree, x_bits);
        if (!plan || !fits(plan->seconds, deadline))
            return search;
        search.message = small_root(polynomial, modulus, x_bits, deadline);
        if (search.message || passed(deadline))
            return search;
        search.searched_bits = x_bits;
        if (x_bits == most)
            return search;
    }
}

} // namespace

void padded_broadcast_records(std::vector<crack_record>& records, const across_setting& setting)
{
    if (!one_message(records) || all_done(records))
        return;
    for (const auto& [e, all] : entries_by(records, [](const crack_record& r) { return *r.key.e; })) {
        if (e < 2 || e > largest_padded_exponent || passed(setting.deadline))
            continue;
        // One ciphertext for each distinct n: a second under the same n adds nothing to the CRT.
        std::vector<entry> entries;
        std::vector<number> moduli;
        for (const entry& place : all) {
            const number& n = *records[place.record].key.n;
            if (std::find(moduli.begin(), moduli.end(), n) == moduli.end()) {
                moduli.push_back(n);
                entries.push_back(place);
            }
        }
        if (quick_keys_give_message(records, entries))
            return;
        const auto degree = static_cast<unsigned long>(e);
        // G = g_i modulo each n_i, built up one modulus at a time.
        std::vector<number> combined(degree + 1, number(0));
        number product = 1, smallest = moduli.front();
        std::size_t used = 0;
        for (const entry& place : entries) {
            const crack_record& record = records[place.record];
            const number& n = *record.key.n;
            const related_ciphertext map = related(record, place.cipher);
            const std::vector<number> own = monic(affine_power_polynomial(map.a, map.b, degree, map.c, n), n);
            number inverse;
            if (own.empty() || gcd(product, n) != 1 || !getinv(product % n, n, inverse))
                continue;
            for (unsigned long i = 0; i <= degree; ++i) {
                number t = (own[i] - combined[i] % n) % n * inverse % n;
                if (t < 0)
                    t += n;
                combined[i] += product * t;
            }
            product *= n;
            smallest = std::min(smallest, n);
            ++used;
        }
        if (used == 0)
            continue;
        const unsigned product_bits = msb(product) + 1;
        const unsigned most = std::min(small_root_reach_bits(product_bits, static_cast<unsigned>(degree)),
            static_cast<unsigned>(msb(smallest) + 1));
        const std::string method =
            "Håstad's broadcast with linear padding to " + std::to_string(used) + (used == 1 ? " key" : " keys");
        const padded_search found =
            padded_root(combined, product, static_cast<unsigned>(degree), most, setting.deadline);
        if (found.message && explains_every_ciphertext(records, *found.message)) {
            set_one_message(records, *found.message, method);
            return;
        }
        const std::string reach = "the reach of Coppersmith's method for e = " + e.str() + " at " +
            std::to_string(product_bits) + " bits is about 2^" + std::to_string(most);
        note_tried(records, entries,
            method + " (" +
                (found.searched_bits == 0 ? "no lattice fitted in the time left"
                                          : "no message below 2^" + std::to_string(found.searched_bits)) +
                "; " + reach + ")");
    }
}
