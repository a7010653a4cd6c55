/*
 * Keeps one optional path for the whole process and, when it is set, writes the reason for a
 * failed run there as a single line.
 */
#include "runner/infrastructure_failure.hpp"

#include <optional>

#include "platform/result_file.hpp"
#include "platform/text.hpp"

namespace runner {
namespace {

std::optional<std::string>& failure_file() {
    static auto* path = new std::optional<std::string>();  // outlives static destruction
    return *path;
}

}  // namespace

void set_infrastructure_failure_file(std::string path) { failure_file() = std::move(path); }

// The string work stays inside the try block, because an exception leaving a noexcept function
// would terminate the process. A reason of "bad\nvalue\n" is written as "bad value".
void report_infrastructure_failure(std::string_view reason) noexcept {
    try {
        const auto& path = failure_file();
        if (!path) return;
        std::string line(reason);
        for (char& c : line) {
            if (c == '\n' || c == '\r') c = ' ';
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        (void)platform::write_result_file(platform::path_from_utf8(*path), line + "\n");
    } catch (...) {
        // The exit status still tells.
    }
}

}  // namespace runner
