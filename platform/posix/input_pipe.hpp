// A child's input pipe as this process holds it. Internal to platform/.
#pragma once

#include <memory>

#include "platform/input_feeder.hpp"

namespace platform::posix {

// Takes both descriptors (the write end and the kept read end).
std::unique_ptr<InputPipe> input_pipe_over(int write_end, int kept_read_end);

}  // namespace platform::posix
