// Linear algebra over GF(2): sets of rows of a sparse matrix that sum to zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "factor/budget.h"

// Up to `wanted` independent sets of rows whose sum over GF(2) is zero; each row lists the
// columns (below `columns`) holding a one, a column listed twice cancelling. Each set is a
// sorted list of row indices. Rows with a column seen in no other row are dropped first,
// since they can be in no such set, and columns held by few rows are eliminated before the
// dense step. Nothing once the deadline passes.
std::vector<std::vector<std::size_t>> gf2_dependencies(const std::vector<std::vector<std::uint32_t>>& rows,
    std::size_t columns, std::size_t wanted, deadline_type deadline);
