// The attacks on one message under several maps: Franklin–Reiter under one n, Coppersmith's
// short pads under one n, Håstad's broadcast with linear padding across moduli.
#include "recover/related_messages.h"

#include <algorithm>
#include <map>

#include "factor/lattice/small_roots.h"
#include "numtheory/numtheory.h"
#include "recover/franklin_reiter.h"
#include "recover/one_message.h"
#include "recover/quick.h"
#include "recover/same_modulus.h"
#include "recover/short_pad.h"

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

// The ciphertext as the gcd takes it; its map's b is known.
related_ciphertext related(const crack_record& record, std::size_t i)
{
    const std::optional<affine_map>& map = record.hints[i].affine;
    return {*record.key.e, map ? map->a : number(1), map ? *map->b : number(0), record.key.ciphertexts[i]};
}

// The entries whose maps are known in full, or those under unknown pads.
std::vector<entry> entries_under_pads(
    const std::vector<crack_record>& records, std::vector<entry> entries, bool unknown_pads)
{
    std::erase_if(entries,
        [&](const entry& place) { return under_unknown_pad(records[place.record], place.cipher) != unknown_pads; });
    return entries;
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
    for (const auto& [n, all] : entries_by(records, [](const crack_record& r) { return *r.key.n; })) {
        // A ciphertext under an unknown pad is the short-pad attack's.
        std::vector<entry> entries = entries_under_pads(records, all, false);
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
        for (const entry& place : entries_under_pads(records, all, false)) {
            const number& n = *records[place.record].key.n;
            if (std::find(moduli.begin(), moduli.end(), n) == moduli.end()) {
                moduli.push_back(n);
                entries.push_back(place);
            }
        }
        if (entries.empty())
            continue;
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
            // No inverse: n shares a factor with the moduli before it, which the CRT cannot join.
            if (own.empty() || !getinv(product % n, n, inverse))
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

namespace {

constexpr const char* short_pad_text = "Coppersmith's short-pad attack";

// The first two of the ciphertexts under unknown pads with one e and one A, or nothing.
std::optional<std::pair<entry, entry>> short_pad_pair(
    const std::vector<crack_record>& records, const std::vector<entry>& padded)
{
    const auto same = [&](const entry& x, const entry& y) {
        return *records[x.record].key.e == *records[y.record].key.e &&
            records[x.record].hints[x.cipher].affine->a == records[y.record].hints[y.cipher].affine->a;
    };
    for (std::size_t i = 0; i < padded.size(); ++i) {
        for (std::size_t j = i + 1; j < padded.size(); ++j) {
            if (same(padded[i], padded[j]))
                return std::pair{padded[i], padded[j]};
        }
    }
    return std::nullopt;
}

// Gives the two ciphertexts their padded plaintexts when both pads are below A, and the records
// the message floor(plaintext / A) when it explains every ciphertext; true then. Otherwise the
// plaintexts are taken back.
bool take_padded_pair(
    std::vector<crack_record>& records, const std::pair<entry, entry>& pair, const number& a, const padded_pair& found)
{
    const number m = found.first / a;
    if (found.second / a != m)
        return false;
    std::optional<number>& first = records[pair.first.record].messages[pair.first.cipher];
    std::optional<number>& second = records[pair.second.record].messages[pair.second.cipher];
    first = found.first;
    second = found.second;
    if (explains_every_ciphertext(records, m)) {
        set_one_message(records, m, short_pad_text);
        return true;
    }
    first = std::nullopt;
    second = std::nullopt;
    return false;
}

std::string bits_words(unsigned bits)
{
    return std::to_string(bits) + (bits == 1 ? " bit" : " bits");
}

} // namespace

void short_pad_records(std::vector<crack_record>& records, const across_setting& setting)
{
    if (!one_message(records) || all_done(records))
        return;
    for (const auto& [n, all] : entries_by(records, [](const crack_record& r) { return *r.key.n; })) {
        const std::vector<entry> padded = entries_under_pads(records, all, true);
        if (padded.empty() || passed(setting.deadline))
            continue;
        const std::optional<std::pair<entry, entry>> pair = short_pad_pair(records, padded);
        if (!pair) {
            note_tried(records, padded,
                std::string(short_pad_text) +
                    " (it needs two ciphertexts of A*m + r under one n and e, each with the same A and ?)");
            continue;
        }
        if (quick_keys_give_message(records, padded))
            return;
        const crack_record& first = records[pair->first.record];
        const crack_record& second = records[pair->second.record];
        const number& e = *first.key.e;
        const number& a = first.hints[pair->first.cipher].affine->a;
        const unsigned n_bits = msb(n) + 1;
        // Pads below A are below 2^pad_bits, and so is their difference, either side of 0.
        const unsigned pad_bits = a > 1 ? msb(number(a - 1)) + 1 : 1;
        if (e < 2 || e > largest_short_pad_exponent) {
            note_tried(records, padded,
                std::string(short_pad_text) + " (e = " + e.str() + " is beyond its reach, which is e = 2 to " +
                    std::to_string(largest_short_pad_exponent) + ")");
            continue;
        }
        const auto exponent = static_cast<unsigned long>(e);
        const std::optional<small_root_plan> plan = short_pad_plan(n_bits, exponent, pad_bits);
        if (!plan) {
            note_tried(records, padded,
                std::string(short_pad_text) + " (the pads of " + bits_words(pad_bits) +
                    " are beyond its bound of about " + std::to_string(short_pad_reach_bits(n_bits, exponent)) +
                    " for e = " + e.str() + " at " + std::to_string(n_bits) + " bits)");
            continue;
        }
        if (!fits(plan->seconds, setting.deadline)) {
            note_tried(records, padded,
                std::string(short_pad_text) + " (its lattice for pads of " + bits_words(pad_bits) +
                    " would take about " + seconds_words(plan->seconds) + ", more than the time left)");
            continue;
        }
        const std::optional<padded_pair> found = short_pad(n, e, first.key.ciphertexts[pair->first.cipher],
            second.key.ciphertexts[pair->second.cipher], pad_bits, lattice_small_roots, setting.deadline);
        if (found && take_padded_pair(records, *pair, a, *found))
            return;
        note_tried(records, padded, short_pad_text);
    }
}
