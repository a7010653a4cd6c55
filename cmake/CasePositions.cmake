# Source positions of case functions, scanned from the source on every
# change so that a registry's positions never drift from the code.
#
# hook_chain_case_positions(<library> <source> <namespace>) makes the
# INTERFACE library <library>, which provides the header <library>.hpp:
# `<namespace>::case_positions`, the name, line and column of every line
# "void NAME() {" in <source> (a path relative to the current source folder).
function(hook_chain_case_positions library source namespace)
  set(header "${CMAKE_CURRENT_BINARY_DIR}/generated/${library}.hpp")
  file(RELATIVE_PATH shown "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/${source}")
  add_custom_command(
    OUTPUT "${header}"
    COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/${source}" "-DSOURCE_NAME=${shown}"
            "-DNAMESPACE=${namespace}" "-DOUTPUT=${header}" -P "${CMAKE_SOURCE_DIR}/cmake/CasePositionsScan.cmake"
    DEPENDS "${source}" "${CMAKE_SOURCE_DIR}/cmake/CasePositionsScan.cmake"
    COMMENT "Locating the case functions in ${shown}"
    VERBATIM)
  add_custom_target(${library}_generate DEPENDS "${header}")
  add_library(${library} INTERFACE)
  target_include_directories(${library} INTERFACE "${CMAKE_CURRENT_BINARY_DIR}/generated")
  add_dependencies(${library} ${library}_generate)
endfunction()
