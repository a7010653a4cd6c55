// What every fuzz target shares: failing a property so that libFuzzer keeps
// the input, and splitting one input into several texts.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// A property that does not hold is a crash to libFuzzer: it saves the input
// as a crash-* file and the run fails.
[[noreturn]] inline void property_failed(std::string_view what) {
    std::fprintf(stderr, "property failed: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

inline void require(bool holds, std::string_view what) {
    if (!holds) property_failed(what);
}

// The texts between `separator` bytes; always at least one (possibly empty).
inline std::vector<std::string> split(std::string_view bytes, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t found = bytes.find(separator); found != std::string_view::npos;
         found = bytes.find(separator, start)) {
        parts.emplace_back(bytes.substr(start, found - start));
        start = found + 1;
    }
    parts.emplace_back(bytes.substr(start));
    return parts;
}

// A fuzz input as text.
inline std::string_view as_text(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz
