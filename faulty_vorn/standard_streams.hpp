// The fault tool's own standard streams: a failure throws, so that main
// reports it ("faulty_vorn: write: ...") and exits with 98.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/standard_streams.hpp"

namespace faulty_vorn {

inline void write_output(platform::StdStream stream, std::string_view bytes) {
    if (const std::error_code error = platform::write_all(stream, bytes)) throw std::system_error(error, "write");
}

inline std::string read_input(std::size_t at_most = std::numeric_limits<std::size_t>::max()) {
    std::string bytes;
    if (const std::error_code error = platform::read_standard_input(bytes, at_most)) {
        throw std::system_error(error, "read standard input");
    }
    return bytes;
}

}  // namespace faulty_vorn
