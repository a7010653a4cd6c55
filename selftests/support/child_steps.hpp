// The steps of a child process for tests that only drive one: a step that
// fails throws std::system_error naming it, so the test fails there with the
// system's error. Tests of the failures themselves use platform::ChildProcess.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/child_process.hpp"

namespace selftest {

platform::ChildProcess start_child(const platform::SpawnRequest& request);
void write_input(platform::ChildProcess& child, std::string_view bytes);
std::uint64_t unread_input_of(platform::ChildProcess& child);
std::string read_stdout_until(platform::ChildProcess& child, std::string_view text);
platform::ChildOutput read_outputs(platform::ChildProcess& child,
                                   std::optional<platform::Deadline> deadline = std::nullopt,
                                   std::size_t keep_at_most = std::numeric_limits<std::size_t>::max());
std::int32_t wait_for_exit(platform::ChildProcess& child);
std::optional<std::int32_t> wait_for_exit_until(platform::ChildProcess& child, platform::Deadline deadline);

}  // namespace selftest
