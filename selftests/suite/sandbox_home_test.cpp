// The sandbox home: its exact layout, its name, and its removal.
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#ifdef __linux__
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include "platform/directory.hpp"
#include "platform/temp_directory.hpp"
#include "selftests/suite/abort_text.hpp"
#include "selftests/support/file_contents.hpp"
#include "selftests/support/scratch_directory.hpp"
#include "selftests/support/test_rerun.hpp"
#include "tests/file_io.hpp"
#include "tests/sandbox_home.hpp"

namespace suite_tests {
namespace {

namespace fs = std::filesystem;
using hook_chain::make_sandbox_home;
using hook_chain::SandboxHome;

// Builds sandbox homes for real and checks them on disk, while they are alive and after they are
// gone. Removal is tied to the lifetime of the SandboxHome object, so the removal cases let it go
// out of scope, keep a copy of its path and look at that path afterwards. Expected failures are
// caught with abort_message and compared with the whole message text. TMPDIR belongs to the whole
// process, so a case that changes it either puts it back before asserting or changes it in a child
// process. Listings are compared as sets of relative names with forward slashes, which makes them
// independent of platform and directory order.
std::set<std::string> tree_of(const fs::path& root) {
    std::set<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        entries.insert(fs::relative(entry.path(), root).generic_string());
    }
    return entries;
}

// This test binary is built with the tool path C:\work\bin\vorn.exe.
TEST(SandboxHome, HoldsOnlyTheHostSettingsWithTheToolPathInSettingsForm) {
    const SandboxHome home = make_sandbox_home();

    // Directories are entries too, so `.claude` is listed beside its two files. Set equality fails
    // on an extra entry as well as on a missing one.
    EXPECT_EQ(tree_of(home.path()),
              (std::set<std::string>{".claude", ".claude/settings.json", ".claude/LIVE_AGENT_IDS.json"}));
    // The comparison is byte for byte: no spaces and no final newline. The backslashes of the
    // built-in path must have become forward slashes.
    EXPECT_EQ(selftest::read_file(home.path().join(".claude").join("settings.json")),
              R"({"env":{"VORN":"C:/work/bin/vorn.exe","LIVE":"C:/work/bin/vorn.exe live"},"hooks":{}})");
    const std::string live_ids = selftest::read_file(home.path().join(".claude").join("LIVE_AGENT_IDS.json"));
    EXPECT_EQ(live_ids, R"({"ids":[],"last_used":""})");
    // 10 bytes up to the comma, 11 for the quoted `last_used`, then a colon, two quotes and a
    // brace: 25. A final newline would make 26.
    EXPECT_EQ(live_ids.size(), 25u);
}

TEST(SandboxHome, IsANewDirectoryWithARandomNameInTheTemporaryDirectory) {
    const SandboxHome home = make_sandbox_home();
    const fs::path path = home.path();

    EXPECT_TRUE(path.is_absolute());
    EXPECT_EQ(path.parent_path(), selftest::temp_directory());
    // regex_match must cover the whole name: `.tmpa1B2c3` passes, a seventh random character would
    // not.
    EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex(R"(\.tmp[A-Za-z0-9]{6})"))) << path.filename();
#ifndef _WIN32
    // The mask drops the set-id and sticky bits, which a directory can inherit from its parent,
    // and leaves the nine permission bits to equal 0700.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
}

TEST(SandboxHome, IsRemovedWhenTheCaseAborts) {
    // Declared outside the callable because the home is already destroyed when abort_message
    // returns.
    fs::path made;
    const auto message = abort_message([&] {
        const SandboxHome home = make_sandbox_home();
        made = home.path();
        // A file that make_sandbox_home did not create: removal has to take whatever the case
        // added, too.
        hook_chain::write_file(home.path().join("left-over"), "data");
        runner::fail("the case gives up");
    });

    ASSERT_EQ(message, "the case gives up");
    // exists() is false for an empty path, so without this check the last expectation would pass
    // even if no home had been made.
    ASSERT_FALSE(made.empty());
    EXPECT_FALSE(fs::exists(made));
}

