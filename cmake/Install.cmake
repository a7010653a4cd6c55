# `cmake --install`: hook_chain and the stand-in vorn in bin/, the runner as
# libraries named hook_chain_* with its public headers (include/hook_chain),
# and the CMake package (imported targets hook_chain::hook_chain,
# hook_chain::vorn and hook_chain::runner, hook_chain_discover_tests, and a
# version file) in lib/cmake/hook_chain.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(hook_chain_package_dir "lib/cmake/hook_chain")
install(TARGETS vorn RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# The suite finds the stand-in beside itself once it runs from anywhere but
# the build tree, so any prefix, DESTDIR and a moved tree work; with
# -DVORN_EXE it runs that tool wherever it lies.
install(TARGETS hook_chain RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# On Linux every tool runs under the reaper, which is looked for beside the
# program that starts it.
if(TARGET hook_chain_reaper)
  install(TARGETS hook_chain_reaper RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()

# The runner and the layers beneath it, so that any project can build a
# suite on it; hook_chain::runner pulls in the rest. Each library file is
# named after the project, so that none collides with another package's in
# a shared prefix.
set(hook_chain_runner_libraries platform runner_core runner_cli runner_color runner_report runner_bazel runner)
foreach(library IN LISTS hook_chain_runner_libraries)
  set_target_properties(${library} PROPERTIES OUTPUT_NAME "hook_chain_${library}")
endforeach()
install(TARGETS ${hook_chain_runner_libraries}
        EXPORT hook_chainRunnerTargets
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}")
install(EXPORT hook_chainRunnerTargets NAMESPACE hook_chain:: DESTINATION "${hook_chain_package_dir}")

# Only what a suite includes: its cases (case_entry, check), the entry point
# (run/runner, with its case_observer), what its fixtures use of the core (process_stop, utf8) and
# the UTF-8 command line for runner_main (platform/text); they include
# nothing else of ours. Everything else stays inside the libraries.
set(hook_chain_public_headers
    runner/case_entry.hpp runner/case_observer.hpp runner/check.hpp runner/process_stop.hpp runner/utf8.hpp
    runner/run/runner.hpp platform/text.hpp)
foreach(header IN LISTS hook_chain_public_headers)
  get_filename_component(header_folder "${header}" DIRECTORY)
  install(FILES "${CMAKE_SOURCE_DIR}/${header}" DESTINATION "include/hook_chain/${header_folder}")
endforeach()

# 0.x: a minor version may break what the one before offered.
write_basic_package_version_file("${CMAKE_BINARY_DIR}/package/hook_chainConfigVersion.cmake"
                                 COMPATIBILITY SameMinorVersion)

configure_file("${CMAKE_CURRENT_LIST_DIR}/hook_chainConfig.cmake.in"
               "${CMAKE_BINARY_DIR}/package/hook_chainConfig.cmake" @ONLY)
install(FILES
  "${CMAKE_BINARY_DIR}/package/hook_chainConfig.cmake"
  "${CMAKE_BINARY_DIR}/package/hook_chainConfigVersion.cmake"
  "${CMAKE_CURRENT_LIST_DIR}/HookChainDiscoverTests.cmake"
  "${CMAKE_CURRENT_LIST_DIR}/HookChainDiscoverTestsScript.cmake"
  DESTINATION "${hook_chain_package_dir}")
