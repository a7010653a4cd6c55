#include "runner/report/reporter.hpp"
#include "runner/cli/command_line.hpp"
#include "runner/run/runner.hpp"