#ifndef _WIN32
TEST(SandboxHome, RemovalDoesNotFollowSymbolicLinksOutOfIt) {
    const SandboxHome outside = make_sandbox_home();
    const fs::path precious = outside.path().join("precious");
    hook_chain::write_file(precious, "keep me");
    fs::path made;
    {
        const SandboxHome home = make_sandbox_home();
        made = home.path();
        // One link to a directory, which a careless recursion would enter, and one to a file,
        // whose target must survive the deletion of the link.
        fs::create_directory_symlink(outside.path(), home.path().join("link-to-dir"));
        fs::create_symlink(precious, home.path().join("link-to-file"));
    }

    EXPECT_FALSE(fs::exists(made));
    EXPECT_EQ(selftest::read_file(precious), "keep me");
}

// A mount inside the sandbox (a tool bound a folder there) is neither entered
// nor waited for: it is left whole and named on standard error with the
// reason, and the case goes on. Mounting needs root, in a mount namespace of
// the test's own.
TEST(SandboxHome, RemovalLeavesAMountInsideAndNamesIt) {
#ifndef __linux__
    GTEST_SKIP() << "private mount namespaces are Linux's";
#else
    // The test runs in two roles. The first process starts this same test again under unshare and
    // judges the outcome; the child, in its own mount namespace, skips this block and does the
    // work below.
    if (!selftest::is_rerun_child()) {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
        // Private propagation keeps the child's mounts from spreading to the namespace it came
        // from. The last argument must stay equal to this test's own name, or the child would run
        // something else.
        const selftest::RerunResult rerun = selftest::rerun_test("/usr/bin/unshare",
                                                                 {"--mount", "--propagation", "private"},
                                                                 "SandboxHome.RemovalLeavesAMountInsideAndNamesIt");
        using Outcome = selftest::RerunResult::Outcome;
        // A child that could not be started or that skipped itself proves nothing either way, so
        // its reason is passed on as a skip and not as a failure.
        if (rerun.outcome == Outcome::not_started || rerun.outcome == Outcome::skipped) GTEST_SKIP() << rerun.output;
        EXPECT_EQ(rerun.outcome, Outcome::passed) << rerun.output;
        return;
    }
    // Declared before the inner home, so the source of the mount still exists while that home is
    // being removed.
    const SandboxHome outside = make_sandbox_home();
    hook_chain::write_file(outside.path().join("precious"), "keep me");
    fs::path mount_point;
    // The warning is printed when the inner home is destroyed, so capturing has to begin before
    // that scope ends.
    testing::internal::CaptureStderr();
    {
        const SandboxHome home = make_sandbox_home();
        mount_point = home.path().join("mounted").path();
        fs::create_directory(mount_point);
        if (::mount(outside.path().path().c_str(), mount_point.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            // Saved at once, because ending the capture does file work that may overwrite errno.
            // The capture must be ended here as well: GoogleTest allows one stderr capture at a
            // time.
            const int error = errno;
            testing::internal::GetCapturedStderr();
            GTEST_SKIP() << "mount refused: " << std::strerror(error);
        }
    }
    const std::string warnings = testing::internal::GetCapturedStderr();

    EXPECT_EQ(warnings, "warning: sandbox not removed: another file system is mounted here; not entered at path \"" +
                            mount_point.string() + "\"\n");
    EXPECT_EQ(selftest::read_file(outside.path().join("precious").path()), "keep me");
    // The mount must go before the tree is removed, since the mount is what kept the home in
    // place. MNT_DETACH detaches it even if something still uses it.
    EXPECT_EQ(::umount2(mount_point.c_str(), MNT_DETACH), 0);
    EXPECT_TRUE(platform::remove_tree(mount_point.parent_path()).empty());
#endif
}

// A temporary directory that is missing, a file, or has a name too long:
// the failure says so and names that directory, not the name drawn in it.
struct UnusableTemp {
    const char* label;
    std::string temp_dir;
    // The errno value whose system text is expected in the message.
    int error;
};

void PrintTo(const UnusableTemp& param, std::ostream* os) { *os << param.label; }

class UnusableTemporaryDirectory : public testing::TestWithParam<UnusableTemp> {};

TEST_P(UnusableTemporaryDirectory, IsASetupFailureNamingIt) {
    const char* previous = std::getenv("TMPDIR");
    // A copy, because the setenv below may invalidate the pointer that getenv returned. Afterwards
    // `previous` is merely compared with null.
    const std::string saved = previous != nullptr ? previous : "";
    setenv("TMPDIR", GetParam().temp_dir.c_str(), 1);
    const auto message = abort_message([] { make_sandbox_home(); });
    // Restored before the first assertion, as a failing ASSERT returns at once. A variable that
    // was unset is unset again, not left as an empty string.
    if (previous != nullptr) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }

    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message,
              setup_failure_text("the temporary directory cannot be used: " + os_error_text(GetParam().error) +
                                 " at path \"" + GetParam().temp_dir + "\""));
}

