// What a suite may be told of the cases of a run as they go.
#pragma once

#include <functional>

#include "runner/case_entry.hpp"

namespace runner {

// What a suite is told of each case that runs, on the case's own thread:
// as it starts, and once its result is settled, before it is reported
// (`failed`: the result is a failure of any kind). A case cut off by a stop
// is never told its end: the suite's process-stop hooks see it still
// running (see runner/process_stop.hpp). Neither may throw.
struct CaseObserver {
    std::function<void(const CaseEntry&)> starting;
    std::function<void(const CaseEntry&, bool failed)> settled;
};

}  // namespace runner
