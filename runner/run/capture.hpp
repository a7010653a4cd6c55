// Per-case output capture. std::cout, std::cerr and std::clog are routed
// through one dispatcher: on a thread that has a capture buffer, writes go to
// that buffer; elsewhere they go straight to the real standard streams, with
// no buffering in between (so they never reorder with the runner's reports).
#pragma once

#include <string>

namespace runner {

// Routes the three streams through the dispatcher. Idempotent.
void install_stream_dispatch();

// While alive, the calling thread runs a case: its std::cout/cerr/clog
// output is appended to `buffer`, or, when `buffer` is nullptr (output not
// captured), written straight out. Either way, once a stop request has
// arrived nothing more of it is kept or written.
class CaptureScope {
  public:
    explicit CaptureScope(std::string* buffer);
    ~CaptureScope();
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;

  private:
    std::string* previous_;
    bool previous_running_case_;
};

// The calling thread's capture buffer, or nullptr.
std::string* current_capture_buffer();

// A copy of `buffer`, which another thread may be capturing into. Once a
// stop request has arrived, captured output no longer grows.
std::string copy_capture(const std::string& buffer);

// Makes a failure that cannot be caught as a case failure (std::terminate)
// first copy the failing case's captured output to standard output.
void install_terminate_dump();

}  // namespace runner