// `/dev/null` exists but nothing can be created inside it, which gives ENOTDIR. The 300-byte
// component exceeds the usual 255-byte limit for one name.
INSTANTIATE_TEST_SUITE_P(SandboxHome, UnusableTemporaryDirectory,
                         testing::Values(UnusableTemp{"Missing", "/nonexistent-hook-chain-temp", ENOENT},
                                         UnusableTemp{"AFile", "/dev/null", ENOTDIR},
                                         UnusableTemp{"NameTooLong", "/tmp/" + std::string(300, 'n'), ENAMETOOLONG}),
                         [](const auto& info) { return std::string(info.param.label); });

// A temporary directory that is there but cannot be written (read-only, or
// another user's). Root may write anywhere, so as root the attempt runs in a
// child that has become `nobody`.
TEST(SandboxHome, UnwritableTemporaryDirectoryIsASetupFailureNamingIt) {
    const fs::path unwritable = selftest::temp_directory() / ("hook-chain-unwritable-" + std::to_string(::getpid()));
    fs::create_directory(unwritable);
    // Mode 0555: anyone may list and enter the directory, so the failure comes from creating an
    // entry in it, with EACCES.
    fs::permissions(unwritable, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::string expected = setup_failure_text("the temporary directory cannot be used: " + os_error_text(EACCES) +
                                                    " at path \"" + unwritable.string() + "\"");
    const struct passwd* nobody = ::getpwnam("nobody");
    const bool as_root = ::geteuid() == 0;
    if (!as_root || nobody != nullptr) {
        // This style starts the test program afresh for the child, which runs the test again up to
        // the statement below.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The group is changed before the user, because after setuid the process may no longer
        // change its group. Exit code 2 means it could not become `nobody`, 1 a different message,
        // 0 the expected one. TMPDIR needs no restoring, as it changes in the child alone.
        EXPECT_EXIT(
            {
                if (as_root && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)) std::_Exit(2);
                setenv("TMPDIR", unwritable.c_str(), 1);
                const auto message = abort_message([] { make_sandbox_home(); });
                std::fprintf(stderr, "%s", message.value_or("no failure").c_str());
                std::_Exit(message == expected ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
    fs::remove(unwritable);
    if (as_root && nobody == nullptr) GTEST_SKIP() << "as root this needs the user `nobody`, which is missing";
}
#endif

TEST(SandboxHome, TwoMadeAtOnceDiffer) {
    // Each thread keeps its home until both exist, so the two are alive at
    // the same time. (A mutex, not std::latch: the mingw-w64 GCC 12 library's
    // atomic waits can miss a wake-up and hang.)
    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by `mutex`. It counts attempts that have finished, whether they made a home or
    // failed.
    int arrived = 0;
    auto arrive = [&] {
        {
            std::lock_guard lock(mutex);
            ++arrived;
        }
        changed.notify_all();
    };
    auto make_one = [&] {
        // An optional lets the home be built inside the try block and still live until the thread
        // function returns.
        std::optional<SandboxHome> home;
        try {
            home.emplace(make_sandbox_home());
        } catch (...) {
            // A failed attempt must count too, or the other thread would wait for a second arrival
            // that never comes. The exception then reaches the test through the future's get().
            arrive();
            throw;
        }
        arrive();
        std::unique_lock lock(mutex);
        // The predicate is tested before sleeping, so whoever arrives second sees 2 and goes
        // straight on; it also absorbs spurious wake-ups.
        changed.wait(lock, [&] { return arrived == 2; });
        return home->path().path();
    };
    // With a deferred launch, get() would run the first body on this thread before the second had
    // started, and it would wait forever.
    auto first = std::async(std::launch::async, make_one);
    auto second = std::async(std::launch::async, make_one);
    const fs::path first_path = first.get();
    const fs::path second_path = second.get();

    EXPECT_NE(first_path, second_path);
    // The future becomes ready after the thread function's locals are destroyed, so the home must
    // already be gone here.
    EXPECT_FALSE(fs::exists(first_path));
    EXPECT_FALSE(fs::exists(second_path));
}

}  // namespace
}  // namespace suite_tests
