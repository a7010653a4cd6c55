// What a run stopped from outside leaves for a test engine: with an XML
// output file, a stop request writes it before the process ends, so that a
// time-out names the cases it cut short.
#pragma once

#include <string>

namespace runner {

// From now on a stop request writes the JUnit document to `path`: the cases
// that finished with their results, each case still running as a failure
// that says which request interrupted it after how long, with the output it
// had captured so far, and each case not started as skipped. Called once,
// before any case runs.
void report_on_stop_request(std::string path, std::string suite_name, bool show_output);

}  // namespace runner
