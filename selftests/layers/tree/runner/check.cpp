#include "platform/text.hpp"
#include "runner/cli/command_line.hpp"
#include "runner/output.hpp"
