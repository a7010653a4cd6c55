# How the self-tests become CTest tests.
include(GoogleTest)

# Linux: one CTest test per GoogleTest test, listed after each link.
#
# A cross build runs under Wine, where every program start costs (seconds
# on a busy machine): there each program's tests run in a few processes, the
# program's tests dealt out over hook_chain_wine_shards shards by GoogleTest's
# own sharding, so that `ctest -j` still spreads them over the processors.
# Each shard is one CTest test, run through cmake/SelftestProgramRun.cmake,
# which names every failed or skipped test, and the test that was running
# when a program ended before its summary. No listing at build or test time.
set(hook_chain_wine_shards 4)
# A shard runs many tests: its limit is that of a whole program.
set(hook_chain_wine_shard_time_limit 1800)

# gtest_discover_tests on Linux, the shards above in a cross build. Test
# names carry no printed parameter values (raw bytes and addresses would
# change from build to build): a parameterised test is named by its
# generator, or else by its index. Of gtest_discover_tests' options, the
# shards take TEST_FILTER and PROPERTIES.
function(hook_chain_gtest_discover_tests target)
  if(NOT CMAKE_CROSSCOMPILING)
    gtest_discover_tests(${target} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 5 ${ARGN})
    return()
  endif()
  cmake_parse_arguments(arg "" "TEST_FILTER" "PROPERTIES" ${ARGN})
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "hook_chain_gtest_discover_tests: ${arg_UNPARSED_ARGUMENTS} not supported in a cross build")
  endif()
  set(name "${target}")
  if(arg_TEST_FILTER)
    string(APPEND name " ${arg_TEST_FILTER}")
  endif()
  foreach(index RANGE 1 ${hook_chain_wine_shards})
    set(test_name "${name} [${index}/${hook_chain_wine_shards}]")
    math(EXPR shard_index "${index} - 1")
    add_test(NAME "${test_name}"
             COMMAND "${CMAKE_COMMAND}" "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
                     "-DPROGRAM=$<TARGET_FILE:${target}>" "-DFILTER=${arg_TEST_FILTER}"
                     "-DSHARD_INDEX=${shard_index}" "-DSHARD_COUNT=${hook_chain_wine_shards}"
                     -P "${PROJECT_SOURCE_DIR}/cmake/SelftestProgramRun.cmake")
    math(EXPR ctest_limit "${hook_chain_wine_shard_time_limit} + 60")
    set_tests_properties("${test_name}" PROPERTIES
                         ENVIRONMENT "HOOK_CHAIN_WINE_TIME_LIMIT=${hook_chain_wine_shard_time_limit}"
                         TIMEOUT ${ctest_limit} ${arg_PROPERTIES})
  endforeach()
endfunction()

# Compiles into `target` the macro `name`: the path by which it starts the
# program `program` of this build, as a C string (a Windows path with
# backslashes for a Windows target, see hook_chain_built_program_path). A
# program without an output directory of its own gets its folder's.
function(hook_chain_define_program_path target scope name program)
  get_target_property(directory ${program} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT directory)
    get_target_property(directory ${program} BINARY_DIR)
    set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${directory}")
  endif()
  hook_chain_built_program_path(path ${program})
  string(REPLACE "\\" "\\\\" escaped_path "${path}")
  target_compile_definitions(${target} ${scope} "${name}=\"${escaped_path}\"")
  add_dependencies(${target} ${program})
endfunction()
