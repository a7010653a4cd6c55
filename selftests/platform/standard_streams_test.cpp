/*
 * Checks that platform::write_all delivers a large payload through a pipe and reports an error
 * once the pipe has no reader. The fixture puts a pipe's write end in place of descriptor 2, and a
 * test reads or closes the other end. Each test puts the real descriptor back before it checks the
 * outcome.
 */
#include "platform/standard_streams.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
TEST(RedirectedStderr, WriteAllToAPipe) {
    GTEST_SKIP() << "redirects this process's descriptor 2 with pipe and dup2; on Windows the "
                    "ChildProcess tests see write_all from the child's side";
}
#else

// Points this process's standard error at a pipe for one test.
class RedirectedStderr : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::pipe(pipe_), 0);
        saved_ = ::dup(STDERR_FILENO);
        ASSERT_GE(saved_, 0);
        // Once pipe_[1] is closed below, descriptor 2 is the only write end here, so restoring it
        // is what gives the reader its end of file.
        ASSERT_EQ(::dup2(pipe_[1], STDERR_FILENO), STDERR_FILENO);
        ::close(pipe_[1]);
    }
    void TearDown() override {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        if (pipe_[0] >= 0) ::close(pipe_[0]);
    }
    // Ends the redirection so that the reader sees end of file.
    void restore_stderr() { ::dup2(saved_, STDERR_FILENO); }
    void close_reader() {
        ::close(pipe_[0]);
        // Keeps TearDown from closing the same number twice.
        pipe_[0] = -1;
    }
    int reader() const { return pipe_[0]; }

  private:
    int pipe_[2] = {-1, -1};
    int saved_ = -1;
};

TEST_F(RedirectedStderr, WriteAllDeliversEveryByte) {
    // More than a pipe holds, so the writer has to wait for the reader.
    std::string payload(1 << 20, '\0');
    // 7 is odd, so the low byte runs through all 256 values before repeating at index 256 (1792 =
    // 7 * 256).
    for (std::size_t index = 0; index < payload.size(); ++index) payload[index] = static_cast<char>(index * 7);

    std::string received;
    std::thread drain([&] {
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(reader(), buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<std::size_t>(got));
    });
    const std::error_code error = platform::write_all(platform::StdStream::err, payload);
    // Must come before the join: while descriptor 2 is still the pipe, the thread's read never
    // returns 0.
    restore_stderr();
    EXPECT_EQ(error, std::error_code());
    drain.join();

    EXPECT_EQ(received, payload);
}

TEST_F(RedirectedStderr, WritingToAClosedPipeFailsInsteadOfEndingTheProcess) {
    // Writing without a reader raises SIGPIPE, which by default ends the process.
    close_reader();
    const std::error_code failure = platform::write_all(platform::StdStream::err, "lost");
    restore_stderr();
    EXPECT_EQ(failure, std::errc::broken_pipe);
}
#endif

}  // namespace
