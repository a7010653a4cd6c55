# Runs RUN_SCRIPT over FAKE_PROGRAM's rows and checks the verdict and the
# lines it prints. -DRUN_SCRIPT=<SelftestProgramRun.cmake> -DFAKE_PROGRAM=<sh>

set(failures 0)
# row: the fake program's row; passes: TRUE or FALSE; then the texts the
# report must hold, one argument each.
function(expect_row row passes)
  set(ENV{FAKE_GTEST_ROW} "${row}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DEMULATOR=sh;${FAKE_PROGRAM}" -DPROGRAM=/build/bin/spool_tests.exe
            -DFILTER= -DSHARD_INDEX=1 -DSHARD_COUNT=4 -P "${RUN_SCRIPT}"
    OUTPUT_VARIABLE report
    ERROR_VARIABLE report
    RESULT_VARIABLE status)
  set(problems "")
  if(passes AND NOT status EQUAL 0)
    list(APPEND problems "failed (${status}), should pass")
  elseif(NOT passes AND status EQUAL 0)
    list(APPEND problems "passed, should fail")
  endif()
  foreach(expected IN LISTS ARGN)
    string(FIND "${report}" "${expected}" at)
    if(at EQUAL -1)
      list(APPEND problems "no `${expected}`")
    endif()
  endforeach()
  if(report MATCHES "\r")
    list(APPEND problems "a carriage return left in")
  endif()
  if(problems)
    message(NOTICE "${row}: ${problems}\n--- report:\n${report}---")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  endif()
endfunction()

expect_row(passed_with_skips TRUE "spool_tests [2/4]: 3 tests ran, 2 skipped, 0 failed" "skipped: Fifo.Skips\n"
           "skipped: Link.Skips\n" "skipped for a reason")
expect_row(failed FALSE "spool_tests [2/4]: 2 tests ran, 0 skipped, 2 failed" "failed: Spool.Keeps\n"
           "failed: Rows/Spool.Orders/1\n" "ended with status 1")
expect_row(crashed_in_a_test FALSE "ended with status 3 before its summary, while running Child.Crashes")
expect_row(crashed_between_tests FALSE "ended with status 124 before its summary, after Child.Starts")
expect_row(empty_shard TRUE "spool_tests [2/4]: 0 tests ran, 0 skipped, 0 failed")
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} row(s) failed")
endif()
