// Private keys of which only part is visible: masked characters in a PEM, zeroed or cut DER.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "numtheory/number.h"

// A number of which some bits are known.
struct partial_number {
    number value;         // the known bits in their places; every unknown bit is 0
    number known;         // a mask with 1 for each known bit
    std::size_t bits = 0; // the number is below 2^bits: 8 times the byte length the key gives
                          // for it; 0 when the key does not reach the field at all
};

// True when the field is present and every one of its bits is known.
bool fully_known(const partial_number& field);

// The fields of an RSA private key (RFC 8017's RSAPrivateKey), each as far as it is visible.
struct partial_private_key {
    partial_number n;
    partial_number e;
    partial_number d;
    partial_number p;
    partial_number q;
    partial_number dp;
    partial_number dq;
    partial_number qinv;
};

// A PKCS#1 RSAPrivateKey or PKCS#8 PrivateKeyInfo, PEM or DER, read field by field as far as it
// is visible, by our own tolerant DER reader:
// - in PEM, the base-64 characters '?' and '*' stand for 6 unknown bits, and the text may stop
//   anywhere (the END line missing);
// - an integer cut off by the end of the data keeps its high bytes, the rest unknown, and the
//   fields after it are missing;
// - an integer whose bytes are all zero, and any run of 4 or more zero bytes inside one, count
//   as unknown: that is how keys are redacted, since no RSA number is 0 and such a run in a
//   real number has a chance of about 2^-32 at each place.
// A tag or length byte that is not visible ends the reading there, and the fields after it are
// looked for from the end of the data. A PEM private key whose start is hidden, or cut off (its
// END line kept, with or without its BEGIN line, at any character), has its last fields found
// from the end. Nothing when the visible start is not the structure of such a key (an outer
// SEQUENCE and the version INTEGER) and no field is found from the end.
std::optional<partial_private_key> read_partial_private_key(std::string_view bytes);
