#include "platform/text.hpp"

#include <cstring>

namespace platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::string system_error_text(int code) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be `buffer`.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    return ::strerror_r(code, buffer, sizeof buffer);
#else
    if (::strerror_r(code, buffer, sizeof buffer) != 0) return "Unknown error " + std::to_string(code);
    return buffer;
#endif
}

}  // namespace platform
