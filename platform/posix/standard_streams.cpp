/*
 * Moves raw bytes through the standard descriptors and reports failures as error codes; writing
 * first has SIGPIPE ignored, so that a closed pipe fails with EPIPE.
 */
#include "platform/standard_streams.hpp"

#include <algorithm>
#include <csignal>
#include <mutex>
#include <system_error>
#include <unistd.h>

#include "platform/error_of.hpp"
#include "platform/posix/descriptors.hpp"

namespace platform {

std::error_code write_all(StdStream stream, std::string_view bytes) {
    ignore_broken_pipe();
    return error_of(
        [&] { posix::write_fully(stream == StdStream::out ? STDOUT_FILENO : STDERR_FILENO, bytes, "write"); });
}

void ignore_broken_pipe() {
    // The action holds for the whole process, so setting it once serves every thread.
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGPIPE, &action, nullptr);
    });
}

std::error_code read_standard_input(std::string& bytes, std::size_t at_most) {
    bytes.clear();
    char buffer[65536];
    while (bytes.size() < at_most) {
        // Never asks past the limit: with `at_most` 70000, a full first read of 65536 leaves 4464
        // for the next.
        const ssize_t got = ::read(STDIN_FILENO, buffer, std::min(sizeof buffer, at_most - bytes.size()));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::error_code(errno, std::system_category());
        }
        if (got == 0) return {};
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return {};
}

}  // namespace platform
