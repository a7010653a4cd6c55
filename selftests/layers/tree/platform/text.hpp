#include "platform/text.hpp"
#include "runner/check.hpp"
