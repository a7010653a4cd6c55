// Inbox message files: one message each, in a perch's inbox directory.
#pragma once

#include <cstddef>
#include <source_location>
#include <string>
#include <string_view>

#include "tests/fs_path.hpp"

namespace hook_chain {

// "__REPLY_TO__:" + sender, a line feed, then the body (no final line feed).
std::string inbox_message_text(std::string_view sender, std::string_view body);

// The file name for a message seeded now: nanoseconds since the Unix epoch
// in decimal, then "-99999.msg". A clock before the epoch ends the case.
std::string inbox_message_name(std::source_location where = std::source_location::current());

// The extension of a file name: the text after its last "." when something
// stands before that dot; names without one have none (empty result).
std::string_view file_extension(std::string_view name);

// How many entries of `inbox` have the extension exactly "msg" (case
// counts), whatever their kind: a directory named "reply.msg" counts too.
// An inbox that cannot be listed ends the case.
std::size_t count_message_files(const FsPath& inbox, std::source_location where = std::source_location::current());

}  // namespace hook_chain
