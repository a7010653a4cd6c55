// Result files: whatever the engine's path names is kept as what it is.
#include "platform/result_file.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "platform/directory.hpp"
#include "platform/process.hpp"
#include "selftests/support/file_contents.hpp"
#include "selftests/support/scratch_directory.hpp"
#include "selftests/support/test_rerun.hpp"

namespace {

namespace fs = std::filesystem;

// Each test gets its own scratch folder and works on entries directly inside it. The tests compare
// the folder's full listing before and after a call, so a stray temporary file fails them as
// surely as wrong content does.
class ResultFile : public ::testing::Test {
  protected:
    // Runs before scratch_ is destroyed. The mode is given back first in case a test ended before
    // doing so itself; in tests without that folder chmod fails and its result is ignored.
    void TearDown() override {
#ifndef _WIN32
        ::chmod((dir_ / "read-only").c_str(), 0700);
#endif
        EXPECT_TRUE(platform::remove_tree(dir_).empty());
    }

    // A set, so that comparisons do not depend on the order in which the folder lists its names.
    std::set<std::string> entries() const {
        const std::vector<std::string> names = scratch_.entries();
        return {names.begin(), names.end()};
    }
#ifndef _WIN32
    // A character device like /dev/null, in the private folder; only root
    // may make one.
    bool make_device(const fs::path& path) { return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }
#endif

    // Must stay declared before dir_: members are initialised in declaration order, and dir_ is
    // built from scratch_.path().
    selftest::ScratchDirectory scratch_{"result-file"};
    const fs::path dir_ = scratch_.path();
};

// Symbolic links, FIFOs and device nodes are POSIX matters: Windows keeps
// links for administrators, and has neither of the others in a folder.
constexpr const char* posix_only = "symbolic links, FIFOs and device nodes are not made on Windows";

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper. It also ends the whole test, so device rows have to come last.
#define SKIP_UNLESS_DEVICE(path) \
    if (!make_device(path)) GTEST_SKIP() << "mknod needs root (" << std::strerror(errno) << "): device rows not run"

// A missing entry, a regular file and a link to either become the new
// content by a rename that leaves nothing else behind; the link stays a link.
TEST_F(ResultFile, ReplacesOnlyRegularFilesAndFollowsLinks) {
    struct Row {
        const char* name;
        // A plain function pointer: the lambdas below capture nothing, so they get the folder as
        // an argument.
        void (*make)(const fs::path& dir);
        const char* written;  // the entry that gets the content
    };
    const Row rows[] = {
        {"missing", [](const fs::path&) {}, "result"},
        {"regular", [](const fs::path& dir) { std::ofstream(dir / "result") << "old"; }, "result"},
#ifndef _WIN32
        {"link to a file",
         [](const fs::path& dir) {
             std::ofstream(dir / "target") << "old";
             // The relative target is resolved from the link's own folder, not from the working
             // directory.
             fs::create_symlink("target", dir / "result");
         },
         "target"},
        {"dangling link", [](const fs::path& dir) { fs::create_symlink("target", dir / "result"); }, "target"},
        {"link to a link",
         [](const fs::path& dir) {
             std::ofstream(dir / "target") << "old";
             // result points to middle, which points to target. One link is absolute and the other
             // relative, so both forms are followed in one chain.
             fs::create_symlink(dir / "target", dir / "middle");
             fs::create_symlink("middle", dir / "result");
         },
         "target"},
#endif
    };
#ifdef _WIN32
    std::cout << "[  NOTE    ] link rows not run: " << posix_only << '\n';
#endif
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one folder. A result left by the row before would make create_symlink
        // throw and would turn "missing" into "regular".
        for (const auto& entry : fs::directory_iterator(dir_)) (void)platform::remove_tree(entry.path());
        row.make(dir_);
        // The listing expected afterwards: what the row made plus the written entry. For "missing"
        // the empty set becomes {result}; for "dangling link" {result} becomes {result, target};
        // for the others nothing is added.
        const std::set<std::string> before = [&] {
            auto names = entries();
            names.insert(row.written);
            return names;
        }();
        // is_symlink looks at the entry itself, so a dangling link counts as a link and a missing
        // entry does not.
        const bool was_link = fs::is_symlink(dir_ / "result");
        EXPECT_FALSE(platform::write_result_file(dir_ / "result", "<new/>"));
        EXPECT_EQ(selftest::read_file(dir_ / row.written), "<new/>");
        EXPECT_EQ(fs::is_symlink(dir_ / "result"), was_link);
        EXPECT_EQ(entries(), before);  // no temporary file left
    }
}

