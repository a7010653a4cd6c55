#include "runner/run/capture.hpp"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>
#include <streambuf>

#include "platform/standard_streams.hpp"
#include "platform/stop_requests.hpp"

namespace runner {
namespace {

thread_local std::string* capture_buffer = nullptr;
// Whether the calling thread runs a case, captured or not.
thread_local bool running_case = false;
// Guards every capture buffer, so that a stopping process can copy what a
// running case printed so far.
std::mutex capture_mutex;

// Unbuffered: every write reaches overflow/xsputn, so each thread's bytes go
// to its own buffer and nothing lingers in a shared put area.
class DispatchBuf final : public std::streambuf {
  public:
    explicit DispatchBuf(platform::StdStream stream) : stream_(stream) {}

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return put(&byte, 1) ? c : traits_type::eof();
    }

    std::streamsize xsputn(const char* data, std::streamsize count) override {
        return put(data, static_cast<std::size_t>(count)) ? count : 0;
    }

  private:
    bool put(const char* data, std::size_t count) {
        if (capture_buffer != nullptr) {
            std::lock_guard lock(capture_mutex);
            // After a stop request the case is reported as interrupted with
            // what it printed before; what it prints while dying is not its own.
            if (!platform::stop_requested()) capture_buffer->append(data, count);
            return true;
        }
        // Uncaptured, the same goes for the console: the failure a case
        // reports when the stop ended its tool must not reach it.
        if (running_case && platform::stop_requested()) return true;
        return !platform::write_all(stream_, std::string_view(data, count));
    }

    platform::StdStream stream_;
};

[[noreturn]] void dump_and_abort() {
    if (capture_buffer != nullptr && !capture_buffer->empty()) {
        (void)platform::write_all(platform::StdStream::out, *capture_buffer);
    }
    std::abort();
}

}  // namespace

void install_stream_dispatch() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Never destroyed: worker threads may still write during exit.
        static auto* out = new DispatchBuf(platform::StdStream::out);
        static auto* err = new DispatchBuf(platform::StdStream::err);
        std::cout.flush();
        std::cout.rdbuf(out);
        std::cerr.rdbuf(err);
        std::clog.rdbuf(err);
    });
}

CaptureScope::CaptureScope(std::string* buffer) : previous_(capture_buffer), previous_running_case_(running_case) {
    capture_buffer = buffer;
    running_case = true;
}

CaptureScope::~CaptureScope() {
    capture_buffer = previous_;
    running_case = previous_running_case_;
}

std::string* current_capture_buffer() { return capture_buffer; }

std::string copy_capture(const std::string& buffer) {
    std::lock_guard lock(capture_mutex);
    return buffer;
}

void install_terminate_dump() { std::set_terminate(dump_and_abort); }

}  // namespace runner
