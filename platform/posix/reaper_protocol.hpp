// How the runner and its reaper (platform/posix/reaper) talk. Internal to
// platform/ on Linux.
//
// A reaper runs one program with its descriptors set so:
//   0, 1, 2  the program's standard streams
//   3        the report: what the reaper tells the runner, one fixed-size
//            record per write: first `started`, then once the run is over
//            every `leftover` in order of process id and last `exited`.
//            Its end of file tells that the run is over, with everything
//            the program started ended.
//   4        the control: the runner writes a RunRequest header and its
//            strings, then keeps it open; a byte after them, or its end of
//            file (the runner closed it or died), asks the reaper to stop.
// The runner keeps one reaper server (`hook_chain_reaper --serve`, the
// socket on descriptor 3), which forks a reaper for each run and hands it
// those five descriptors, received together in one message with a sixth:
// the runner's working directory, where the program starts.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/socket.h>

namespace platform::posix {

enum class ReaperRecordKind : std::int32_t {
    started = 1,   // value: 0, or the error number of starting the program
    leftover = 2,  // a process still running after the grace, now ended
    exited = 3,    // value: the program's wait status
};

struct ReaperRecord {
    ReaperRecordKind kind;
    std::int32_t value;
    std::int64_t process_id;   // started: the program's; leftover: the leftover's
    std::int32_t held_output;  // 1 when the leftover held the program's stdout or stderr
    char name[20];             // the leftover's program name, NUL-terminated
};
static_assert(sizeof(ReaperRecord) == 40, "written and read as raw bytes");

// What comes first on the control descriptor: then `bytes` bytes that hold
// `argument_count` NUL-terminated arguments (the program's path first),
// followed by `environment_count` NUL-terminated "NAME=value" entries.
struct RunRequest {
    std::uint32_t magic;
    std::uint32_t argument_count;
    std::uint32_t environment_count;
    std::uint32_t bytes;
};
static_assert(sizeof(RunRequest) == 16, "written and read as raw bytes");

constexpr std::uint32_t run_request_magic = 0x72756e31;  // "run1"
// More than any command line the system would take.
constexpr std::uint32_t run_request_max_bytes = 64u << 20;

constexpr int reaper_report_fd = 3;
constexpr int reaper_control_fd = 4;
// The server's socket, and how many descriptors each of its messages
// carries: the five above, in their order, then the working directory.
constexpr int reaper_server_fd = 3;
constexpr int reaper_run_descriptor_count = 6;
constexpr int reaper_directory_index = 5;

// Hands a server the descriptors of one run on its `socket`, in one
// message; 0, or the error of sending. The caller's own copies stay open.
inline int send_run_descriptors(int socket, const int (&fds)[reaper_run_descriptor_count]) {
    char byte = 'r';
    iovec vector{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof fds);
    std::memcpy(CMSG_DATA(header), fds, sizeof fds);
    for (;;) {
        if (::sendmsg(socket, &message, MSG_NOSIGNAL) == 1) return 0;
        if (errno != EINTR) return errno;
    }
}

}  // namespace platform::posix
