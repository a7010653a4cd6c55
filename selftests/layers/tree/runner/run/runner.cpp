#include "runner/bazel/test_protocol.hpp"
#include "runner/cli/command_line.hpp"
#include "tests/spool.hpp"
