# Run by ctest (through the TEST_INCLUDE_FILES that hook_chain_discover_tests
# sets up): lists the cases of a suite and adds one test per case. The
# settings arrive as discover_* variables.

# The case names that `<exe> --list [extra...]` prints, in listing order.
function(_hook_chain_list_cases result)
  execute_process(
    COMMAND ${discover_emulator} "${discover_executable}" --list ${ARGN}
    WORKING_DIRECTORY "${discover_WORKING_DIRECTORY}"
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE status
    TIMEOUT 60)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Listing the cases of ${discover_executable} failed (${status}):\n${listing}${errors}")
  endif()
  set(names "")
  # One "<name>: test" line per case, then a blank line and the totals.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(.+): test$")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${result} "${names}" PARENT_SCOPE)
endfunction()

macro(hook_chain_add_discovered_tests)
  if(NOT EXISTS "${discover_executable}")
    # Not built yet: one test that says so instead of silently none.
    add_test("${discover_TEST_PREFIX}${discover_target}_NOT_BUILT${discover_TEST_SUFFIX}"
             "${discover_executable}")
  else()
    _hook_chain_list_cases(discover_cases)
    _hook_chain_list_cases(discover_ignored --ignored)
    foreach(discover_case IN LISTS discover_cases)
      string(REGEX REPLACE "[^A-Za-z0-9_.:/+-]" "_" discover_test_name
             "${discover_TEST_PREFIX}${discover_case}${discover_TEST_SUFFIX}")
      add_test("${discover_test_name}" ${discover_emulator} "${discover_executable}"
               --exact "${discover_case}" ${discover_EXTRA_ARGS})
      set_tests_properties("${discover_test_name}" PROPERTIES
                           WORKING_DIRECTORY "${discover_WORKING_DIRECTORY}"
                           LABELS "${discover_LABELS}")
      if(discover_ENVIRONMENT)
        set_tests_properties("${discover_test_name}" PROPERTIES ENVIRONMENT "${discover_ENVIRONMENT}")
      endif()
      if(discover_PROPERTIES)
        set_tests_properties("${discover_test_name}" PROPERTIES ${discover_PROPERTIES})
      endif()
      # list(FIND): ctest reads this file under old policies, without IN_LIST.
      list(FIND discover_ignored "${discover_case}" discover_ignored_at)
      if(NOT discover_ignored_at EQUAL -1)
        set_tests_properties("${discover_test_name}" PROPERTIES DISABLED TRUE)
      endif()
    endforeach()
  endif()
endmacro()
