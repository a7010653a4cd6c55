#include "runner/cli/command_line.hpp"
#include "runner/report/reporter.hpp"
#include "runner/run/runner.hpp"
