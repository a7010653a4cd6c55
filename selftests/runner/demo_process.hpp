// Runs the demo suite as a user would and gives back what it printed, with
// the parts that vary from run to run (thread ids, run time) made constant.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "selftests/support/program_run.hpp"

using EnvList = std::vector<std::pair<std::string, std::string>>;

selftest::ProgramRun run_demo(const std::vector<std::string>& args, const EnvList& env = {},
                              const selftest::ProgramInput& input = {});

// Where `text` first stands in the demo's source, as "LINE:COLUMN" (both
// counted from 1): the positions the demo reports come from its code, so the
// expectations do too.
std::string demo_position(const std::string& text);

// Replaces thread ids "(1234) panicked" with "(TID) panicked" and the run
// time "finished in 0.01s" with "finished in T".
std::string normalized(std::string text);
