#include "platform/type_name.hpp"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

// GCC and Clang follow the Itanium C++ ABI on every system built for here
// (mingw-w64 as well), so this is not per-system code.
namespace platform {

std::string demangled_name(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

std::string current_exception_type_name() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) return "unknown";
    return demangled_name(type->name());
}

}  // namespace platform
