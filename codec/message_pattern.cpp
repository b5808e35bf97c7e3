// --known patterns: the known and the unknown bytes of a plaintext.
#include "codec/message_pattern.h"

#include <stdexcept>

#include "codec/keyfile.h"

known_message parse_known_message(std::string_view pattern)
{
    if (pattern.empty())
        throw std::invalid_argument("the --known pattern is empty");
    known_message message;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '?') {
            message.bytes.push_back('\0');
            message.unknown.push_back(true);
            continue;
        }
        if (c == '\\') {
            // Only the two escapes: any other would hide a typing slip in a pattern that then fits nothing.
            if (i + 1 == pattern.size() || (pattern[i + 1] != '?' && pattern[i + 1] != '\\'))
                throw std::invalid_argument("the --known pattern has a backslash before neither '?' nor '\\' at byte " +
                    std::to_string(i + 1) + ": write \\? for a question mark and \\\\ for a backslash");
            message.bytes.push_back(pattern[++i]);
            message.unknown.push_back(false);
            continue;
        }
        message.bytes.push_back(c);
        message.unknown.push_back(false);
    }
    return message;
}

std::vector<unknown_run> unknown_runs(const known_message& message)
{
    std::vector<unknown_run> runs;
    for (std::size_t i = 0; i < message.unknown.size(); ++i) {
        if (!message.unknown[i])
            continue;
        if (!runs.empty() && runs.back().end == i)
            ++runs.back().end;
        else
            runs.push_back({i, i + 1});
    }
    return runs;
}

number known_value(const known_message& message)
{
    return number_from_big_endian(message.bytes);
}
