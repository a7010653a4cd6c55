#include "runner/color/color.hpp"
#include "runner/bazel/test_protocol.hpp"
