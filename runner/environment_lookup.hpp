// How the runner reads an environment variable: the process's own in a run,
// a fixed table in tests.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace runner {

// The value of the variable `name`, or nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

}  // namespace runner
