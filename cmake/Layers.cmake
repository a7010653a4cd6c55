# Fails when a file includes a project header its folder must not use. Each
# folder is a layer; a layer names the layers it may include (its own always):
#   platform/        nothing above it
#   sqlite/          the database layer: platform/ alone
#   runner/          the core; its sub-folders cli/, color/, report/, bazel/
#                    and run/ are layers of their own above it
#   vorn/, faulty_vorn/  never the runner or the suite: a stand-in for a tool
#                    of its own
#   tests/           the suite: of the runner only the core, and the run
#                    loop's entry point for its main()
#   selftests/support/  what the project's own tests share: platform/ alone
# Folders not named here (the rest of the project's own tests, the fuzz
# targets) are not checked. Run as: cmake -DSOURCE_DIR=<project root> -P Layers.cmake
cmake_minimum_required(VERSION 3.25)

set(runner_layers runner runner/cli runner/color runner/report runner/bazel runner/run)
set(allowed_platform platform)
set(allowed_sqlite platform sqlite)
set(allowed_runner platform runner)
set(allowed_runner/cli platform runner runner/cli)
set(allowed_runner/color platform runner runner/color)
set(allowed_runner/report platform runner runner/color runner/report)
set(allowed_runner/bazel platform runner runner/report runner/bazel)
set(allowed_runner/run platform ${runner_layers})
set(allowed_selftests/support platform)
# The stand-ins and the suite are checked against what they must never use.
set(refused_vorn runner ${runner_layers} tests selftests fuzz)
set(refused_faulty_vorn ${refused_vorn})
set(refused_tests runner/cli runner/color runner/report runner/bazel runner/run selftests fuzz faulty_vorn)
set(entry_point runner/run/runner.hpp)

# The layer of a path relative to the project root: its top-level folder, or
# for runner/ the sub-folder that is a layer, or selftests/support/.
function(layer_of relative_path out)
  string(REGEX MATCH "^[^/]+" layer "${relative_path}")
  if(layer STREQUAL "runner" AND relative_path MATCHES "^runner/(cli|color|report|bazel|run)/")
    set(layer "runner/${CMAKE_MATCH_1}")
  elseif(relative_path MATCHES "^selftests/support/")
    set(layer "selftests/support")
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

set(wrong "")
foreach(folder platform sqlite runner vorn faulty_vorn tests selftests/support)
  file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.hpp")
  foreach(file IN LISTS files)
    layer_of("${file}" file_layer)
    file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^#include \"[^\"/]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
      layer_of("${header}" header_layer)
      if(NOT IS_DIRECTORY "${SOURCE_DIR}/${header_layer}" OR header_layer STREQUAL file_layer)
        continue()  # generated headers and the layer's own
      endif()
      if(DEFINED allowed_${file_layer})
        set(refused TRUE)
        if(header_layer IN_LIST allowed_${file_layer})
          set(refused FALSE)
        endif()
      else()
        set(refused FALSE)
        if(header_layer IN_LIST refused_${file_layer})
          set(refused TRUE)
        endif()
        if(file_layer STREQUAL "tests" AND header STREQUAL entry_point)
          set(refused FALSE)
        endif()
      endif()
      if(refused)
        string(APPEND wrong "  ${file} includes ${header}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(wrong)
  message(FATAL_ERROR "Includes against the layers:\n${wrong}")
endif()
