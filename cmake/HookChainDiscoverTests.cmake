# hook_chain_discover_tests: one CTest test per case of a suite built on the
# runner library, in the manner of gtest_discover_tests.
#
#   include(HookChainDiscoverTests)   # or find_package(hook_chain), which includes it
#   hook_chain_discover_tests(<target>
#       [TEST_PREFIX prefix] [TEST_SUFFIX suffix]
#       [WORKING_DIRECTORY dir]
#       [ENVIRONMENT NAME=VALUE...]
#       [EXTRA_ARGS arg...]
#       [LABELS label...]
#       [PROPERTIES name value...])
#
# <target> is an executable target of this project or an imported one. Each
# time ctest runs, it lists the cases (`<exe> --list`, and `--list --ignored`
# for the ignored ones) and registers one test per case that runs that case
# alone: `<exe> --exact <case> [EXTRA_ARGS]`. A case marked ignore becomes a
# disabled test. Test names are prefix + case name + suffix, with every
# character other than letters, digits and "_.:/+-" turned into "_" so that
# they stay safe for CTest's regular expressions and lists. Listing at test
# time rather than after the build keeps the tests right for whichever build
# of the executable is there, and works for installed executables too.
#
# The tests carry LABELS (default: hook_chain_case); a project that also
# runs the whole suite as one test gives that one a different label, so that
# `ctest -L` chooses either.

set(_hook_chain_discover_script "${CMAKE_CURRENT_LIST_DIR}/HookChainDiscoverTestsScript.cmake")

function(hook_chain_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 discover "" "TEST_PREFIX;TEST_SUFFIX;WORKING_DIRECTORY"
                        "ENVIRONMENT;EXTRA_ARGS;LABELS;PROPERTIES")
  if(discover_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "hook_chain_discover_tests: unexpected arguments: ${discover_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "hook_chain_discover_tests: ${target} is not a target")
  endif()
  if(NOT DEFINED discover_WORKING_DIRECTORY)
    set(discover_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  if(NOT discover_LABELS)
    set(discover_LABELS hook_chain_case)
  endif()

  # Everything the script needs, written as bracket arguments so that no
  # value is read twice by CMake's parser.
  set(settings "")
  foreach(name TEST_PREFIX TEST_SUFFIX WORKING_DIRECTORY ENVIRONMENT EXTRA_ARGS LABELS PROPERTIES)
    string(APPEND settings "set(discover_${name} [==[${discover_${name}}]==])\n")
  endforeach()

  set(file_base "${CMAKE_CURRENT_BINARY_DIR}/${target}_cases")
  set(include_file "${file_base}_include.cmake")
  set(run_settings
      "set(discover_target [==[${target}]==])\n"
      "set(discover_executable [==[$<TARGET_FILE:${target}>]==])\n"
      "set(discover_emulator [==[$<TARGET_PROPERTY:${target},CROSSCOMPILING_EMULATOR>]==])\n"
      "${settings}"
      "include([==[${_hook_chain_discover_script}]==])\n"
      "hook_chain_add_discovered_tests()\n")
  string(JOIN "" run_settings ${run_settings})
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    file(GENERATE OUTPUT "${file_base}_include-$<CONFIG>.cmake" CONTENT "${run_settings}")
    file(WRITE "${include_file}"
         "include([==[${file_base}_include-\${CTEST_CONFIGURATION_TYPE}.cmake]==])\n")
  else()
    file(GENERATE OUTPUT "${include_file}" CONTENT "${run_settings}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
