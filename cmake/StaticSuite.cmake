# The suite executables link statically on Linux: a suite run starts the
# suite once per case under CTest, and most of a dynamically linked start is
# the loader's symbol lookups in libstdc++, libdw, SQLite and their
# libraries. Sanitizer builds stay dynamic: their runtimes expect the shared
# C library.
#
# A program asks for the static link with the target property
# HOOK_CHAIN_STATIC_LINK; libdw and SQLite then hand it their archives
# instead of their shared objects (hook_chain_link_static_instead),
# and every other program of the build goes on linking the shared ones.
option(HOOK_CHAIN_STATIC_SUITE "Link the suite executables statically (Linux builds without a sanitizer)" ON)

set(hook_chain_static_suite OFF)
if(HOOK_CHAIN_STATIC_SUITE AND CMAKE_SYSTEM_NAME STREQUAL "Linux"
   AND NOT "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}" MATCHES "-fsanitize")
  set(hook_chain_static_suite ON)
endif()

# True while linking a program that asked for the static link.
set(hook_chain_linking_statically "$<BOOL:$<TARGET_PROPERTY:HOOK_CHAIN_STATIC_LINK>>")

# Sets `out_var` to the archives (full paths, in link order) of the
# pkg-config module `module` and of what it needs when linked statically
# (its Libs.private). Fails when one of them is not installed.
function(hook_chain_static_archives out_var module)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(hook_chain_static_${module} QUIET REQUIRED ${module})
  set(archives "")
  foreach(name IN LISTS hook_chain_static_${module}_STATIC_LIBRARIES)
    find_library(hook_chain_archive_${name} NAMES "lib${name}.a"
                 HINTS ${hook_chain_static_${module}_STATIC_LIBRARY_DIRS})
    if(NOT hook_chain_archive_${name})
      message(FATAL_ERROR "lib${name}.a, which a static link of ${module} needs, is not installed "
                          "(scripts/ensure-deps.sh installs it); -DHOOK_CHAIN_STATIC_SUITE=OFF links the suite "
                          "dynamically")
    endif()
    list(APPEND archives "${hook_chain_archive_${name}}")
  endforeach()
  # pkg-config may name a library twice (libdw: -lz -lz); once is enough.
  list(REMOVE_DUPLICATES archives)
  set(${out_var} "${archives}" PARENT_SCOPE)
endfunction()

# Makes the library target `target` (imported, or an interface library that
# links one) link `ARGN` (archives) into a program that asks for the static
# link, and what it linked so far into every other program. The installed
# package's exports do not change: they name an imported target such as
# PkgConfig::LIBDW, which a project using the package defines itself.
function(hook_chain_link_static_instead target)
  get_target_property(shared ${target} INTERFACE_LINK_LIBRARIES)
  set(items "")
  if(shared)
    foreach(item IN LISTS shared)
      list(APPEND items "$<$<NOT:${hook_chain_linking_statically}>:${item}>")
    endforeach()
  endif()
  foreach(item IN LISTS ARGN)
    list(APPEND items "$<${hook_chain_linking_statically}:${item}>")
  endforeach()
  set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES "${items}")
endfunction()

# Links the program `target` statically, when this build links the suite so.
function(hook_chain_link_suite_statically target)
  if(hook_chain_static_suite)
    set_target_properties(${target} PROPERTIES HOOK_CHAIN_STATIC_LINK ON)
    target_link_options(${target} PRIVATE -static)
    # The dl* calls of the libraries refuse instead (platform/posix/static_link).
    foreach(call IN ITEMS dlopen dlerror dlsym dlclose)
      target_link_options(${target} PRIVATE "LINKER:--wrap=${call}")
    endforeach()
    target_link_libraries(${target} PRIVATE hook_chain_no_shared_objects)
  endif()
endfunction()
