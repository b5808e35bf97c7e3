// Loader of the known-answer files in tests/data: one case a line, fields separated by blanks,
// "[Section]" lines, "#" comments. A field is bare text or "quoted" with \xNN, \n, \t, \r,
// \v, \f, \\ and \" escapes, so that empty fields, blanks and any byte can be written.
#pragma once

#include <string>
#include <utility>
#include <vector>

// (section, fields) for every case of tests/data/<name>, in file order.
std::vector<std::pair<std::string, std::vector<std::string>>> load_vectors(const std::string& name);

// Fields split at every bare "|" field.
std::vector<std::vector<std::string>> split_groups(const std::vector<std::string>& fields);
