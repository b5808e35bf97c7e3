// User text in messages: quoted safely.
#pragma once

#include <string>
#include <string_view>

// `text` in single quotes, bytes outside printable ASCII as \xNN, long text cut short.
std::string quote(std::string_view text);
