# `cmake --install`: hook_chain and the stand-in vorn in bin/, and the CMake
# package (imported targets hook_chain::hook_chain and hook_chain::vorn, and
# hook_chain_discover_tests) in lib/cmake/hook_chain.
include(GNUInstallDirs)

set(hook_chain_package_dir "lib/cmake/hook_chain")
install(TARGETS vorn RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

if(VORN_EXE)
  # The suite runs the vorn it was built against, wherever it is installed.
  install(TARGETS hook_chain RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
else()
  # The suite in the build tree runs the stand-in there; the installed one
  # runs the installed stand-in. The tool path is fixed at build time, so it
  # is built for the install prefix known now, and installing under another
  # prefix is refused rather than giving a suite that runs a vorn elsewhere.
  # (Its file keeps its own name in the build tree: a second file named
  # hook_chain would take over the build tool's target of that name.)
  hook_chain_target_native_path(installed_vorn
                                "${CMAKE_INSTALL_FULL_BINDIR}/vorn${CMAKE_EXECUTABLE_SUFFIX}")
  hook_chain_require_plain_tool_path("${installed_vorn}" "The install prefix (where vorn is installed)")
  hook_chain_add_suite(hook_chain_installed "${installed_vorn}")
  set_target_properties(hook_chain_installed PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/for-install")
  install(CODE "
    if(NOT CMAKE_INSTALL_PREFIX STREQUAL [==[${CMAKE_INSTALL_PREFIX}]==])
      message(FATAL_ERROR \"hook_chain was built to run the vorn installed under ${CMAKE_INSTALL_PREFIX}; \"
                          \"configure with -DCMAKE_INSTALL_PREFIX=\${CMAKE_INSTALL_PREFIX} to install there\")
    endif()")
  install(PROGRAMS "$<TARGET_FILE:hook_chain_installed>" DESTINATION "${CMAKE_INSTALL_BINDIR}"
          RENAME "hook_chain${CMAKE_EXECUTABLE_SUFFIX}")
endif()

configure_file("${CMAKE_CURRENT_LIST_DIR}/hook_chainConfig.cmake.in"
               "${CMAKE_BINARY_DIR}/package/hook_chainConfig.cmake" @ONLY)
install(FILES
  "${CMAKE_BINARY_DIR}/package/hook_chainConfig.cmake"
  "${CMAKE_CURRENT_LIST_DIR}/HookChainDiscoverTests.cmake"
  "${CMAKE_CURRENT_LIST_DIR}/HookChainDiscoverTestsScript.cmake"
  DESTINATION "${hook_chain_package_dir}")
