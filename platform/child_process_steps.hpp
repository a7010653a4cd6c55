// The steps of a child process that each system's ChildProcess carries out
// (platform/posix/child_process.cpp, platform/windows/child_process.cpp).
// Each throws std::system_error when it fails; platform/child_process.cpp
// turns that into the error code a ChildProcess call returns. Internal to
// platform/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/child_process.hpp"

namespace platform::child_steps {

std::unique_ptr<ChildProcess::State> spawn(const SpawnRequest& request);
void write_stdin(ChildProcess::State& state, std::string_view bytes);
// Only once the child has been waited for.
std::uint64_t unread_input(ChildProcess::State& state);
void read_stdout_until(ChildProcess::State& state, std::string_view text, std::string& got);
void read_outputs(ChildProcess::State& state, ChildOutput& result, std::optional<Deadline> deadline,
                  std::size_t keep_at_most, const OutputObserver& observer);
std::int32_t wait(ChildProcess::State& state);
// Nothing when `deadline` passes first.
std::optional<std::int32_t> wait_until(ChildProcess::State& state, Deadline deadline);

}  // namespace platform::child_steps
