#include "tests/inbox.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "runner/check.hpp"
#include "tests/file_io.hpp"

namespace hook_chain {

std::string inbox_message_text(std::string_view sender, std::string_view body) {
    std::string text = "__REPLY_TO__:";
    text += sender;
    text += '\n';
    text += body;
    return text;
}

std::string inbox_message_name(std::source_location where) {
    using namespace std::chrono;
    const auto since_epoch = system_clock::now().time_since_epoch();
    if (since_epoch < system_clock::duration::zero()) {
        runner::setup_failed("the system clock reads a time before 1970-01-01 00:00:00 UTC", where);
    }
    // Whole seconds and the nanoseconds within the second, written as one
    // number without 128-bit arithmetic.
    const auto whole_seconds = duration_cast<seconds>(since_epoch);
    const auto nanos = static_cast<std::uint64_t>(duration_cast<nanoseconds>(since_epoch - whole_seconds).count());
    const auto secs = static_cast<std::uint64_t>(whole_seconds.count());
    std::string number;
    if (secs == 0) {
        number = std::to_string(nanos);
    } else {
        const std::string fraction = std::to_string(nanos);
        number = std::to_string(secs) + std::string(9 - fraction.size(), '0') + fraction;
    }
    return number + "-99999.msg";
}

std::string_view file_extension(std::string_view name) {
    if (name == "..") return {};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

std::size_t count_message_files(const FsPath& inbox, std::source_location where) {
    std::error_code error;
    std::filesystem::directory_iterator entries(inbox.path(), error);
    if (error) runner::setup_failed(as_os_error(error), where);
    std::size_t count = 0;
    for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) break;
        // UTF-8, so that no name fails to convert to the narrow encoding.
        const std::u8string name = entries->path().filename().u8string();
        if (file_extension(std::string_view(reinterpret_cast<const char*>(name.data()), name.size())) == "msg") {
            ++count;
        }
    }
    return count;
}

}  // namespace hook_chain
