/*
 * Checks that a directory can be made exclusively and that the temporary folder follows the
 * environment. The environment half is compiled per platform: Windows sets TMP to device names and
 * expects a refusal, while POSIX sets TMPDIR and compares the path that comes back. Environment
 * variables belong to the whole process, so each fixture saves its variable in SetUp and restores
 * it in TearDown, keeping one case from changing the next.
 */
#include "platform/directory.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "platform/temp_directory.hpp"
#include "selftests/support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <system_error>

namespace {

namespace fs = std::filesystem;

TEST(MakeDirectoryExclusive, MakesAPrivateDirectoryOnceOnly) {
    // The process id keeps concurrent runs apart; the removal below clears what an earlier process
    // with the same id may have left, which would make the first creation fail.
    const fs::path directory =
        selftest::temp_directory() / ("platform-exclusive-" + std::to_string(platform::current_process_id()));
    (void)platform::remove_tree(directory);

    ASSERT_FALSE(platform::make_directory_exclusive(directory));
    EXPECT_TRUE(fs::is_directory(directory));
#ifndef _WIN32
    struct stat info {};
    ASSERT_EQ(::stat(directory.c_str(), &info), 0);
    // The mask keeps the setuid, setgid and sticky bits as well, so any of them set would fail the
    // comparison too.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
#endif

    EXPECT_EQ(platform::make_directory_exclusive(directory), std::errc::file_exists);
    // Only the last name is ever created: with "missing" absent, "child" is refused rather than
    // its parent being made.
    EXPECT_EQ(platform::make_directory_exclusive(directory / "missing" / "child"),
              std::errc::no_such_file_or_directory);
    (void)platform::remove_tree(directory);
}

#ifdef _WIN32
TEST(TempDirectory, FollowsTmpdir) {
    GTEST_SKIP() << "TMPDIR is the POSIX rule; scripts/test-windows.sh sets Windows' TEMP and TMP";
}

// A TMP naming a device is no folder: refused as a missing one is (the
// system's "path not found", error 3), naming TMP's value.
struct DeviceRow {
    // Becomes the test name's suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* label;
    const char* tmp;
};

void PrintTo(const DeviceRow& row, std::ostream* os) { *os << row.label; }

class DeviceAsTmp : public ::testing::TestWithParam<DeviceRow> {
  protected:
    void SetUp() override { saved_ = platform::get_env("TMP"); }
    // An empty value makes _putenv_s remove the variable, so a TMP that was unset ends unset
    // again.
    void TearDown() override { _putenv_s("TMP", saved_.value_or("").c_str()); }

  private:
    std::optional<std::string> saved_;
};

TEST_P(DeviceAsTmp, IsRefusedAsAMissingFolder) {
    ASSERT_EQ(_putenv_s("TMP", GetParam().tmp), 0);
    fs::path directory;
    EXPECT_EQ(platform::temp_directory(directory), std::error_code(3, std::system_category()))
        << "taken as the folder " << directory.string();
    EXPECT_EQ(directory, fs::path(GetParam().tmp));
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceAsTmp,
                         ::testing::Values(DeviceRow{"Nul", "NUL"}, DeviceRow{"LowerCaseCon", "con"},
                                           DeviceRow{"Com1", "COM1"}, DeviceRow{"DeviceNamespace", "\\\\.\\NUL"}),
                         [](const auto& info) { return std::string(info.param.label); });
#else
// Saves TMPDIR and puts it back after each case.
class TempDirectory : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = platform::get_env("TMPDIR"); }
    void TearDown() override {
        if (saved_) {
            ::setenv("TMPDIR", saved_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

  private:
    // Empty when TMPDIR was unset, which TearDown restores differently from a TMPDIR set to "".
    std::optional<std::string> saved_;
};

// What the platform gives, with no error.
fs::path taken() {
    fs::path directory;
    // ASSERT_EQ would not compile here, as it returns no value from a function that must return a
    // path.
    EXPECT_EQ(platform::temp_directory(directory), std::error_code());
    return directory;
}

TEST_F(TempDirectory, AbsoluteTmpdirIsTakenAsItIs) {
    ::setenv("TMPDIR", "/var/somewhere/tmp", 1);
    EXPECT_EQ(taken(), fs::path("/var/somewhere/tmp"));
}

TEST_F(TempDirectory, RelativeTmpdirIsResolvedAgainstTheWorkingDirectory) {
    ::setenv("TMPDIR", "relative/tmp", 1);
    EXPECT_EQ(taken(), fs::current_path() / "relative/tmp");
}

TEST_F(TempDirectory, EmptyOrUnsetTmpdirFallsBackToTmp) {
    ::setenv("TMPDIR", "", 1);
    EXPECT_EQ(taken(), fs::path("/tmp"));
    ::unsetenv("TMPDIR");
    EXPECT_EQ(taken(), fs::path("/tmp"));
}
#endif

}  // namespace
