#include "runner/cli/command_line.hpp"
#include "runner/output.hpp"
