# A cross build for Windows on a POSIX host runs its programs under Wine:
# CTest, gtest_discover_tests and hook_chain_discover_tests start every
# .exe through scripts/wine-run.sh, with a Wine prefix kept in the build tree
# unless HOOK_CHAIN_WINE_PREFIX names another.
if(WIN32 AND CMAKE_CROSSCOMPILING AND CMAKE_HOST_UNIX AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      "env;HOOK_CHAIN_BUILD_WINE_PREFIX=${CMAKE_BINARY_DIR}/wine-prefix;${CMAKE_SOURCE_DIR}/scripts/wine-run.sh")
endif()
