# Runs cmake/Layers.cmake over the tree beside this file, in which every
# folder includes some headers it may use and some it must not, and
# requires exactly the refused ones to be named.
# Run as: cmake -DLAYERS=<cmake/Layers.cmake> -DTREE=<tree> -P layers_test.cmake
cmake_minimum_required(VERSION 3.25)
set(expected
  "faulty_vorn/faults.cpp includes runner/run/runner.hpp"
  "platform/text.hpp includes runner/check.hpp"
  "runner/bazel/test_protocol.cpp includes runner/cli/command_line.hpp"
  "runner/bazel/test_protocol.cpp includes runner/run/runner.hpp"
  "runner/check.cpp includes runner/cli/command_line.hpp"
  "runner/cli/command_line.cpp includes runner/color/color.hpp"
  "runner/color/color.cpp includes runner/cli/command_line.hpp"
  "runner/report/reporter.cpp includes runner/bazel/test_protocol.hpp"
  "runner/run/runner.cpp includes tests/spool.hpp"
  "selftests/support/program_run.cpp includes runner/check.hpp"
  "tests/spool.cpp includes runner/report/reporter.hpp"
  "tests/spool.cpp includes runner/run/capture.hpp"
  "vorn/main.cpp includes runner/check.hpp"
  "vorn/main.cpp includes tests/spool.hpp")

execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${TREE}" -P "${LAYERS}"
                RESULT_VARIABLE status ERROR_VARIABLE messages)
if(status EQUAL 0)
  message(FATAL_ERROR "the layer check passed a tree with refused includes")
endif()
string(REGEX MATCHALL "[^ \n]+ includes [^ \n]+" refused "${messages}")
list(SORT refused)
if(NOT refused STREQUAL expected)
  string(REPLACE ";" "\n  " refused_text "${refused}")
  string(REPLACE ";" "\n  " expected_text "${expected}")
  message(FATAL_ERROR "refused:\n  ${refused_text}\nexpected:\n  ${expected_text}\n${messages}")
endif()
