// What the reaper (platform/posix/reaper) tells the process that started it,
// on its descriptor 3, one fixed-size record per write: first `started`, then
// once the run is over every `leftover` in order of process id and last
// `exited`. Internal to platform/ on Linux.
#pragma once

#include <cstdint>

namespace platform::posix {

enum class ReaperRecordKind : std::int32_t {
    started = 1,   // value: 0, or the error number of starting the program
    leftover = 2,  // a process still running after the grace, now ended
    exited = 3,    // value: the program's wait status
};

struct ReaperRecord {
    ReaperRecordKind kind;
    std::int32_t value;
    std::int64_t process_id;
    std::int32_t held_output;  // 1 when the leftover held the program's stdout or stderr
    char name[20];             // the leftover's program name, NUL-terminated
};
static_assert(sizeof(ReaperRecord) == 40, "written and read as raw bytes");

// The descriptor on which the reaper writes its records.
constexpr int reaper_report_fd = 3;

}  // namespace platform::posix
