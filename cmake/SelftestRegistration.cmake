# How the self-tests become CTest tests.
include(GoogleTest)

# Under an emulator (Wine) every start of a test program costs, and listing
# the tests after each link would make the build wait for Wine: the tests of
# a cross build are listed when ctest starts, with time for a cold Wine.
if(CMAKE_CROSSCOMPILING)
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
  set(hook_chain_gtest_discovery_timeout 300)
else()
  set(hook_chain_gtest_discovery_timeout 5)
endif()

# gtest_discover_tests with the discovery settings above. Test names carry
# no printed parameter values (raw bytes and addresses would change from
# build to build): a parameterised test is named by its generator, or else
# by its index.
function(hook_chain_gtest_discover_tests target)
  gtest_discover_tests(${target} NO_PRETTY_VALUES DISCOVERY_TIMEOUT ${hook_chain_gtest_discovery_timeout} ${ARGN})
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
