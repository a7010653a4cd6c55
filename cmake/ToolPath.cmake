# The path by which one program of this build starts another: the text that
# gets compiled in as the program to spawn.
#
# For a Windows target it is a Windows path with backslashes. A cross build
# from a POSIX host runs its programs under Wine, which shows the host's file
# system as drive Z:, so a host path /a/b becomes Z:\a\b there.
function(hook_chain_target_native_path out_var path)
  if(WIN32)
    if(NOT CMAKE_HOST_WIN32 AND path MATCHES "^/")
      set(path "Z:${path}")
    endif()
    string(REPLACE "/" "\\" path "${path}")
  endif()
  set(${out_var} "${path}" PARENT_SCOPE)
endfunction()

# Whether `path`, as given by hook_chain_target_native_path, is absolute on
# the target: IS_ABSOLUTE judges by the host, which knows no drive letters
# when it is not Windows itself.
function(hook_chain_is_absolute_target_path out_var path)
  if(WIN32)
    if(path MATCHES "^[A-Za-z]:\\\\" OR path MATCHES "^\\\\\\\\")
      set(${out_var} TRUE PARENT_SCOPE)
    else()
      set(${out_var} FALSE PARENT_SCOPE)
    endif()
  elseif(IS_ABSOLUTE "${path}")
    set(${out_var} TRUE PARENT_SCOPE)
  else()
    set(${out_var} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The start path of the executable `target` of this build (see above). Its
# RUNTIME_OUTPUT_DIRECTORY must be set: a Windows path is computed when
# configuring, while elsewhere the target's file serves as it is.
function(hook_chain_built_program_path out_var target)
  if(WIN32)
    get_target_property(directory ${target} RUNTIME_OUTPUT_DIRECTORY)
    if(NOT directory)
      message(FATAL_ERROR "${target} needs a RUNTIME_OUTPUT_DIRECTORY to be started by its Windows path")
    endif()
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
      set(name ${target})
    endif()
    hook_chain_target_native_path(path "${directory}/${name}${CMAKE_EXECUTABLE_SUFFIX}")
  else()
    set(path "$<TARGET_FILE:${target}>")
  endif()
  set(${out_var} "${path}" PARENT_SCOPE)
endfunction()
