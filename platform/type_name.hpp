// Type names as the source spells them, for reports.
#pragma once

#include <string>

namespace platform {

// The readable form of a name the compiler mangled (a type's name() or a
// linker symbol); the name as given when it cannot be read.
std::string demangled_name(const char* name);

// The readable type of the exception being handled, "unknown" when the
// compiler cannot tell. Only inside a catch block.
std::string current_exception_type_name();

}  // namespace platform
