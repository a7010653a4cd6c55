// A message handed to vorn is shown at least once and never lost: not when
// the hook's output cannot be written, not when the spool cannot be read, and
// not when deliveries and hook-checks run at the same time.
#include "selftests/vorn/tool_sandbox.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/file_lock.hpp"
#include "sqlite/database.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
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

class UnwritableOutputTest : public DeliveryGuaranteeTest, public ::testing::WithParamInterface<UnwritableOutput> {};

TEST_P(UnwritableOutputTest, LeavesTheMessagePendingForTheNextHookCheck) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a POSIX shell and /dev/full";
#else
    ASSERT_EQ(sandbox.deliver("agent-a", "bob", "keep me").exit_code, 0);
    std::vector<std::string> args(GetParam().wrapper.begin() + 1, GetParam().wrapper.end());
    args.push_back(tool_path().string());

    const ToolRun failed =
        sandbox.run_program(GetParam().wrapper.front(), args, R"({"session_id":"session-a"})", "session-a");

    expect_reported_failure(failed, GetParam().expected_error);
    expect_still_pending_and_shown_next_time();
#endif
}

INSTANTIATE_TEST_SUITE_P(
    HookCheck, UnwritableOutputTest,
    ::testing::Values(UnwritableOutput{"FullDisk",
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
        sqlite::Database holder = sqlite::Database::open((perch / "spool.db").string(), SQLITE_OPEN_READWRITE);
        holder.execute("BEGIN EXCLUSIVE");

        // Waits out vorn's busy timeout, then gives up on the spool.
        const ToolRun failed = sandbox.hook_check("session-a");

        expect_reported_failure(failed, "database is locked");
        holder.execute("ROLLBACK");
    }
    expect_still_pending_and_shown_next_time();
}

// Not knowing whether the spool exists is no missing spool: the sentinel
// that hook-check took down first goes back up, and the reason is named.
TEST_F(DeliveryGuaranteeTest, SpoolThatCannotBeLookedAtKeepsTheSentinel) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a symbolic link made without privileges";
#else
    write_file(perch / ".has-messages", "");
    // A link to itself: looking through it fails (ELOOP), never "not found".
    std::filesystem::create_symlink("spool.db", perch / "spool.db");

    const ToolRun failed = sandbox.hook_check("session-a");

    expect_reported_failure(failed, "spool.db: " + std::string(std::strerror(ELOOP)));
    EXPECT_TRUE(path_exists(perch / ".has-messages")) << "the sentinel is set again";
#endif
}

