#include "vorn/spool.hpp"
#include "runner/run/runner.hpp"
