// JSON Web Keys and the JSON reader under them: any bytes give a value, records or one clear
// error; never a crash, and every record has n and e.
#include <stdexcept>

#include "codec/json.h"
#include "codec/keyfile_containers.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const json_value value = parse_json(bytes);
        check(value.type != json_type::object || value.names.size() == value.items.size());
    } catch (const std::invalid_argument& error) {
        check(std::string_view(error.what()).starts_with("not valid JSON at byte "));
    }
    try {
        std::vector<std::string> warnings;
        if (const auto records = read_json_web_key(bytes, "fuzz.jwk", warnings)) {
            for (const key_record& record : *records) {
                check(record.n.has_value() && record.e.has_value());
                check(record.origin.starts_with("fuzz.jwk"));
            }
            for (const std::string& warning : warnings)
                check(warning.starts_with("fuzz.jwk key "));
        }
    } catch (const std::invalid_argument& error) {
        check(std::string_view(error.what()).starts_with("fuzz.jwk"));
    }
    if (const std::optional<std::string> decoded = decode_base64url(bytes))
        check(decoded->size() <= size * 3 / 4);
    return 0;
}
