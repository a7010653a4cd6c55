// A child's input pipe as this process holds it. Internal to platform/.
#pragma once

#include "platform/windows/windows_api.hpp"

#include <memory>

#include "platform/input_feeder.hpp"

namespace platform::windows {

// Takes both handles (the write end and the kept read end).
std::unique_ptr<InputPipe> input_pipe_over(HANDLE write_end, HANDLE kept_read_end);

}  // namespace platform::windows
