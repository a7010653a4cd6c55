/*
 * Implements opening, reading, writing, replacing and touching files on POSIX descriptors, with
 * failed calls reported as std::error_code in the system category. An open File keeps its
 * descriptor in handle_, which the member functions narrow back to int and close() resets. The
 * predicates at the end sort such codes, so callers need not know errno values.
 */
#include "platform/file.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/errors.hpp"

namespace platform {

namespace {

using posix::last_error;

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

File File::open(const std::filesystem::path& path, Access access, std::error_code& error) {
    // O_NONBLOCK keeps the open itself from waiting for a FIFO's writer or a
    // device; for a regular file it changes nothing.
    int flags = O_CLOEXEC | O_WRONLY | O_CREAT | O_TRUNC;
    if (access == Access::read) flags = O_CLOEXEC | O_RDONLY | O_NONBLOCK;
    // O_EXCL makes an existing path fail with EEXIST, which is_exists_error recognises, so two
    // creators cannot both succeed.
    if (access == Access::create_new) flags = O_CLOEXEC | O_WRONLY | O_CREAT | O_EXCL;
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = last_error();
        return File();
    }
    File file(fd);
    if (access == Access::read) {
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
            error = last_error();
            return File();
        }
        if (!S_ISREG(status.st_mode)) {
            // ENXIO is what open itself answers for a socket.
            error = {S_ISDIR(status.st_mode) ? EISDIR : ENXIO, std::system_category()};
            return File();
        }
    }
    error.clear();
    return file;
}

std::error_code File::write_all(std::string_view bytes) {
    if (!is_open()) return {EBADF, std::system_category()};
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_of(handle_), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        // write may take fewer bytes than offered: if it takes 4 of 10, the next round offers the
        // other 6.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Appends, so what bytes already holds counts towards limit. Passing the limit is still a success,
// told only by the size: with an empty string, a limit of 100 and a 150-byte file, one read can
// leave all 150 bytes. At exactly 100 it reads on to learn whether more follows.
std::error_code File::read_to_end(std::string& bytes, std::size_t limit) {
    if (!is_open()) return {EBADF, std::system_category()};
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd_of(handle_), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (got == 0) return {};
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > limit) return {};
    }
}

std::error_code File::close() {
    if (!is_open()) return {};
    const int fd = fd_of(handle_);
    // Reset before the call, so that a second close() cannot hit a descriptor number reused since.
    handle_ = no_handle;
    // The descriptor is gone even when close reports EINTR.
    if (::close(fd) != 0 && errno != EINTR) return last_error();
    return {};
}

// An existing target is replaced in one step; across file systems rename fails with EXDEV.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
}

std::error_code remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return last_error();
    return {};
}

// Without O_TRUNC existing contents stay; the null times set access and modification time to now.
std::error_code touch_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return last_error();
    std::error_code error;
    if (::futimens(fd, nullptr) != 0) error = last_error();
    ::close(fd);
    return error;
}

bool is_exists_error(const std::error_code& error) { return error == std::errc::file_exists; }

bool is_not_found_error(const std::error_code& error) {
    return error.category() == std::system_category() && (error.value() == ENOENT || error.value() == ENOTDIR);
}

bool is_not_regular_file_error(const std::error_code& error) {
    return error.category() == std::system_category() && (error.value() == EISDIR || error.value() == ENXIO);
}

}  // namespace platform
