#include "runner/bazel/test_protocol.hpp"
#include "runner/color/color.hpp"
