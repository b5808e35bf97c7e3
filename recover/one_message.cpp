// One message under many maps: its plaintexts, its check, and its sharing among the records.
#include "recover/one_message.h"

#include <algorithm>

#include "numtheory/numtheory.h"
#include "recover/relations.h"

bool one_message(const std::vector<crack_record>& records)
{
    return std::any_of(records.begin(), records.end(), [](const crack_record& record) {
        return std::any_of(
            record.hints.begin(), record.hints.end(), [](const message_hint& hint) { return hint.affine.has_value(); });
    });
}

bool under_unknown_pad(const crack_record& record, std::size_t i)
{
    const std::optional<affine_map>& map = record.hints[i].affine;
    return map && !map->b;
}

std::optional<number> mapped_message(const crack_record& record, std::size_t i, const number& m)
{
    const number& n = *record.key.n;
    const std::optional<affine_map>& map = record.hints[i].affine;
    if (under_unknown_pad(record, i)) {
        const std::optional<number>& held = record.messages[i];
        if (held && map->a > 0 && *held >= 0 && *held / map->a == m)
            return held;
        return std::nullopt;
    }
    number plain = map ? number(map->a * m + *map->b) : m;
    plain %= n;
    if (plain < 0)
        plain += n;
    return plain;
}

bool explains_every_ciphertext(const std::vector<crack_record>& records, const number& m)
{
    bool any = false;
    for (const crack_record& record : records) {
        if (!record.failure.empty())
            continue;
        for (std::size_t i = 0; i < record.key.ciphertexts.size(); ++i) {
            const std::optional<number> plain = mapped_message(record, i, m);
            if (!plain || powm(*plain, *record.key.e, *record.key.n) != record.key.ciphertexts[i])
                return false;
            any = true;
        }
    }
    return any;
}

void set_one_message(std::vector<crack_record>& records, const number& m, const std::string& method)
{
    for (crack_record& record : records) {
        if (!record.failure.empty())
            continue;
        for (std::size_t i = 0; i < record.messages.size(); ++i) {
            if (std::optional<number> plain = mapped_message(record, i, m))
                record.messages[i] = std::move(plain);
        }
        if (record.method.empty())
            record.method = method;
    }
}

namespace {

// m from the record's i-th plaintext: (plain - b) / a modulo n. m is below every n, so the
// residue modulo one of them is m itself. Under an unknown pad the plaintext is a m + r itself,
// below n, with 0 <= r < a: m is its quotient by a.
std::optional<number> message_from(const crack_record& record, std::size_t i)
{
    const number& n = *record.key.n;
    const std::optional<affine_map>& map = record.hints[i].affine;
    if (!map)
        return record.messages[i];
    if (under_unknown_pad(record, i)) {
        if (map->a <= 0)
            return std::nullopt;
        return number(*record.messages[i] / map->a);
    }
    number inverse;
    if (!getinv(number(map->a % n), n, inverse))
        return std::nullopt;
    number m = (*record.messages[i] - *map->b) % n * inverse % n;
    if (m < 0)
        m += n;
    return m;
}

} // namespace

std::optional<number> the_one_message(const std::vector<crack_record>& records)
{
    for (const crack_record& record : records) {
        if (!record.failure.empty())
            continue;
        for (std::size_t i = 0; i < record.messages.size(); ++i) {
            if (!record.messages[i])
                continue;
            const std::optional<number> m = message_from(record, i);
            if (m && explains_every_ciphertext(records, *m))
                return m;
        }
    }
    return std::nullopt;
}

std::optional<number> share_one_message(std::vector<crack_record>& records)
{
    if (!one_message(records))
        return std::nullopt;
    for (crack_record& record : records) {
        if (record.failure.empty() && !record.factors.empty())
            finish_record(record);
    }
    const std::optional<number> m = the_one_message(records);
    if (!m)
        return std::nullopt;
    const auto source = std::find_if(records.begin(), records.end(),
        [](const crack_record& record) { return record.failure.empty() && !record.method.empty() && broken(record); });
    set_one_message(
        records, *m, source == records.end() ? "" : "same message as " + source->name + ": " + source->method);
    return m;
}

std::vector<number> affine_power_polynomial(
    const number& a, const number& b, unsigned long e, const number& c, const number& n)
{
    const auto reduced = [&n](const number& value) { return number((value % n + n) % n); };
    // C(e, i) a^i b^(e - i) for x^i, by the binomial theorem.
    std::vector<number> b_powers(e + 1, number(1));
    const number b_mod = reduced(b), a_mod = reduced(a);
    for (unsigned long i = 1; i <= e; ++i)
        b_powers[i] = b_powers[i - 1] * b_mod % n;
    std::vector<number> coefficients(e + 1);
    number binomial = 1, a_power = 1;
    for (unsigned long i = 0; i <= e; ++i) {
        coefficients[i] = binomial % n * b_powers[e - i] % n * a_power % n;
        binomial = binomial * (e - i) / (i + 1);
        a_power = a_power * a_mod % n;
    }
    coefficients[0] = reduced(coefficients[0] - c);
    return coefficients;
}
