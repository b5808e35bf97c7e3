// OpenPGP keys, armored or binary: any bytes give records or one clear error that names the file;
// never a crash or a read past the data, and every record has n and e.
#include <stdexcept>

#include "codec/keyfile_containers.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        std::vector<std::string> warnings;
        if (const auto records = read_openpgp_key(bytes, "fuzz.gpg", warnings)) {
            check(!records->empty());
            for (const key_record& record : *records) {
                check(record.n.has_value() && record.e.has_value());
                // An MPI is no longer than the data it is read from.
                check(msb(*record.n + 1) <= 8 * size);
                check(record.origin.starts_with("fuzz.gpg"));
            }
            for (const std::string& warning : warnings)
                check(warning.starts_with("fuzz.gpg key "));
        }
    } catch (const std::invalid_argument& error) {
        check(std::string_view(error.what()).starts_with("fuzz.gpg"));
    }
    return 0;
}
