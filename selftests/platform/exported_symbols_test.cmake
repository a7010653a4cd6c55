# Fails when a program exports functions or data of its own in its dynamic
# symbol table: backtraces read the debug information, nothing needs them.
# What the linker exports on the libraries' behalf stays: copies of their
# data (versioned, e.g. std::cerr@GLIBCXX_3.4) and template instances a
# library also defines (weak, W). A sanitizer build links the sanitizer's
# runtime statically, and that runtime exports its own data (__asan_...).
#   cmake -DNM=nm -DPROGRAMS=a;b -P exported_symbols_test.cmake
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND "${NM}" -D --defined-only "${program}"
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${program}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
  set(own "")
  foreach(line IN LISTS lines)
    if(line MATCHES "@" OR line MATCHES "^[0-9a-f]+ [Ww] "
       OR line MATCHES " __(asan|ubsan|tsan|lsan|sanitizer)_")
      continue()
    endif()
    string(APPEND own "  ${line}\n")
  endforeach()
  if(NOT own STREQUAL "")
    message(FATAL_ERROR "${program} exports symbols of its own:\n${own}")
  endif()
  list(LENGTH lines count)
  message(STATUS "${program}: ${count} library symbols, none of its own")
endforeach()
