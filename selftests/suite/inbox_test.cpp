// Inbox message files: their bytes, their name, and how they are counted.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "platform/text.hpp"
#include "selftests/suite/abort_text.hpp"
#include "tests/file_io.hpp"
#include "tests/inbox.hpp"
#include "tests/sandbox_home.hpp"

namespace suite_tests {
namespace {

namespace fs = std::filesystem;
using namespace hook_chain;

// Checks the helpers that write, name and count inbox messages, each against literal expectations.
// Text and name are tested as plain strings, and the extension rule is tested apart from the file
// system before the counting tests apply it to real directory entries. The counting tests each
// work in a fresh sandbox home, and a missing inbox must abort with a set-up failure rather than
// count as zero.
TEST(InboxMessage, IsTheReplyToHeaderLineThenTheBody) {
    const std::string text = inbox_message_text("late-sender", "Late message for idle drain");
    EXPECT_EQ(text, "__REPLY_TO__:late-sender\nLate message for idle drain");
    // 13 bytes of header, 11 of sender, 1 newline and 27 of body; nothing is added after the body.
    EXPECT_EQ(text.size(), 52u);
}

// The cast is needed because the system clock may tick in coarser units than nanoseconds.
std::uint64_t nanoseconds_now() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

TEST(InboxMessage, NameIsTheNanosecondsSinceTheEpoch) {
    // The name is made between two clock readings, so its stamp must lie between them; equality is
    // allowed because the clock may not advance between calls.
    const std::uint64_t before = nanoseconds_now();
    const std::string name = inbox_message_name();
    const std::uint64_t after = nanoseconds_now();

    std::smatch match;
    // The first digit cannot be zero, so padding is rejected. ASSERT is needed because the
    // captured digits are converted next.
    ASSERT_TRUE(std::regex_match(name, match, std::regex(R"(([1-9][0-9]*)-99999\.msg)"))) << name;
    const std::uint64_t stamp = std::stoull(match[1].str());
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
}

struct ExtensionRow {
    std::string name;
    std::string extension;
};

class FileExtension : public testing::TestWithParam<ExtensionRow> {};

TEST_P(FileExtension, IsTheTextAfterTheLastDotWithSomethingBeforeIt) {
    EXPECT_EQ(file_extension(GetParam().name), GetParam().extension) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Names, FileExtension,
                         testing::Values(ExtensionRow{"1700000000000000000-99999.msg", "msg"},
                                         ExtensionRow{"reply.MSG", "MSG"}, ExtensionRow{"copy.msg.bak", "bak"},
                                         ExtensionRow{".msg", ""}, ExtensionRow{"msg", ""}, ExtensionRow{"..", ""},
                                         ExtensionRow{".hidden.msg", "msg"}, ExtensionRow{"odd..msg", "msg"},
                                         ExtensionRow{"trailing.", ""}));

TEST(InboxCount, CountsEntriesOfAnyKindWithTheMsgExtensionExactly) {
    const SandboxHome home = make_sandbox_home();
    const FsPath inbox = home.path().join("inbox");
    fs::create_directory(inbox.path());
    for (const char* file : {"1-99999.msg", "reply.MSG", ".msg", "copy.msg.bak", "msg", "notes.txt"}) {
        write_file(inbox.join(file), "x");
    }
    fs::create_directory(inbox.join("folder.msg").path());
    fs::create_directory(inbox.join("archive").path());

    // Of the eight entries only 1-99999.msg and the directory folder.msg count; reply.MSG fails on
    // case and .msg has no extension.
    EXPECT_EQ(count_message_files(inbox), 2u);
}

TEST(InboxCount, MissingInboxIsASetupFailureNamingIt) {
    const SandboxHome home = make_sandbox_home();
    // Only the path is formed; the directory is deliberately not created.
    const FsPath inbox = home.path().join("inbox");
    EXPECT_EQ(abort_message([&] { count_message_files(inbox); }),
              setup_failure_text(os_error_text(missing_folder_error), platform::path_to_utf8(inbox.path()),
                                 "listing the directory"));
}

}  // namespace
}  // namespace suite_tests
