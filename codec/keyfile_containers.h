// The hand-written readers behind read_key_file for key formats no library on the system reads:
// JSON Web Keys and OpenPGP keys. Each throws std::invalid_argument with a line that names the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/keyfile.h"

// A JSON Web Key (RFC 7517/7518: {"kty":"RSA","n":...,"e":...} with base64url values, private
// fields d, p, q, dp, dq, qi and oth) or a key set {"keys":[...]}, one record per RSA key. Nothing
// unless the text is a JSON object that names a "kty". In a set, a key of another type is skipped
// with a line appended to `warnings`; a file of no RSA key at all is an error.
std::optional<std::vector<key_record>> read_json_web_key(
    std::string_view bytes, const std::string& name, std::vector<std::string>& warnings);

// OpenPGP keys (RFC 4880 and its successors), ASCII-armored or binary: one record (n and e) per
// RSA key and subkey packet; keys of other algorithms are skipped with a line appended to
// `warnings`, and a file of no RSA key at all is an error. Nothing unless the bytes start with a
// key packet or hold a "-----BEGIN PGP PUBLIC KEY BLOCK-----" (or PRIVATE KEY BLOCK) armor.
std::optional<std::vector<key_record>> read_openpgp_key(
    std::string_view bytes, const std::string& name, std::vector<std::string>& warnings);

// RFC 4648's base64url, "-" and "_", with or without "=" padding; the standard alphabet's "+"
// and "/" are taken too. Nothing for any other character or a length no encoding has.
std::optional<std::string> decode_base64url(std::string_view text);
