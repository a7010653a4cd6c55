// The calling thread's stack as text, for failure records.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// At most this many frames are shown.
inline constexpr std::size_t max_backtrace_frames = 64;

// The calling thread's stack, one frame per entry, starting at the frame that
// `return_address` returns into (the caller of the code that reports, so the
// reporting itself is left out) and ending where the stack leaves the program's
// own code for the system's thread start (the thread's entry), also when the
// system's libraries are linked into the program. When `return_address` is
// not on the stack, every frame of the program is shown.
//
// Linux: each frame's function (demangled; functions inlined there shown as
// frames of their own, unnumbered) and its source file and line, read from the
// program's debug information; module and offset where there is none. A
// program linked statically holds the system's libraries too, and their code
// is told from the program's by having no debug information: there the stack
// ends at the first frame without any, and a program built entirely without
// it shows the libraries' frames as well.
// Windows: each frame as module and offset, e.g. "hook_chain.exe+0x1bef0"; the
// offset lies in the call instruction, so that addr2line gives the calling
// line. Empty when the stack cannot be read.
std::string capture_backtrace(const void* return_address);

}  // namespace platform
