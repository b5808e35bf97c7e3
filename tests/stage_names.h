// The methods a factorisation ran, by the names the progress line shows.
#pragma once

#include <string>
#include <vector>

#include "factor/stages.h"

inline std::vector<std::string> names_of(const std::vector<method>& stages)
{
    std::vector<std::string> names;
    for (const method stage : stages)
        names.emplace_back(method_name(stage));
    return names;
}
