/*
 * Closes descriptors and writes whole buffers to them; a closed descriptor variable reads -1, so
 * closing it again does nothing.
 */
#include "platform/posix/descriptors.hpp"

#include <unistd.h>

#include "platform/posix/errors.hpp"

namespace platform::posix {

void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);  // the descriptor is gone even when close reports EINTR
        fd = -1;
    }
}

void write_fully(int fd, std::string_view bytes, const char* what) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw_last_errno(what);
        }
        // A short write leaves the rest: of 10 bytes with 4 written, 6 go round again.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace platform::posix
