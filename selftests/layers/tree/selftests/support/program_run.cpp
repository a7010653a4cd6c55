#include "selftests/support/program_run.hpp"
#include "platform/text.hpp"
#include "runner/check.hpp"
