/*
 * Moves raw bytes through the standard descriptors. write_all has SIGPIPE ignored first, so a
 * closed pipe shows up as a failed write.
 */
#include "platform/standard_streams.hpp"

#include <algorithm>
#include <csignal>
#include <mutex>
#include <unistd.h>

#include "platform/posix/descriptors.hpp"
#include "platform/posix/errors.hpp"

namespace platform {

void write_all(StdStream stream, std::string_view bytes) {
    ignore_broken_pipe();
    posix::write_fully(stream == StdStream::out ? STDOUT_FILENO : STDERR_FILENO, bytes, "write");
}

void ignore_broken_pipe() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGPIPE, &action, nullptr);
    });
}

std::string read_standard_input(std::size_t at_most) {
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < at_most) {
        // Asking only for the remainder leaves later bytes unread: with at_most 70000, a full
        // first read of 65536 leaves 4464 to ask for.
        const ssize_t got = ::read(STDIN_FILENO, buffer, std::min(sizeof buffer, at_most - bytes.size()));
        if (got < 0) {
            if (errno == EINTR) continue;
            posix::throw_last_errno("read standard input");
        }
        if (got == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

}  // namespace platform
