# Cross build for Windows x86-64 with Debian's mingw-w64 toolchain. The
# -posix compilers give std::thread and friends (through winpthreads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

# Libraries and headers come from the target's sysroot only; programs that
# run during the build come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthreads linked in, so that the .exe files run
# without any DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The header-only JSON library is taken from the build host, see there.
set(nlohmann_json_DIR "${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64" CACHE PATH "nlohmann_json for the cross build")
