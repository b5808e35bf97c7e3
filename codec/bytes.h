// Little-endian byte images of non-negative numbers; the codecs pack bits through them.
#pragma once

#include <string>
#include <string_view>

#include "numtheory/number.h"

// The magnitude of `value` (> 0) as its minimal little-endian bytes: the last byte is not 0.
std::string magnitude_bytes(const number& value);

// The number whose little-endian bytes are `bytes` (the empty view is 0).
number number_from_bytes(std::string_view bytes);