// Many processes deliver while several hook-check loops run: every deliver
// is taken, and every message comes out exactly once. The loops end by the
// messages, not by a clock: one last hook-check after every deliver has
// returned must find the rest. A hook-check may give up on a busy spool (it
// must not keep the agent host waiting); it says so and leaves the messages
// for the next one.
TEST_F(DeliveryGuaranteeTest, ConcurrentDeliversAndChecksShowEachMessageOnce) {
    constexpr int senders = 30;
    constexpr int per_sender = 10;
    constexpr int checkers = 5;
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
    std::vector<std::vector<ToolRun>> checks(checkers + 1);
    for (int checker = 0; checker < checkers; ++checker) {
        threads.emplace_back([&, checker] {
            while (finished_senders.load() < senders) checks[checker].push_back(sandbox.hook_check("session-a"));
        });
    }
    for (std::thread& thread : threads) thread.join();
    checks[checkers].push_back(sandbox.hook_check("session-a"));

    for (const auto& sender_failures : failures) EXPECT_EQ(sender_failures, std::vector<std::string>{});
    std::map<std::string, int> shown;
    for (const auto& runs : checks) {
        for (const ToolRun& check : runs) {
            EXPECT_EQ(check.exit_code, 0);
            if (!check.err.empty()) {
                EXPECT_NE(check.err.find("database is locked"), std::string::npos) << check.err;
            }
            for (const std::string& body : shown_bodies(check)) ++shown[body];
        }
    }
    EXPECT_TRUE(checks[checkers].back().err.empty()) << checks[checkers].back().err;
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

// Claims as a hook-check leaves them in the spool while it writes: a row in
// `claims` naming its owner, and the owner's lock file in the claim
// directory.
class ClaimTest : public DeliveryGuaranteeTest {
  protected:
    void claim_first_message(const std::string& owner) {
        sqlite::Database spool = sqlite::Database::open((perch / "spool.db").string(), SQLITE_OPEN_READWRITE);
        spool.execute(
            "CREATE TABLE IF NOT EXISTS claims (message_id INTEGER PRIMARY KEY, owner TEXT NOT NULL);"
            "INSERT INTO claims VALUES (1, '" +
            owner + "')");
    }
    platform::FileLock hold_lock(const std::string& owner) {
        std::filesystem::create_directories(perch / ".spool-claims");
        platform::FileLock::Outcome outcome{};
        std::error_code error;
        platform::FileLock lock = platform::FileLock::try_lock(perch / ".spool-claims" / owner, true, outcome, error);
        EXPECT_FALSE(error) << error.message();
        EXPECT_EQ(outcome, platform::FileLock::Outcome::locked);
        return lock;
    }
};

// A message claimed by a live hook-check is not shown by another; once the
// owner is gone (its lock dropped, or its file gone) it is shown.
TEST_F(ClaimTest, ALiveClaimHidesTheMessageAndADeadOneGivesItBack) {
    ASSERT_EQ(sandbox.deliver("agent-a", "bob", "keep me").exit_code, 0);
    ASSERT_EQ(sandbox.deliver("agent-a", "bob", "free").exit_code, 0);
    claim_first_message("42-a11ce");
    {
        const platform::FileLock live = hold_lock("42-a11ce");

        const ToolRun check = sandbox.hook_check("session-a");

        ASSERT_EQ(check.exit_code, 0) << check.err;
        EXPECT_EQ(shown_bodies(check), std::vector<std::string>{"free"}) << check.err;
        EXPECT_EQ(read_spool(perch / "spool.db").at(0).delivered, 0);
    }
    // The lock is dropped as a dying process's would be; its file stays.
    expect_still_pending_and_shown_next_time();
    EXPECT_FALSE(path_exists(perch / ".spool-claims" / "42-a11ce"));
}

TEST_F(ClaimTest, AClaimWhoseOwnerLeftNoLockFileIsGivenBack) {
    ASSERT_EQ(sandbox.deliver("agent-a", "bob", "keep me").exit_code, 0);
    claim_first_message("7-dead");
    expect_still_pending_and_shown_next_time();
}

#ifndef _WIN32
// The reader of one hook-check takes its time: the spool stays free
// meanwhile, so a deliver is taken at once and another hook-check shows the
// new message but not the one being written.
TEST_F(ClaimTest, ASlowReaderBlocksNeitherDeliverNorOtherHookChecks) {
    const std::string big(200 * 1024, 'b');
    ASSERT_EQ(sandbox.deliver("agent-a", "bob", big).exit_code, 0);
    const std::filesystem::path go = sandbox.home() / "go";
    ToolRun slow;
    std::thread slow_check([&] {
        // Reads nothing until `go` exists; the output fills the pipe first.
        slow = sandbox.run_program("/usr/bin/perl",
                                   {"-e",
                                    "open(my $out, '-|', $ARGV[1], 'hook-check') or die; "
                                    "select(undef, undef, undef, 0.01) until -e $ARGV[0]; "
                                    "local $/; print <$out>; close $out; exit($? >> 8)",
                                    go.string(), tool_path().string()},
                                   R"({"session_id":"session-a"})", "session-a");
    });
    // Bounded by the event: the claim appears once the slow run has the message.
    bool claimed = false;
    for (int poll = 0; poll < 6000 && !claimed; ++poll) {
        claimed = path_exists(perch / ".spool-claims") && !std::filesystem::is_empty(perch / ".spool-claims") &&
                  read_spool(perch / "spool.db").size() == 1;
        if (!claimed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    const ToolRun delivered = sandbox.deliver("agent-a", "carol", "small");
    const ToolRun other = sandbox.hook_check("session-a");
    write_file(go, "");
    slow_check.join();

    ASSERT_TRUE(claimed);
    EXPECT_EQ(delivered.exit_code, 0) << delivered.err;
    EXPECT_EQ(shown_bodies(other), std::vector<std::string>{"small"}) << other.err;
    EXPECT_EQ(slow.exit_code, 0) << slow.err;
    EXPECT_EQ(shown_bodies(slow), std::vector<std::string>{big});
    for (const StoredMessage& row : read_spool(perch / "spool.db")) EXPECT_EQ(row.delivered, 1);
}
#endif

}  // namespace
}  // namespace vorn_test
