// Backtraces read from the program's own debug information: names (anonymous
// namespaces, inlined functions), source lines, where they start and end.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/backtrace.hpp"

namespace {

struct Frame {
    std::string function;
    std::string location;
    // False for the callers of an inlined function within the same frame,
    // which are shown without a number.
    bool numbered = true;
};

// Reads "   N: function\n             at location\n" entries.
std::vector<Frame> frames_of(const std::string& trace) {
    std::vector<Frame> frames;
    std::istringstream in(trace);
    for (std::string head, at; std::getline(in, head) && std::getline(in, at);) {
        const std::string prefix = "             at ";
        const std::size_t text_at = head.find_first_not_of(' ');
        const std::size_t digits_end = head.find_first_not_of("0123456789", text_at);
        if (text_at == std::string::npos || at.rfind(prefix, 0) != 0) {
            ADD_FAILURE() << "not a frame:\n" << head << '\n' << at;
            break;
        }
        const bool numbered = digits_end > text_at && head.compare(digits_end, 2, ": ") == 0;
        frames.push_back({head.substr(numbered ? digits_end + 2 : text_at), at.substr(prefix.size()), numbered});
    }
    return frames;
}

// Windows frames name a module and an offset, with no function or line:
// the windows_checks/backtrace test checks their form against the program's
// debug information (selftests/windows).
#ifdef _WIN32
#define SKIP_ON_WINDOWS() GTEST_SKIP() << "Windows frames are module and offset, checked by windows_checks/backtrace"
#else
#define SKIP_ON_WINDOWS() static_cast<void>(0)
#endif

// Locations are absolute paths; __FILE__ is relative to the project root.
bool is_here(const std::string& location, int line) {
    return location.ends_with("/" + std::string(__FILE__) + ":" + std::to_string(line));
}

struct Probe {
    std::string trace;
    int capture_line = 0;  // where the inlined function asks for it
    int call_line = 0;     // where the outer function calls that one
};

// Stands for the reporting code: the trace starts at its caller.
[[gnu::noinline]] std::string capture_from_caller() {
    std::string trace = platform::capture_backtrace(__builtin_return_address(0));
    __asm__ __volatile__("" ::: "memory");  // keeps the call from becoming a tail call
    return trace;
}

[[gnu::always_inline]] inline Probe inlined_probe() {
    Probe probe;
    probe.capture_line = __LINE__ + 1;
    probe.trace = capture_from_caller();
    return probe;
}

[[gnu::noinline]] Probe outer_probe() {
    const int call_line = __LINE__ + 1;
    Probe probe = inlined_probe();
    probe.call_line = call_line;
    return probe;
}

[[gnu::noinline]] std::string recurse(int depth) {
    std::string trace = depth == 0 ? capture_from_caller() : recurse(depth - 1);
    __asm__ __volatile__("" ::: "memory");  // keeps the call from becoming a tail call
    return trace;
}

TEST(Backtrace, NamesInlinedAndAnonymousFunctionsWithTheirLines) {
    SKIP_ON_WINDOWS();
    const int test_line = __LINE__ + 1;
    const Probe probe = outer_probe();
    const std::vector<Frame> frames = frames_of(probe.trace);
    ASSERT_GE(frames.size(), 3u) << probe.trace;

    // Internal linkage: no linkage name to show the parameters from.
    EXPECT_EQ(frames[0].function, "(anonymous namespace)::inlined_probe") << probe.trace;
    EXPECT_TRUE(is_here(frames[0].location, probe.capture_line)) << probe.trace;
    EXPECT_TRUE(frames[0].numbered) << probe.trace;
    EXPECT_EQ(frames[1].function, "(anonymous namespace)::outer_probe()") << probe.trace;
    EXPECT_TRUE(is_here(frames[1].location, probe.call_line)) << probe.trace;
    EXPECT_FALSE(frames[1].numbered) << probe.trace;
    EXPECT_EQ(frames[2].function,
              "(anonymous namespace)::Backtrace_NamesInlinedAndAnonymousFunctionsWithTheirLines_Test::TestBody()")
        << probe.trace;
    EXPECT_TRUE(is_here(frames[2].location, test_line)) << probe.trace;
    EXPECT_TRUE(frames[2].numbered) << probe.trace;

    // The first frame is the caller of the code that asked; it is numbered 0.
    EXPECT_EQ(probe.trace.find("capture_from_caller"), std::string::npos) << probe.trace;
    EXPECT_EQ(probe.trace.rfind("   0: ", 0), 0u) << probe.trace;
}

TEST(Backtrace, EndsAtTheThreadsEntry) {
    SKIP_ON_WINDOWS();
    // The main thread ends at main, before the C library's start code.
    const std::vector<Frame> main_frames = frames_of(recurse(0));
    ASSERT_FALSE(main_frames.empty());
    EXPECT_EQ(main_frames.back().function, "main");

    // Another thread ends in the code std::thread runs, before the system's
    // thread start.
    std::string trace;
    std::thread([&] { trace = recurse(0); }).join();
    const std::vector<Frame> thread_frames = frames_of(trace);
    ASSERT_FALSE(thread_frames.empty());
    EXPECT_NE(thread_frames.back().function.find("std::thread::_State_impl"), std::string::npos) << trace;
    for (const char* outside : {"start_thread", "clone", "__libc_start", "_start"}) {
        EXPECT_EQ(trace.find(outside), std::string::npos) << outside << " in\n" << trace;
    }
}

TEST(Backtrace, ShowsAtMostTheCap) {
    SKIP_ON_WINDOWS();
    const std::string trace = recurse(static_cast<int>(platform::max_backtrace_frames) * 2);
    std::size_t numbered = 0;
    for (const Frame& frame : frames_of(trace)) numbered += frame.numbered ? 1 : 0;
    EXPECT_EQ(numbered, platform::max_backtrace_frames);
    EXPECT_NE(trace.find("recurse(int)"), std::string::npos) << trace;
}

}  // namespace
