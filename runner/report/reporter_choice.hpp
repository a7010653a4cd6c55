// The reporter a run or a listing writes with, as the options ask.
#pragma once

#include <memory>

#include "runner/options.hpp"
#include "runner/output.hpp"
#include "runner/report/reporter.hpp"

namespace runner {

// The reporter of a run; with `multi_threaded` cases end in any order.
std::unique_ptr<Reporter> make_run_reporter(const RunnerOptions& options, Output& out, bool multi_threaded);

// The reporter of a listing.
std::unique_ptr<Reporter> make_list_reporter(const RunnerOptions& options, Output& out);

}  // namespace runner
