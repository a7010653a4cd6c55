/*
 * Reads standard input to its end in blocks of up to 64 KiB; a read of zero bytes ends the loop.
 */
#include "platform/standard_input.hpp"

#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace platform {

std::string read_standard_input() {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0) {
            // The signal came before any byte was read, so repeating loses nothing.
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::system_category(), "read standard input");
        }
        if (got == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace platform
