# GoogleTest for a cross build. There is no Debian package of it for the
# target, but Debian's googletest package ships its sources in
# /usr/src/googletest; they are built here with the project's compiler and
# give the same GTest:: targets find_package(GTest) gives natively.
set(HOOK_CHAIN_GOOGLETEST_SOURCES "/usr/src/googletest" CACHE PATH
    "GoogleTest sources built for a cross build (Debian package googletest)")

function(hook_chain_googletest_from_sources)
  if(NOT EXISTS "${HOOK_CHAIN_GOOGLETEST_SOURCES}/CMakeLists.txt")
    message(FATAL_ERROR "No GoogleTest sources in ${HOOK_CHAIN_GOOGLETEST_SOURCES}: "
                        "install Debian's googletest package (bash scripts/ensure-deps.sh windows)")
  endif()
  # Third-party code: our warning options and -Werror stay out of it (the
  # folder added takes this folder's options, which are put back after).
  get_property(own_options DIRECTORY PROPERTY COMPILE_OPTIONS)
  set_property(DIRECTORY PROPERTY COMPILE_OPTIONS "")
  set(BUILD_GMOCK OFF)
  set(INSTALL_GTEST OFF)
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  add_subdirectory("${HOOK_CHAIN_GOOGLETEST_SOURCES}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  set_property(DIRECTORY PROPERTY COMPILE_OPTIONS "${own_options}")
endfunction()
