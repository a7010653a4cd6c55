# `cmake --install`: hook_chain and the stand-in vorn in bin/, the runner as
# a library with its headers (include/hook_chain), and the CMake package
# (imported targets hook_chain::hook_chain, hook_chain::vorn and
# hook_chain::runner, hook_chain_discover_tests, and a version file) in
# lib/cmake/hook_chain.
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
# suite on it; hook_chain::runner pulls in the rest.
install(TARGETS platform runner_core runner_cli runner_color runner_report runner_bazel runner
        EXPORT hook_chainRunnerTargets
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}")
install(EXPORT hook_chainRunnerTargets NAMESPACE hook_chain:: DESTINATION "${hook_chain_package_dir}")
foreach(header_folder runner platform)
  install(DIRECTORY "${CMAKE_SOURCE_DIR}/${header_folder}/" DESTINATION "include/hook_chain/${header_folder}"
          FILES_MATCHING PATTERN "*.hpp")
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
