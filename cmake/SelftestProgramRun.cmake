# Runs one shard of a GoogleTest program under the cross build's emulator
# (cmake -P, as a CTest test; see SelftestRegistration.cmake) and says how it
# went: how many tests ran, every skipped and every failed test by name, and
# for a program that ended before its summary (a crash, a time limit) the
# test that was running then. Fails unless the program passed.
#
# -DEMULATOR=<command list> -DPROGRAM=<exe> -DFILTER=<gtest filter or empty>
# -DSHARD_INDEX=<from 0> -DSHARD_COUNT=<n>

set(ENV{GTEST_TOTAL_SHARDS} "${SHARD_COUNT}")
set(ENV{GTEST_SHARD_INDEX} "${SHARD_INDEX}")
set(arguments "")
if(FILTER)
  list(APPEND arguments "--gtest_filter=${FILTER}")
endif()
execute_process(
  COMMAND ${EMULATOR} "${PROGRAM}" ${arguments}
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output
  RESULT_VARIABLE status)
string(REPLACE "\r" "" output "${output}")
message(NOTICE "${output}")

get_filename_component(program_name "${PROGRAM}" NAME_WE)
math(EXPR shard "${SHARD_INDEX} + 1")
set(what "${program_name} ${FILTER} [${shard}/${SHARD_COUNT}]")
string(REPLACE "  " " " what "${what}")

# GoogleTest's closing lines: "[==========] N tests from M test suites ran."
# and, below it, each failed and each skipped test once, by name.
string(FIND "${output}" "\n[==========] " summary_at REVERSE)
if(summary_at EQUAL -1)
  set(summary "")
else()
  string(SUBSTRING "${output}" ${summary_at} -1 summary)
endif()
if(NOT summary MATCHES "\n\\[==========\\] ([0-9]+) tests? from [0-9]+ test suites? ran")
  # Ended early: the last test started is the one that was running, unless
  # its result line came out too.
  string(REGEX MATCHALL "\\[ RUN      \\] [A-Za-z0-9_/.]+" started "${output}")
  set(running "no test had started")
  if(started)
    list(GET started -1 last)
    string(REGEX REPLACE "^\\[ RUN      \\] " "" last "${last}")
    string(FIND "${output}" "] ${last} (" result_at)
    if(result_at EQUAL -1)
      set(running "while running ${last}")
    else()
      set(running "after ${last}")
    endif()
  endif()
  message(NOTICE "${what}: ended with status ${status} before its summary, ${running}")
  message(FATAL_ERROR "${what} did not pass")
endif()
set(ran ${CMAKE_MATCH_1})

function(listed_below kind result)
  string(REGEX MATCHALL "\n\\[  ${kind} \\] [A-Za-z0-9_/]+\\.[A-Za-z0-9_/.]+" lines "${summary}")
  list(TRANSFORM lines REPLACE "^\n\\[  ${kind} \\] " "")
  list(REMOVE_DUPLICATES lines)
  set(${result} "${lines}" PARENT_SCOPE)
endfunction()
listed_below("FAILED " failed)
listed_below("SKIPPED" skipped)
list(LENGTH failed failed_count)
list(LENGTH skipped skipped_count)
message(NOTICE "${what}: ${ran} tests ran, ${skipped_count} skipped, ${failed_count} failed")
foreach(name IN LISTS skipped)
  message(NOTICE "skipped: ${name}")
endforeach()
foreach(name IN LISTS failed)
  message(NOTICE "failed: ${name}")
endforeach()
if(NOT status EQUAL 0)
  message(NOTICE "${what}: ended with status ${status}")
  message(FATAL_ERROR "${what} did not pass")
endif()
