// Where a terminal's description is looked for, and in which order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "runner/color/terminfo_search.hpp"
#include "test_support.hpp"

namespace {

namespace ti = runner::terminfo;
namespace fs = std::filesystem;
using terminfo_test::fixed_environment;

TEST(SearchDirectories, WithoutTerminfoDirsUsesHomeAndTheSystemDirectories) {
    // Comparing whole vectors checks the order as well as the content: TERMINFO first, then the
    // home directory, then the system directories.
    const std::vector<fs::path> expected = {"/opt/ti",       "/home/me/.terminfo",  "/etc/terminfo",
                                            "/lib/terminfo", "/usr/share/terminfo", "/boot/system/data/terminfo"};
    EXPECT_EQ(ti::search_directories(fixed_environment({{"TERMINFO", "/opt/ti"}, {"HOME", "/home/me"}})), expected);
}

TEST(SearchDirectories, TerminfoDirsReplacesTheDefaultsAndAnEmptyEntryMeansTheSystemOne) {
    const std::vector<fs::path> expected = {"/opt/ti", "/a", "/usr/share/terminfo", "/b", "/usr/share/terminfo"};
    const char separator = platform::path_list_separator();
    // With ':' as the separator this is "/a::/b:". The doubled and the trailing separator make two
    // empty entries, hence /usr/share/terminfo appears twice in the expected list. Duplicates are
    // kept, and HOME is set here to show that it is ignored.
    const std::string dirs = std::string("/a") + separator + separator + "/b" + separator;
    EXPECT_EQ(ti::search_directories(
                  fixed_environment({{"TERMINFO", "/opt/ti"}, {"TERMINFO_DIRS", dirs}, {"HOME", "/home/me"}})),
              expected);
    // A variable that is set but empty counts as one empty entry. It is not treated as unset,
    // which would bring back the default list.
    EXPECT_EQ(ti::search_directories(fixed_environment({{"TERMINFO_DIRS", ""}})),
              std::vector<fs::path>{"/usr/share/terminfo"});
}

// Gives the lookup tests a real compiled description to copy into a scratch tree. If xterm is not
// installed, the fatal assertion in SetUp keeps the test body from running on empty data.
class DescriptionLookup : public terminfo_test::ScratchDirectory {
  protected:
    void SetUp() override {
        ScratchDirectory::SetUp();
        xterm_ = terminfo_test::installed_description_bytes("xterm");
        ASSERT_FALSE(xterm_.empty());
    }

    // Files get the same xterm bytes whatever name they are placed under, so the tests tell them
    // apart by the returned path and not by their content.
    fs::path place(const std::string& directory, const std::string& subdirectory, const std::string& name) {
        const auto path = root_ / directory / subdirectory / name;
        terminfo_test::write_file(path, xterm_);
        return path;
    }

    std::string xterm_;
};

TEST_F(DescriptionLookup, TerminfoComesBeforeTerminfoDirsWhichAreSearchedInOrder) {
    const auto in_terminfo = place("own", "x", "xterm");
    const auto in_second = place("second", "x", "xterm");
    (void)place("third", "x", "xterm");
    const std::string separator(1, platform::path_list_separator());
    // The directory "empty" is not created, so the search also has to pass over an entry that does
    // not exist.
    const auto dirs =
        (root_ / "empty").string() + separator + (root_ / "second").string() + separator + (root_ / "third").string();

    EXPECT_EQ(ti::find_description_file("xterm", fixed_environment({{"TERMINFO", (root_ / "own").string()},
                                                                    {"TERMINFO_DIRS", dirs}})),
              in_terminfo);
    EXPECT_EQ(ti::find_description_file("xterm", fixed_environment({{"TERMINFO_DIRS", dirs}})), in_second);
}

TEST_F(DescriptionLookup, HexadecimalSubdirectoryIsFoundAfterTheLetterOne) {
    // 0x78 is the code of 'x'. Only the hexadecimal form exists at first, so it is found; once the
    // letter form is added beside it, the same lookup switches to that one.
    const auto by_code = place("db", "78", "xterm");
    const auto env = fixed_environment({{"TERMINFO", (root_ / "db").string()}, {"TERMINFO_DIRS", ""}});
    EXPECT_EQ(ti::find_description_file("xterm", env), by_code);
    const auto by_letter = place("db", "x", "xterm");
    EXPECT_EQ(ti::find_description_file("xterm", env), by_letter);
    EXPECT_EQ(ti::load_description("xterm", env)->names.front(), "xterm");
}

TEST_F(DescriptionLookup, HomeTerminfoIsSearchedWhenTerminfoDirsIsUnset) {
    // 0x7a is the code of 'z'. The unusual name keeps a description installed on the system from
    // answering in place of the one under the home directory.
    const auto in_home = place("home/.terminfo", "7a", "zz-private");
    EXPECT_EQ(ti::find_description_file("zz-private", fixed_environment({{"HOME", (root_ / "home").string()}})),
              in_home);
}

TEST_F(DescriptionLookup, NamesThatLeaveTheDirectoryOrAreMissingFindNothing) {
    (void)place("db", "x", "xterm");
    // TERMINFO points one level too deep on purpose. Joining the first character '.' and the name
    // "../x/xterm" to it gives db/x/./../x/xterm, which resolves to the file just placed, so only
    // a check of the name itself can make this lookup fail.
    const auto env =
        fixed_environment({{"TERMINFO", (root_ / "db" / "x").string()}, {"TERMINFO_DIRS", "/nonexistent"}});
    // The empty name has no first character from which to choose a subdirectory, so it must be
    // turned down before one is taken.
    for (const char* term : {"../x/xterm", "", "..", "x\\..\\xterm", "no-such-terminal"}) {
        EXPECT_FALSE(ti::find_description_file(term, env)) << term;
        EXPECT_FALSE(ti::load_description(term, env)) << term;
    }
}

TEST_F(DescriptionLookup, OversizedOrDamagedFileGivesNoDescription) {
    const auto env = fixed_environment({{"TERMINFO", (root_ / "db").string()}, {"TERMINFO_DIRS", "/nonexistent"}});
    // Tests the size limit from both sides. Zero bytes after the description do no harm, so a file
    // of exactly max_description_size bytes loads, and one byte more makes it refused.
    std::string padded = xterm_;
    padded.resize(ti::max_description_size, '\0');
    terminfo_test::write_file(root_ / "db" / "p" / "padded", padded);
    EXPECT_TRUE(ti::load_description("padded", env));
    padded.push_back('\0');
    terminfo_test::write_file(root_ / "db" / "p" / "padded", padded);
    EXPECT_FALSE(ti::load_description("padded", env));

    // The first 40 bytes keep the start of the description but break it off early.
    terminfo_test::write_file(root_ / "db" / "b" / "broken", xterm_.substr(0, 40));
    EXPECT_FALSE(ti::load_description("broken", env));
    // A directory stands where the file should be, so the path exists but there is no description
    // to read.
    fs::create_directories(root_ / "db" / "d" / "directory");
    EXPECT_FALSE(ti::load_description("directory", env));
}

}  // namespace
