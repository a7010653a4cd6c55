// A message handed to vorn is shown at least once and never lost: not when
// the hook's output cannot be written, not when the spool cannot be read, and
// not when deliveries and hook-checks run at the same time.
#include "selftests/vorn/tool_sandbox.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vorn_test {
namespace {

// The bodies shown by one hook-check, in the order shown.
std::vector<std::string> shown_bodies(const ToolRun& run) {
    std::vector<std::string> bodies;
    if (run.out.empty()) return bodies;
    const std::string context = additional_context(run.out);
    std::size_t at = 0;
    while ((at = context.find("<message from=", at)) != std::string::npos) {
        const std::size_t start = context.find('>', at) + 1;
        const std::size_t end = context.find("</message>", start);
        bodies.push_back(context.substr(start, end - start));
        at = end;
    }
    return bodies;
}

class DeliveryGuaranteeTest : public ::testing::Test {
  protected:
    // A hook never fails the agent host: status 0, the problem named on
    // standard error, nothing on standard output.
    static void expect_reported_failure(const ToolRun& failed, const std::string& problem) {
        EXPECT_EQ(failed.exit_code, 0);
        EXPECT_EQ(failed.out, "");
        EXPECT_EQ(failed.err.rfind("vorn: ", 0), 0u) << failed.err;
        EXPECT_NE(failed.err.find(problem), std::string::npos) << failed.err;
    }

    void expect_still_pending_and_shown_next_time() {
        EXPECT_TRUE(path_exists(perch / ".has-messages")) << "the sentinel stays or is set again";
        ASSERT_EQ(read_spool(perch / "spool.db").at(0).delivered, 0);

        const ToolRun next = sandbox.hook_check("session-a");
        ASSERT_EQ(next.exit_code, 0) << next.err;
        EXPECT_EQ(shown_bodies(next), std::vector<std::string>{"keep me"}) << next.out;
        EXPECT_EQ(read_spool(perch / "spool.db").at(0).delivered, 1);
        EXPECT_FALSE(path_exists(perch / ".has-messages"));
    }

    ToolSandbox sandbox;
    const std::filesystem::path perch = sandbox.make_perch("agent-a", "session-a");
};

struct UnwritableOutput {
    const char* label;
    const char* expected_error;
    // A command line that runs vorn (the last argument) with its standard
    // output made unwritable.
    std::vector<std::string> wrapper;
};

void PrintTo(const UnwritableOutput& param, std::ostream* os) { *os << param.label; }

class UnwritableOutputTest : public DeliveryGuaranteeTest,
                             public ::testing::WithParamInterface<UnwritableOutput> {};

TEST_P(UnwritableOutputTest, LeavesTheMessagePendingForTheNextHookCheck) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a POSIX shell and /dev/full";
#else
    ASSERT_EQ(sandbox.deliver("agent-a", "bob", "keep me").exit_code, 0);
    std::vector<std::string> args(GetParam().wrapper.begin() + 1, GetParam().wrapper.end());
    args.push_back(tool_path().string());

    const ToolRun failed = sandbox.run_program(GetParam().wrapper.front(), args,
                                               R"({"session_id":"session-a"})", "session-a");

    expect_reported_failure(failed, GetParam().expected_error);
    expect_still_pending_and_shown_next_time();
#endif
}

INSTANTIATE_TEST_SUITE_P(
    HookCheck, UnwritableOutputTest,
    ::testing::Values(
        UnwritableOutput{"FullDisk",
                         "cannot write standard output",
                         {"/bin/sh", "-c", R"(exec "$0" hook-check >/dev/full)"}},
        // The read end is closed before vorn starts, so its first write meets
        // a pipe without a reader (SIGPIPE is left at its default here).
        UnwritableOutput{"ReaderGone",
                         "cannot write standard output",
                         {"/usr/bin/perl", "-e",
                          "$SIG{PIPE} = 'DEFAULT'; pipe(my $r, my $w) or die; close $r; "
                          "open(STDOUT, '>&', $w) or die; exec($ARGV[0], 'hook-check') or die"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(DeliveryGuaranteeTest, LockedSpoolLeavesSentinelAndMessage) {
    ASSERT_EQ(sandbox.deliver("agent-a", "bob", "keep me").exit_code, 0);
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open((perch / "spool.db").string().c_str(), &raw), SQLITE_OK);
        const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> holder(raw, &sqlite3_close);
        ASSERT_EQ(sqlite3_exec(raw, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

        // Waits out vorn's busy timeout, then gives up on the spool.
        const ToolRun failed = sandbox.hook_check("session-a");

        expect_reported_failure(failed, "database is locked");
        sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    expect_still_pending_and_shown_next_time();
}

// Several processes deliver while hook-checks run one after another: every
// message comes out exactly once. The loop ends by the messages, not by a
// clock: one last hook-check after every deliver has returned must find the
// rest.
TEST_F(DeliveryGuaranteeTest, ConcurrentDeliversAndChecksShowEachMessageOnce) {
    constexpr int senders = 4;
    constexpr int per_sender = 75;
    std::atomic<int> finished_senders{0};
    std::vector<std::vector<std::string>> failures(senders);
    std::vector<std::thread> threads;
    for (int sender = 0; sender < senders; ++sender) {
        threads.emplace_back([&, sender] {
            for (int index = 0; index < per_sender; ++index) {
                const std::string body = "m-" + std::to_string(sender) + "-" + std::to_string(index);
                const ToolRun run = sandbox.deliver("agent-a", "sender-" + std::to_string(sender), body);
                if (run.exit_code != 0) failures[sender].push_back(body + ": " + run.err);
            }
            ++finished_senders;
        });
    }

    std::map<std::string, int> shown;
    std::vector<std::string> check_errors;
    for (bool last = false; !last;) {
        last = finished_senders.load() == senders;
        const ToolRun check = sandbox.hook_check("session-a");
        if (check.exit_code != 0 || !check.err.empty()) check_errors.push_back(check.err);
        for (const std::string& body : shown_bodies(check)) ++shown[body];
    }
    for (std::thread& thread : threads) thread.join();

    for (const auto& sender_failures : failures) EXPECT_EQ(sender_failures, std::vector<std::string>{});
    EXPECT_EQ(check_errors, std::vector<std::string>{});
    int missing = 0;
    for (int sender = 0; sender < senders; ++sender) {
        for (int index = 0; index < per_sender; ++index) {
            const std::string body = "m-" + std::to_string(sender) + "-" + std::to_string(index);
            const auto found = shown.find(body);
            if (found == shown.end()) {
                ++missing;
                continue;
            }
            EXPECT_EQ(found->second, 1) << body << " shown more than once";
        }
    }
    EXPECT_EQ(missing, 0) << "messages never shown";
    EXPECT_EQ(shown.size(), static_cast<std::size_t>(senders * per_sender));
    for (const StoredMessage& row : read_spool(perch / "spool.db")) EXPECT_EQ(row.delivered, 1) << row.body;
    EXPECT_FALSE(path_exists(perch / ".has-messages"));
}

}  // namespace
}  // namespace vorn_test
