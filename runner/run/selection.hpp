// Choosing the cases a run or a listing covers, from the registry in order.
#pragma once

#include <vector>

#include "runner/case_entry.hpp"
#include "runner/options.hpp"

namespace runner {

std::vector<CaseEntry> select_cases(const std::vector<CaseEntry>& registry, const RunnerOptions& options);

}  // namespace runner
