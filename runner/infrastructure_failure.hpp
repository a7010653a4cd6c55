// Where the runner notes why it could not run at all (a wrong command line,
// an unusable environment value, an output error), so that a test engine
// can tell a broken set-up from failing cases. Nowhere unless a file is set.
#pragma once

#include <string>
#include <string_view>

namespace runner {

// Called once at start, before any worker thread exists.
void set_infrastructure_failure_file(std::string path);

// Writes `reason`, on one line, to that file if there is one. Never throws:
// it runs on the way out of a failed run.
void report_infrastructure_failure(std::string_view reason) noexcept;

}  // namespace runner
