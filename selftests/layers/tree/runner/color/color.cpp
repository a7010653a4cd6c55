#include "runner/output.hpp"
#include "runner/cli/command_line.hpp"
