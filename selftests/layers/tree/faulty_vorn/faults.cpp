#include "runner/run/runner.hpp"
#include "vorn/spool.hpp"
