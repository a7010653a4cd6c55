// A message handed to vorn is shown at least once and never lost: not when
// the hook's output cannot be written, not when the spool cannot be read, and
// not when deliveries and hook-checks run at the same time.
#include "selftests/vorn/tool_sandbox.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/file_lock.hpp"
#include "sqlite/database.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vorn_test {
namespace {

// The bodies shown by one hook-check, in the order shown.
std::vector<std::string> shown_bodies(const ProgramRun& run) {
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
    static void expect_reported_failure(const ProgramRun& failed, const std::string& problem) {
        EXPECT_EQ(failed.exit_code, 0);
        EXPECT_EQ(failed.out, "");
        EXPECT_EQ(failed.err.rfind("vorn: ", 0), 0u) << failed.err;
        EXPECT_NE(failed.err.find(problem), std::string::npos) << failed.err;
    }

    void expect_still_pending_and_shown_next_time() {
        EXPECT_TRUE(path_exists(perch / ".has-messages")) << "the sentinel stays or is set again";
        ASSERT_EQ(read_spool(perch / "spool.db").at(0).delivered, 0);

        const ProgramRun next = sandbox.hook_check("session-a");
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

    const ProgramRun failed =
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
        const ProgramRun failed = sandbox.hook_check("session-a");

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

    const ProgramRun failed = sandbox.hook_check("session-a");

    expect_reported_failure(failed, "spool.db: " + std::string(std::strerror(ELOOP)));
    EXPECT_TRUE(path_exists(perch / ".has-messages")) << "the sentinel is set again";
#endif
}

// The entries of a perch's claim directory.
std::set<std::string> claim_entries(const std::filesystem::path& perch) {
    std::set<std::string> names;
    if (!path_exists(perch / ".spool-claims")) return names;
    for (const auto& entry : std::filesystem::directory_iterator(perch / ".spool-claims")) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

struct StressRun {
    const char* label;
    // Every how many hook-checks one is killed at a random moment; 0: none.
    int kill_every = 0;
};

void PrintTo(const StressRun& param, std::ostream* os) { *os << param.label; }

class StressTest : public DeliveryGuaranteeTest, public ::testing::WithParamInterface<StressRun> {};

// Many processes deliver while several hook-check loops run: every deliver
// is taken, and every message comes out exactly once; when hook-checks are
// killed at random moments, at least once (a run killed after writing and
// before marking shows its messages again). The loops end by the messages,
// not by a clock: one last hook-check after every deliver has returned must
// find the rest, and leaves no lock file of a run behind. A hook-check may
// give up on a busy spool (it must not keep the agent host waiting); it says
// so and leaves the messages for the next one.
TEST_P(StressTest, ConcurrentDeliversAndChecksShowEveryMessage) {
    constexpr int senders = 30;
    constexpr int per_sender = 10;
    constexpr int checkers = 5;
    const int kill_every = GetParam().kill_every;
    std::atomic<int> finished_senders{0};
    std::vector<std::vector<std::string>> failures(senders);
    std::vector<std::thread> threads;
    for (int sender = 0; sender < senders; ++sender) {
        threads.emplace_back([&, sender] {
            for (int index = 0; index < per_sender; ++index) {
                const std::string body = "m-" + std::to_string(sender) + "-" + std::to_string(index);
                const ProgramRun run = sandbox.deliver("agent-a", "sender-" + std::to_string(sender), body);
                if (run.exit_code != 0) failures[sender].push_back(body + ": " + run.err);
            }
            ++finished_senders;
        });
    }
    std::vector<std::vector<EndedRun>> checks(checkers + 1);
    std::atomic<int> killed{0};
    for (int checker = 0; checker < checkers; ++checker) {
        threads.emplace_back([&, checker] {
            std::mt19937 random(static_cast<unsigned>(checker) + 1);
            // Spans a hook-check's whole life: killed before its lock file,
            // while claiming, while writing and after marking.
            std::uniform_int_distribution<int> kill_after_ms(0, 40);
            for (int run = 1; finished_senders.load() < senders; ++run) {
                platform::ChildProcess child = sandbox.start_hook_check("session-a");
                std::optional<platform::Deadline> kill_at;
                if (kill_every > 0 && run % kill_every == 0) {
                    kill_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(kill_after_ms(random));
                }
                checks[checker].push_back(finish_or_kill(child, kill_at));
                if (checks[checker].back().killed) ++killed;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    checks[checkers].push_back({sandbox.hook_check("session-a"), false});

    for (const auto& sender_failures : failures) EXPECT_EQ(sender_failures, std::vector<std::string>{});
    if (kill_every > 0) {
        EXPECT_GT(killed.load(), 0) << "no hook-check was killed";
    }
    std::map<std::string, int> shown;
    for (const auto& runs : checks) {
        for (const EndedRun& check : runs) {
            if (check.killed) {
                // What a killed run wrote whole was shown; a torn write was not.
                try {
                    for (const std::string& body : shown_bodies(check.run)) ++shown[body];
                } catch (const std::exception&) {
                }
                continue;
            }
            EXPECT_EQ(check.run.exit_code, 0);
            if (!check.run.err.empty()) {
                EXPECT_NE(check.run.err.find("database is locked"), std::string::npos) << check.run.err;
            }
            for (const std::string& body : shown_bodies(check.run)) ++shown[body];
        }
    }
    EXPECT_TRUE(checks[checkers].back().run.err.empty()) << checks[checkers].back().run.err;
    int missing = 0;
    for (int sender = 0; sender < senders; ++sender) {
        for (int index = 0; index < per_sender; ++index) {
            const std::string body = "m-" + std::to_string(sender) + "-" + std::to_string(index);
            const auto found = shown.find(body);
            if (found == shown.end()) {
                ++missing;
                continue;
            }
            if (kill_every == 0) {
                EXPECT_EQ(found->second, 1) << body << " shown more than once";
            }
        }
    }
    EXPECT_EQ(missing, 0) << "messages never shown";
    EXPECT_EQ(shown.size(), static_cast<std::size_t>(senders * per_sender));
    for (const StoredMessage& row : read_spool(perch / "spool.db")) EXPECT_EQ(row.delivered, 1) << row.body;
    EXPECT_FALSE(path_exists(perch / ".has-messages"));
    EXPECT_EQ(claim_entries(perch), std::set<std::string>{}) << "lock files of ended runs are left behind";
}

INSTANTIATE_TEST_SUITE_P(HookChecks, StressTest,
                         ::testing::Values(StressRun{"RunToTheirEnd", 0}, StressRun{"SomeKilled", 3}),
                         [](const auto& info) { return std::string(info.param.label); });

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

        const ProgramRun check = sandbox.hook_check("session-a");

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

// An entry in the claim directory that is no lock file cannot show its
// owner alive: the claimed message is shown by the next hook-check, which
// names the entry once.
struct DamagedClaimEntry {
    const char* label;
    // Makes the entry; the fixture may hold locks meanwhile.
    std::function<void(class DamagedClaimTest&, const std::filesystem::path&)> make;
    // Why the row cannot run on Windows; nullptr when it runs everywhere.
    const char* posix_only = nullptr;
};

void PrintTo(const DamagedClaimEntry& param, std::ostream* os) { *os << param.label; }

class DamagedClaimTest : public ClaimTest, public ::testing::WithParamInterface<DamagedClaimEntry> {
  public:
    using ClaimTest::hold_lock;
    std::vector<platform::FileLock> held;
};

TEST_P(DamagedClaimTest, GivesTheMessageBackAndNamesTheEntryOnce) {
#ifdef _WIN32
    if (GetParam().posix_only) GTEST_SKIP() << GetParam().posix_only;
#endif
    const std::string owner = "42-da3a9ed";
    ASSERT_EQ(sandbox.deliver("agent-a", "bob", "keep me").exit_code, 0);
    claim_first_message(owner);
    std::filesystem::create_directories(perch / ".spool-claims");
    GetParam().make(*this, perch / ".spool-claims" / owner);

    const ProgramRun check = sandbox.hook_check("session-a");

    ASSERT_EQ(check.exit_code, 0) << check.err;
    EXPECT_EQ(shown_bodies(check), std::vector<std::string>{"keep me"}) << check.err;
    EXPECT_EQ(read_spool(perch / "spool.db").at(0).delivered, 1);
    EXPECT_EQ(std::count(check.err.begin(), check.err.end(), '\n'), 1) << check.err;
    EXPECT_EQ(check.err.rfind("vorn: ", 0), 0u) << check.err;
    EXPECT_NE(check.err.find(".spool-claims"), std::string::npos) << check.err;
    EXPECT_NE(check.err.find(owner), std::string::npos) << check.err;

    const ProgramRun again = sandbox.hook_check("session-a");
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err, "") << "the entry is named once, when its claims go";
}

void make_fifo(DamagedClaimTest&, [[maybe_unused]] const std::filesystem::path& entry) {
#ifndef _WIN32
    ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0) << std::strerror(errno);
#endif
}

constexpr const char* no_links_on_windows = "symbolic links need a privilege Windows users normally lack";

INSTANTIATE_TEST_SUITE_P(
    Entries, DamagedClaimTest,
    ::testing::Values(DamagedClaimEntry{"Directory",
                                        [](DamagedClaimTest&, const std::filesystem::path& entry) {
                                            std::filesystem::create_directory(entry);
                                        }},
                      DamagedClaimEntry{"Fifo", make_fifo, "Windows has no FIFOs in the file system"},
                      // Followed, the link would lead to a lock that a live process holds.
                      DamagedClaimEntry{"LinkToALiveLock",
                                        [](DamagedClaimTest& test, const std::filesystem::path& entry) {
                                            test.held.push_back(test.hold_lock("43-a11ce"));
                                            std::filesystem::create_symlink("43-a11ce", entry);
                                        },
                                        no_links_on_windows},
                      DamagedClaimEntry{"DanglingLink",
                                        [](DamagedClaimTest&, const std::filesystem::path& entry) {
                                            std::filesystem::create_symlink("gone", entry);
                                        },
                                        no_links_on_windows}),
    [](const auto& info) { return std::string(info.param.label); });

// A hook-check removes the lock file of every run that ended, claims or not,
// and nothing else: not the file of a live run, not an entry no run made.
TEST_F(ClaimTest, LockFilesOfEndedRunsAreRemoved) {
    ASSERT_EQ(sandbox.deliver("agent-a", "bob", "keep me").exit_code, 0);
    const platform::FileLock live = hold_lock("43-a11ce");
    for (const char* ended : {"1-0dd", "2-be7a", "3-c0de"}) write_file(perch / ".spool-claims" / ended, "");
    write_file(perch / ".spool-claims" / "notes.txt", "");
    std::filesystem::create_directory(perch / ".spool-claims" / "4-d1r");

    const ProgramRun check = sandbox.hook_check("session-a");

    ASSERT_EQ(check.exit_code, 0) << check.err;
    EXPECT_EQ(shown_bodies(check), std::vector<std::string>{"keep me"});
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(claim_entries(perch), (std::set<std::string>{"4-d1r", "43-a11ce", "notes.txt"}));
}

// Hook-checks killed while they wait for the spool, before any claim, leave
// their lock files; the next hook-check removes them.
TEST_F(ClaimTest, RunsKilledBeforeTheirClaimLeaveNoLockFiles) {
    constexpr std::size_t runs = 3;
    ASSERT_EQ(sandbox.deliver("agent-a", "bob", "keep me").exit_code, 0);
    std::size_t waiting = 0;
    {
        sqlite::Database holder = sqlite::Database::open((perch / "spool.db").string(), SQLITE_OPEN_READWRITE);
        holder.execute("BEGIN EXCLUSIVE");
        std::vector<platform::ChildProcess> checks;
        for (std::size_t run = 0; run < runs; ++run) checks.push_back(sandbox.start_hook_check("session-a"));
        // Bounded by the event: each run makes its lock file, then waits for
        // the spool (up to its busy timeout).
        for (int poll = 0; poll < 450 && waiting < runs; ++poll) {
            waiting = claim_entries(perch).size();
            if (waiting < runs) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (platform::ChildProcess& check : checks) {
            EXPECT_TRUE(finish_or_kill(check, std::chrono::steady_clock::now()).killed);
        }
        holder.execute("ROLLBACK");
    }
    ASSERT_EQ(waiting, runs) << "the runs did not all make their lock files in time";
    EXPECT_EQ(claim_entries(perch).size(), runs);

    const ProgramRun check = sandbox.hook_check("session-a");

    ASSERT_EQ(check.exit_code, 0) << check.err;
    EXPECT_EQ(shown_bodies(check), std::vector<std::string>{"keep me"});
    EXPECT_EQ(claim_entries(perch), std::set<std::string>{});
}

#ifndef _WIN32
// The reader of one hook-check takes its time: the spool stays free
// meanwhile, so a deliver is taken at once and another hook-check shows the
// new message but not the one being written.
TEST_F(ClaimTest, ASlowReaderBlocksNeitherDeliverNorOtherHookChecks) {
    const std::string big(200 * 1024, 'b');
    ASSERT_EQ(sandbox.deliver("agent-a", "bob", big).exit_code, 0);
    const std::filesystem::path go = sandbox.home() / "go";
    ProgramRun slow;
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

    const ProgramRun delivered = sandbox.deliver("agent-a", "carol", "small");
    const ProgramRun other = sandbox.hook_check("session-a");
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