TEST_F(ResultFile, WritesAFifoInPlaceAndNeverWaitsForAReader) {
#ifdef _WIN32
    GTEST_SKIP() << posix_only;
#else
    const fs::path fifo = dir_ / "result";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Nobody has the FIFO open for reading yet. An ordinary open for writing would block here for
    // good; a non-blocking one fails with ENXIO, which is the error expected.
    EXPECT_EQ(platform::write_result_file(fifo, "<new/>"), std::errc::no_such_device_or_address);

    // O_NONBLOCK lets this open return although there is no writer. The few bytes written next
    // wait in the FIFO's buffer, so one thread can play both ends.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(platform::write_result_file(fifo, "<new/>"));
    char buffer[16] = {};
    // "<new/>" is 6 bytes, and the zeroed rest of the buffer ends the string for the comparison
    // below.
    EXPECT_EQ(::read(reader, buffer, sizeof buffer), 6);
    EXPECT_EQ(std::string(buffer), "<new/>");
    ::close(reader);
    struct stat status {};
    // Replacing by rename, as for regular files, would have left a regular file under this name.
    ASSERT_EQ(::lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ(entries(), std::set<std::string>{"result"});
#endif
}

TEST_F(ResultFile, WritesADeviceInPlaceAlsoThroughALink) {
#ifdef _WIN32
    GTEST_SKIP() << posix_only;
#else
    const fs::path device = dir_ / "device";
    SKIP_UNLESS_DEVICE(device);
    fs::create_symlink("device", dir_ / "result");
    // The check has to accept a link to a device as well as the write does.
    EXPECT_FALSE(platform::check_result_file(dir_ / "result"));
    EXPECT_FALSE(platform::write_result_file(device, "<new/>"));
    EXPECT_FALSE(platform::write_result_file(dir_ / "result", "<new/>"));
    struct stat status {};
    ASSERT_EQ(::lstat(device.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    EXPECT_EQ(status.st_rdev, makedev(1, 3));
    EXPECT_TRUE(fs::is_symlink(dir_ / "result"));
    EXPECT_EQ(entries(), (std::set<std::string>{"device", "result"}));
#endif
}

// What cannot take a result is found before the run, and nothing changes.
TEST_F(ResultFile, UnusablePathsAreErrorsThatChangeNothing) {
    // The read-only folder row needs a user whom the mode stops.
    if (selftest::rerun_current_test_as_nobody_if_root()) return;
    fs::create_directory(dir_ / "directory");
    EXPECT_EQ(platform::check_result_file(dir_ / "directory"), std::errc::is_a_directory);
    EXPECT_EQ(platform::write_result_file(dir_ / "directory", "x"), std::errc::is_a_directory);
    // Not even a temporary file may be left inside the folder that was refused.
    EXPECT_TRUE(fs::is_empty(dir_ / "directory"));
    EXPECT_EQ(platform::check_result_file(dir_ / "missing" / "result"), std::errc::no_such_file_or_directory);
    EXPECT_EQ(platform::write_result_file(dir_ / "missing" / "result", "x"), std::errc::no_such_file_or_directory);
    // A missing file in a writable folder passes the check, yet the check must not leave it
    // behind: the listing below still holds only the folder.
    EXPECT_FALSE(platform::check_result_file(dir_ / "result"));
    EXPECT_EQ(entries(), std::set<std::string>{"directory"});

#ifdef _WIN32
    std::cout << "[  NOTE    ] the read-only folder row is POSIX's: a Windows folder has no such mode\n";
#else
    fs::create_directory(dir_ / "read-only");
    ::chmod((dir_ / "read-only").c_str(), 0500);
    // Mode 0500 allows listing and entering the folder but not adding an entry to it.
    EXPECT_EQ(platform::check_result_file(dir_ / "read-only" / "result"), std::errc::permission_denied);
    ::chmod((dir_ / "read-only").c_str(), 0700);
#endif
}

// A marker this process created goes; anything else stays.
TEST_F(ResultFile, MarkersRemoveOnlyTheRegularFileThisProcessCreated) {
    // One record serves every step below, so each touch has to overwrite what the step before left
    // in it.
    platform::OwnFile own;
    ASSERT_FALSE(platform::touch_marker_file(dir_ / "created", own));
    EXPECT_TRUE(own.created);
    EXPECT_TRUE(fs::is_regular_file(dir_ / "created"));
    platform::remove_own_marker_file(own);
    EXPECT_FALSE(fs::exists(dir_ / "created"));

    std::ofstream(dir_ / "existing") << "kept";
    ASSERT_FALSE(platform::touch_marker_file(dir_ / "existing", own));
    // The first marker had set this to true; touching a file that already exists must clear it, or
    // the removal below would delete that file.
    EXPECT_FALSE(own.created);
    platform::remove_own_marker_file(own);
    EXPECT_EQ(selftest::read_file(dir_ / "existing"), "kept");

    // Replaced by someone else meanwhile: not ours any more.
    ASSERT_FALSE(platform::touch_marker_file(dir_ / "replaced", own));
    // The path will name a different regular file, so a removal that went by name and type alone
    // would delete it. As the first file is gone before the other is made, the file system may
    // even reuse its inode number.
    fs::remove(dir_ / "replaced");
    std::ofstream(dir_ / "other") << "theirs";
    fs::rename(dir_ / "other", dir_ / "replaced");
    platform::remove_own_marker_file(own);
    EXPECT_EQ(selftest::read_file(dir_ / "replaced"), "theirs");

    fs::create_directory(dir_ / "directory");
    EXPECT_EQ(platform::touch_marker_file(dir_ / "directory", own), std::errc::is_a_directory);

#ifdef _WIN32
    std::cout << "[  NOTE    ] link and device rows not run: " << posix_only << '\n';
#else
    // Through a link: the target is made and removed, the link stays.
    fs::create_symlink("target", dir_ / "link");
    ASSERT_FALSE(platform::touch_marker_file(dir_ / "link", own));
    EXPECT_TRUE(fs::is_regular_file(dir_ / "target"));
    platform::remove_own_marker_file(own);
    EXPECT_FALSE(fs::exists(dir_ / "target"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link"));

    SKIP_UNLESS_DEVICE(dir_ / "device");
    ASSERT_FALSE(platform::touch_marker_file(dir_ / "device", own));
    // The device was there before the touch, so it is not this process's to remove.
    EXPECT_FALSE(own.created);
    platform::remove_own_marker_file(own);
    struct stat status {};
    ASSERT_EQ(::lstat((dir_ / "device").c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
#endif
}

}  // namespace
