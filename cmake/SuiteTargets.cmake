# Suite executables: the suite of tests/ built against a given tool, used by
# tests/ and by the self-tests that build it against other tools. Needs the
# targets of tests/ (hook_chain_fixtures, hook_chain_case_positions) at
# generate time only, so the folders may come in any order.

# Compiles built_in_tool.cpp into `target` with `tool_path` as the tool's
# path, carried in a generated header (any character a path may hold gets
# through). BESIDE: once the executable runs from anywhere but where this
# build puts it (an install, a moved tree), the tool is the file of that name
# in its own folder instead.
function(hook_chain_set_tool_path target tool_path)
  cmake_parse_arguments(PARSE_ARGV 2 tool "" "BESIDE" "")
  target_sources(${target} PRIVATE "${CMAKE_SOURCE_DIR}/tests/built_in_tool.cpp")
  set(suite_build_path "")
  set(beside_name "")
  if(tool_BESIDE)
    set(beside_name "${tool_BESIDE}")
    # As the running program finds itself: with symbolic links resolved.
    get_target_property(directory ${target} RUNTIME_OUTPUT_DIRECTORY)
    # (The output folder itself need not exist yet; the build tree does.)
    file(REAL_PATH "${CMAKE_BINARY_DIR}" real_binary_dir)
    file(RELATIVE_PATH inside "${CMAKE_BINARY_DIR}" "${directory}")
    hook_chain_target_native_path(suite_build_path
                                  "${real_binary_dir}/${inside}/${target}${CMAKE_EXECUTABLE_SUFFIX}")
  endif()
  hook_chain_generate_string_header(${target} built_in_tool_values.hpp hook_chain::built_in_tool_values
    path tool_path beside_name beside_name suite_build_path suite_build_path)
endfunction()

# Adds a suite executable `target` that runs the tool at `tool_path` (an
# absolute path). DEPENDS names a target that builds the tool; BESIDE as for
# hook_chain_set_tool_path.
function(hook_chain_add_suite target tool_path)
  cmake_parse_arguments(PARSE_ARGV 2 suite "" "DEPENDS;BESIDE" "")
  add_executable(${target} "${CMAKE_SOURCE_DIR}/tests/hook_chain.cpp")
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  hook_chain_embed_manifest(${target})
  if(suite_BESIDE)
    hook_chain_set_tool_path(${target} "${tool_path}" BESIDE "${suite_BESIDE}")
  else()
    hook_chain_set_tool_path(${target} "${tool_path}")
  endif()
  target_link_libraries(${target} PRIVATE runner hook_chain_fixtures hook_chain_case_positions)
  hook_chain_link_suite_statically(${target})
  if(suite_DEPENDS)
    add_dependencies(${target} ${suite_DEPENDS})
  endif()
endfunction()
