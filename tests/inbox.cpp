/*
 * Makes the name and text of seeded inbox messages and counts the message files in an inbox. The
 * names made here end in ".msg", the extension the count looks for, so a seeded file is counted
 * for as long as it stays in place.
 */
#include "tests/inbox.hpp"

#include <chrono>
#include <cstdint>
#include <system_error>
#include <vector>

#include "platform/directory.hpp"
#include "runner/check.hpp"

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
    // Has to come before the casts to unsigned below, which would turn a negative time into a huge
    // number.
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
        // Pads the nanoseconds to nine digits so they keep their place value: 5 s and 42 ns give
        // "5" + "0000000" + "42". In second 0 there is no padding, as it would leave leading
        // zeros.
        number = std::to_string(secs) + std::string(9 - fraction.size(), '0') + fraction;
    }
    return number + "-99999.msg";
}

std::string_view file_extension(std::string_view name) {
    if (name == "..") return {};
    const std::size_t dot = name.rfind('.');
    // A name such as ".msg" has no extension and is not counted, while "a.b.msg" gives "msg".
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

std::size_t count_message_files(const FsPath& inbox, std::source_location where) {
    std::vector<platform::DirectoryEntry> entries;
    if (const std::error_code error = platform::list_directory(inbox.path(), entries)) {
        runner::setup_failed_at(error, inbox.path(), "listing the directory", where);
    }
    std::size_t count = 0;
    for (const platform::DirectoryEntry& entry : entries) {
        if (file_extension(entry.name) == "msg") ++count;
    }
    return count;
}

}  // namespace hook_chain
