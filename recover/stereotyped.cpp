// Coppersmith's method on a plaintext known but for a run of bytes.
#include "recover/stereotyped.h"

#include <algorithm>

#include "factor/lattice/small_roots.h"
#include "numtheory/numtheory.h"
#include "recover/one_message.h"
#include "recover/quick.h"

namespace {

constexpr const char* method_text = "Coppersmith's method on the known bytes";

// Exponents beyond this give a lattice of that degree, far too large to reduce.
constexpr unsigned long largest_exponent = 1000;

// The message as the record's n and e give it the small root x, or what stopped the search.
struct search {
    std::optional<number> message;
    std::string gave_up; // "" when it ran and found nothing
};

search search_message(const crack_record& record, std::size_t i, deadline_type deadline)
{
    const number& n = *record.key.n;
    const number& c = record.key.ciphertexts[i];
    const stereotyped_unknown unknown = stereotyped_unknown_of(*record.hints[i].known);
    const unsigned long e = *record.key.e <= largest_exponent ? static_cast<unsigned long>(*record.key.e) : 0;
    if (unknown.x_bits == 0)
        return {powm(unknown.value, *record.key.e, n) == c ? std::optional<number>(unknown.value) : std::nullopt,
            "the known message does not encrypt to its ciphertext"};
    const unsigned n_bits = msb(n) + 1;
    const std::string size = std::to_string(unknown.x_bits) + " bits" +
        (unknown.runs > 1 ? " from the first unknown byte to the last of its " + std::to_string(unknown.runs) + " runs"
                          : "");
    if (e < 2)
        return {std::nullopt, "e = " + record.key.e->str() + " is beyond its reach"};
    const std::optional<small_root_plan> plan = small_root_plan_for(n_bits, static_cast<unsigned>(e), unknown.x_bits);
    if (!plan)
        return {std::nullopt,
            "the unknown " + size + " are beyond its bound of about " +
                std::to_string(small_root_reach_bits(n_bits, static_cast<unsigned>(e))) +
                " for e = " + std::to_string(e) + " at " + std::to_string(n_bits) + " bits"};
    if (!fits(plan->seconds, deadline))
        return {std::nullopt,
            "the lattice for the unknown " + size + " would take about " +
                std::to_string(static_cast<long>(plan->seconds + 0.5)) + " s, more than the time left"};
    const std::optional<number> x = small_root(stereotyped_polynomial(unknown, e, c, n), n, unknown.x_bits, deadline);
    if (!x)
        return {std::nullopt, passed(deadline) ? "the time ran out" : ""};
    const number m = unknown.value + (number(*x) << unknown.shift);
    if (m >= n || powm(m, *record.key.e, n) != c)
        return {std::nullopt, ""};
    return {m, ""};
}

} // namespace

stereotyped_unknown stereotyped_unknown_of(const known_message& known)
{
    const std::vector<unknown_run> runs = unknown_runs(known);
    if (runs.empty())
        return {known_value(known), 0, 0, 0};
    known_message spanned = known;
    for (std::size_t i = runs.front().first; i < runs.back().end; ++i) {
        spanned.bytes[i] = '\0';
        spanned.unknown[i] = true;
    }
    const std::size_t length = known.bytes.size();
    return {known_value(spanned), static_cast<unsigned>(8 * (length - runs.back().end)),
        static_cast<unsigned>(8 * (runs.back().end - runs.front().first)), runs.size()};
}

std::vector<number> stereotyped_polynomial(
    const stereotyped_unknown& unknown, unsigned long e, const number& c, const number& n)
{
    number step = 1;
    step <<= unknown.shift;
    return affine_power_polynomial(step, unknown.value, e, c, n);
}

void stereotyped_records(std::vector<crack_record>& records, const across_setting& setting)
{
    for (crack_record& record : records) {
        const bool searched = std::any_of(
            record.hints.begin(), record.hints.end(), [](const message_hint& hint) { return hint.known.has_value(); });
        // A weak key is cheaper to break than the lattice, and gives every message.
        if (!open_record(record) || !searched || passed(setting.deadline) || factor_quickly(record))
            continue;
        for (std::size_t i = 0; i < record.messages.size(); ++i) {
            if (!record.hints[i].known || record.messages[i] || passed(setting.deadline))
                continue;
            const search found = search_message(record, i, setting.deadline);
            if (found.message) {
                set_message(record, i, *found.message, method_text);
                continue;
            }
            record.tried.push_back(found.gave_up.empty() ? std::string(method_text)
                                                         : std::string(method_text) + " (" + found.gave_up + ")");
        }
    }
}
