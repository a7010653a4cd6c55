// The seeded shuffle of the selected cases: reproducible from the seed and
// the names alone.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/case_entry.hpp"

namespace runner {

void shuffle_cases(std::vector<CaseEntry>& cases, std::uint64_t seed);

}  // namespace runner
