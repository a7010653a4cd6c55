// What a run stopped from outside leaves behind: a line on standard error
// for each case it cut short and, with an XML output file, that file
// written before the process ends, so that a time-out names the cases it
// cut short.
#pragma once

#include <string>

namespace runner {

// With an XML output file: makes the report below also write the JUnit
// document to `path` (the cases that finished with their results, each
// case still running as a failure that says which request interrupted it
// after how long, with the output it had captured so far; each case not
// started as skipped). Called once, before report_stop_requests.
void write_xml_on_stop_request(std::string path, std::string suite_name, bool show_output);

// From now on a stop request writes to standard error, for each case still
// running, "interrupted: NAME after SECONDSs" (three decimals), one line per
// case in the order they started, after an empty line, and then the XML output file when there
// is one. Called once, before any case runs.
void report_stop_requests();

}  // namespace runner
