#include "generated/values.hpp"
#include "platform/text.hpp"
#include "runner/check.hpp"
#include "tests/spool.hpp"
