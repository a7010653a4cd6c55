#include "platform/text.hpp"
#include "generated/values.hpp"
#include "runner/check.hpp"
#include "tests/spool.hpp"
