// The registry a suite hands the runner, checked before anything runs: a
// case without a function would crash the whole run when it starts, and two
// cases of one name could not be told apart by filters, reports or CTest.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runner/case_entry.hpp"

namespace runner {

// What is wrong with the first faulty case, naming it; nothing when every
// case has a function and a name of its own.
std::optional<std::string> registry_fault(const std::vector<CaseEntry>& registry);

}  // namespace runner
