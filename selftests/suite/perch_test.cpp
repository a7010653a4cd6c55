// The agent perch: layout, the exact info.json, and a second call.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "selftests/support/file_contents.hpp"
#include "tests/file_io.hpp"
#include "tests/perch.hpp"
#include "tests/sandbox_home.hpp"

namespace suite_tests {
namespace {

namespace fs = std::filesystem;
using hook_chain::make_perch;
using hook_chain::make_sandbox_home;

// Checks the agent folder on a real file system below a fresh sandbox home, comparing the written
// files with exact expected contents. The process id is the one part of info.json that changes
// between runs, so it is inserted here from the current process. The last test takes its expected
// JSON from info_json_text, whose format the escaping test spells out in full.
std::string pid_text() { return std::to_string(platform::current_process_id()); }

TEST(Perch, LaysOutInboxInfoAndReadyBelowTheDataDirectory) {
    const auto home = make_sandbox_home();
    // Shows that the data directory found later was created by make_perch and not by the sandbox.
    ASSERT_FALSE(home.path().join(".zint").exists());

    const auto perch = make_perch(home.path(), "empty-agent", "test-session-empty-001");

    EXPECT_EQ(perch.path(), home.path().path() / ".zint" / "vornery" / "empty-agent");
    EXPECT_TRUE(fs::is_directory(perch.join("inbox").path()));
    EXPECT_TRUE(fs::is_empty(perch.join("inbox").path()));
    EXPECT_TRUE(fs::is_regular_file(perch.join("ready").path()));
    EXPECT_EQ(fs::file_size(perch.join("ready").path()), 0u);
    EXPECT_EQ(selftest::read_file(perch.join("info.json")),
              R"({"vorn_id":"empty-agent","started":"12:00:00 PDT","mode":"listen","pid":)" + pid_text() +
                  R"(,"session_id":"test-session-empty-001","state":"listener"})");
}

TEST(Perch, InfoJsonEscapesQuotesBackslashesAndControlCharacters) {
    EXPECT_EQ(hook_chain::info_json_text("agent", "a\"b\\c\x01\b\t\n\f\r\x1f\x7f\xC3\xA9"),
              R"({"vorn_id":"agent","started":"12:00:00 PDT","mode":"listen","pid":)" + pid_text() +
                  R"(,"session_id":"a\"b\\c\u0001\b\t\n\f\r\u001f)"
                  "\x7f\xC3\xA9"
                  R"(","state":"listener"})");
}

TEST(Perch, SecondCallRewritesInfoAndKeepsInboxFiles) {
    const auto home = make_sandbox_home();
    const auto perch = make_perch(home.path(), "chain-agent", "first-session");
    hook_chain::write_file(perch.join("inbox").join("1-99999.msg"), "kept");
    // Gives the file content first, so the later check proves that the second call empties it.
    hook_chain::write_file(perch.join("ready"), "not empty");

    make_perch(home.path(), "chain-agent", "second-session");

    EXPECT_EQ(selftest::read_file(perch.join("inbox").join("1-99999.msg")), "kept");
    EXPECT_EQ(selftest::read_file(perch.join("ready")), "");
    EXPECT_EQ(selftest::read_file(perch.join("info.json")),
              hook_chain::info_json_text("chain-agent", "second-session"));
}

}  // namespace
}  // namespace suite_tests
