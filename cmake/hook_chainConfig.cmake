# find_package(hook_chain): the installed executables as imported targets
# hook_chain::hook_chain and hook_chain::vorn, and hook_chain_discover_tests.
include("${CMAKE_CURRENT_LIST_DIR}/hook_chainTargets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/HookChainDiscoverTests.cmake")
