# Writes a header with the line and column of every case function in a
# source file: each line of the form "void NAME() {" names one case.
#   cmake -DSOURCE=<file.cpp> -DSOURCE_NAME=<path shown> -DNAMESPACE=<ns>
#         -DOUTPUT=<header> -P CasePositionsScan.cmake
file(READ "${SOURCE}" text)

set(entries "")
set(line_number 0)
# Walk the text line by line with string(FIND): a CMake list would split on
# the semicolons and brackets of the C++ source.
while(NOT text STREQUAL "")
  math(EXPR line_number "${line_number} + 1")
  string(FIND "${text}" "\n" line_end)
  if(line_end EQUAL -1)
    set(line "${text}")
    set(text "")
  else()
    string(SUBSTRING "${text}" 0 ${line_end} line)
    math(EXPR rest_start "${line_end} + 1")
    string(SUBSTRING "${text}" ${rest_start} -1 text)
  endif()
  if(line MATCHES "^void ([a-z_]+)\\(\\) \\{")
    # "void " takes five columns, so the name starts in column 6.
    string(APPEND entries "    {\"${CMAKE_MATCH_1}\", ${line_number}, 6},\n")
  endif()
endwhile()

if(entries STREQUAL "")
  message(FATAL_ERROR "no case function found in ${SOURCE}")
endif()

set(header "// Generated from ${SOURCE_NAME} at build time; do not edit.
#pragma once

#include <string_view>

namespace ${NAMESPACE} {

struct CasePosition {
    std::string_view name;
    unsigned line;
    unsigned column;
};

inline constexpr CasePosition case_positions[] = {
${entries}};

}  // namespace ${NAMESPACE}
")

# Leave an unchanged header alone so that its dependents are not rebuilt.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL header)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${header}")
