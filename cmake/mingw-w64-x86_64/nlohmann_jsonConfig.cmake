# nlohmann_json for the cross build. The library is header-only, so the build
# host's copy serves the target too; only its own directory is put on the
# include path, never the host's whole /usr/include, whose C library headers
# would shadow the target's.
if(NOT TARGET nlohmann_json::nlohmann_json)
  find_path(NLOHMANN_JSON_HOST_INCLUDE_DIR nlohmann/json.hpp
    PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT NLOHMANN_JSON_HOST_INCLUDE_DIR)
    set(nlohmann_json_FOUND FALSE)
    set(nlohmann_json_NOT_FOUND_MESSAGE "nlohmann/json.hpp not found on the build host (Debian package nlohmann-json3-dev)")
    return()
  endif()
  set(nlohmann_json_cross_include "${CMAKE_BINARY_DIR}/cross-include")
  file(MAKE_DIRECTORY "${nlohmann_json_cross_include}")
  file(CREATE_LINK "${NLOHMANN_JSON_HOST_INCLUDE_DIR}/nlohmann" "${nlohmann_json_cross_include}/nlohmann" SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${nlohmann_json_cross_include}")
endif()
set(nlohmann_json_FOUND TRUE)
