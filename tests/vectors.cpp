// Reads the known-answer files.
#include "vectors.h"

#include <fstream>
#include <stdexcept>

namespace {

// Expects at on the opening quote and leaves it one past the closing one, so split_fields can
// carry on from there.
std::string unescape_quoted(const std::string& line, std::size_t& at)
{
    std::string text;
    for (++at; at < line.size() && line[at] != '"'; ++at) {
        if (line[at] != '\\') {
            text.push_back(line[at]);
            continue;
        }
        // A backslash that ends the line makes at() throw std::out_of_range.
        const char code = line.at(++at);
        switch (code) {
        case 'x':
            // With at on the x, the two hex digits follow; adding 2 stops on the second, and the
            // loop's own step moves past it. So \x41 gives the single byte 'A'.
            text.push_back(static_cast<char>(std::stoi(line.substr(at + 1, 2), nullptr, 16)));
            at += 2;
            break;
        case 'n': text.push_back('\n'); break;
        case 't': text.push_back('\t'); break;
        case 'r': text.push_back('\r'); break;
        case 'v': text.push_back('\v'); break;
        case 'f': text.push_back('\f'); break;
        default: text.push_back(code); break;
        }
    }
    if (at >= line.size())
        throw std::runtime_error("unterminated quote in: " + line);
    ++at;
    return text;
}

// A # opens a comment only where a field would start: a#b is one field, while a #b yields just a.
std::vector<std::string> split_fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (true) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        if (at == line.size() || line[at] == '#')
            return fields;
        if (line[at] == '"') {
            fields.push_back(unescape_quoted(line, at));
        } else {
            // On the last field end is npos, and substr cuts the oversized count at the line's
            // end.
            const std::size_t end = line.find_first_of(" \t", at);
            fields.push_back(line.substr(at, end - at));
            at = end == std::string::npos ? line.size() : end;
        }
    }
}

} // namespace

std::vector<std::pair<std::string, std::vector<std::string>>> load_vectors(const std::string& name)
{
    const std::string path = std::string(MODEX_TEST_DATA) + "/" + name;
    std::ifstream file(path);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    std::vector<std::pair<std::string, std::vector<std::string>>> cases;
    std::string section;
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with('[')) {
            // For "[Small]" the bracket is found at 6, so 5 characters are taken.
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        std::vector<std::string> fields = split_fields(line);
        // Blank and comment lines yield no fields and add no case.
        if (!fields.empty())
            cases.emplace_back(section, std::move(fields));
    }
    return cases;
}

std::vector<std::vector<std::string>> split_groups(const std::vector<std::string>& fields)
{
    // Starting with one group means n separators give n + 1 groups, some possibly empty, and no
    // fields give one empty group.
    std::vector<std::vector<std::string>> groups(1);
    for (const std::string& field : fields) {
        if (field == "|")
            groups.emplace_back();
        else
            groups.back().push_back(field);
    }
    return groups;
}
