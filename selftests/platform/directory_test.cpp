#include "platform/directory.hpp"
#include "platform/directory_primitives.hpp"
#include "platform/environment.hpp"
#include "platform/file.hpp"
#include "platform/file_lock.hpp"
#include "platform/process.hpp"
#include "platform/temp_directory.hpp"
#include "platform/text.hpp"
#include "selftests/support/scratch_directory.hpp"
#include "selftests/support/test_rerun.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/mount.h>
#endif

namespace {

namespace fs = std::filesystem;

// Making a symbolic link on Windows needs a privilege users normally lack,
// so the parts about links run on POSIX only.
constexpr const char* no_links_on_windows = "symbolic links need a privilege on Windows that users normally lack";

// The error for a missing file.
#ifdef _WIN32
const std::error_code file_missing(2, std::system_category());  // ERROR_FILE_NOT_FOUND
#else
const std::error_code file_missing(ENOENT, std::system_category());
#endif

// A link to a folder that any user can make: a symbolic link on POSIX, a
// junction on Windows.
std::error_code make_directory_link(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
    return platform::create_directory_junction(target, link);
#else
    return platform::create_symbolic_link(target, link);
#endif
}

// Why no folder link can be made in `folder`, when that is so (a Wine
// without junctions).
std::optional<std::string> why_no_directory_links(const fs::path& folder) {
    const fs::path probe = folder / "link-probe";
    if (const std::error_code error = make_directory_link(folder, probe)) {
        return "no link to a folder can be made here: " + error.message();
    }
    (void)platform::remove_entry(probe);
    return std::nullopt;
}

class Scratch : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = selftest::temp_directory() / ("platform-directory-" + std::to_string(platform::current_process_id()) +
                                              "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        (void)platform::remove_tree(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { (void)platform::remove_tree(root_); }
    fs::path root_;
};

std::vector<std::pair<std::string, platform::EntryKind>> sorted(std::vector<platform::DirectoryEntry> entries) {
    std::vector<std::pair<std::string, platform::EntryKind>> result;
    for (auto& entry : entries) result.emplace_back(entry.name, entry.kind);
    std::sort(result.begin(), result.end());
    return result;
}

TEST_F(Scratch, ListsEveryEntryWithItsKindAndUtf8Name) {
    ASSERT_FALSE(platform::write_whole_file(root_ / platform::path_from_utf8("файл-测试.msg"), "x"));
    fs::create_directory(root_ / "sub");
    using K = platform::EntryKind;
    std::vector<std::pair<std::string, K>> expected = {{"sub", K::directory}, {"файл-测试.msg", K::file}};
#ifndef _WIN32
    fs::create_symlink("/", root_ / "link");
    expected.insert(expected.begin(), {"link", K::link});
#endif
    std::vector<platform::DirectoryEntry> entries;
    ASSERT_FALSE(platform::list_directory(root_, entries));
    EXPECT_EQ(sorted(entries), expected);
}

// A directory that cannot be listed is an error, never the listing of some
// other directory.
TEST_F(Scratch, ListingFailuresSurface) {
    ASSERT_FALSE(platform::write_whole_file(root_ / "plain", ""));
    for (const fs::path& path : {root_ / "missing", root_ / "plain"}) {
        std::vector<platform::DirectoryEntry> entries;
        EXPECT_TRUE(platform::list_directory(path, entries)) << path;
        EXPECT_TRUE(entries.empty()) << path;
    }
}

void fill(const fs::path& folder, int files) {
    ASSERT_FALSE(platform::create_directories(folder));
    for (int i = 0; i < files; ++i) {
        ASSERT_FALSE(platform::write_whole_file(folder / ("file-" + std::to_string(i)), "x"));
    }
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<platform::DirectoryEntry> entries;
    EXPECT_FALSE(platform::list_directory(folder, entries)) << folder;
    std::vector<std::string> names;
    for (const auto& entry : sorted(entries)) names.push_back(entry.first);
    return names;
}

// Every kind of entry goes: nested and empty folders, names outside ASCII,
// and a read-only file (which Windows refuses to delete as it is).
TEST_F(Scratch, RemovesATreeOfEveryKindOfEntry) {
    const fs::path tree = root_ / "tree";
    fill(tree / "a" / "b" / platform::path_from_utf8("ordner-文件夹"), 3);
    ASSERT_FALSE(platform::create_directories(tree / "empty"));
    ASSERT_FALSE(platform::write_whole_file(tree / "a" / "read-only", "r"));
    fs::permissions(tree / "a" / "read-only", fs::perms::owner_read);

    const std::vector<platform::RemovalFailure> failures = platform::remove_tree(tree);
    for (const auto& failure : failures) ADD_FAILURE() << failure.path << ": " << failure.error.message();
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
}

// Links (junctions on Windows) below the tree, and a link given as the tree,
// go as entries; what they lead to stays.
TEST_F(Scratch, RemovesATreeWithoutFollowingLinksOutOfIt) {
    if (const auto reason = why_no_directory_links(root_)) GTEST_SKIP() << *reason;
    const fs::path outside = root_ / "outside";
    fs::create_directories(outside);
    ASSERT_FALSE(platform::write_whole_file(outside / "keep", "k"));
    const fs::path tree = root_ / "tree";
    ASSERT_FALSE(platform::create_directories(tree / "a" / "b" / "c"));
    ASSERT_FALSE(platform::write_whole_file(tree / "a" / "b" / "c" / "deep", "d"));
    ASSERT_FALSE(platform::write_whole_file(tree / "top", "t"));
    ASSERT_FALSE(make_directory_link(outside, tree / "a" / "to-outside"));
    ASSERT_FALSE(make_directory_link(outside, root_ / "top-link"));
#ifdef _WIN32
    std::cout << "[  NOTE    ] no link to a file: " << no_links_on_windows << '\n';
#else
    ASSERT_FALSE(platform::create_symbolic_link(outside / "keep", tree / "to-outside-file"));
#endif

    EXPECT_TRUE(platform::remove_tree(tree).empty());
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(fs::exists(outside / "keep"));
    // Gone already: nothing to report.
    EXPECT_TRUE(platform::remove_tree(tree).empty());
    EXPECT_TRUE(platform::remove_tree(root_ / "top-link").empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "top-link")));
    EXPECT_TRUE(fs::exists(outside / "keep"));
}

TEST_F(Scratch, ReportsWhatItCouldNotRemove) {
#ifdef _WIN32
    GTEST_SKIP() << "Wine reports a name too long for the file system as not found, so nothing fails to go";
#endif
    // A name too long for the file system cannot even be looked at.
    const fs::path too_long = root_ / std::string(5000, 'x');
    const std::vector<platform::RemovalFailure> failures = platform::remove_tree(too_long);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, too_long);
    EXPECT_EQ(failures[0].error, std::error_code(ENAMETOOLONG, std::system_category()));
}

// The tree removal's test hook, set for one test: after `listed` has been
// listed, `tree/sub` is moved aside and a link to `victim` takes its name.
struct SwapOnListing {
    static inline fs::path listed, sub, victim;
    static void swap(const fs::path& directory) {
        if (directory != listed) return;
        listed.clear();  // once
        fs::rename(sub, fs::path(sub).replace_filename("moved-aside"));
        if (const std::error_code error = make_directory_link(victim, sub)) ADD_FAILURE() << error.message();
    }
    SwapOnListing(const fs::path& listed_directory, const fs::path& swapped, const fs::path& victim_folder) {
        listed = listed_directory;
        sub = swapped;
        victim = victim_folder;
        platform::detail::set_listed_hook(&swap);
    }
    ~SwapOnListing() { platform::detail::set_listed_hook(nullptr); }
};

// A folder swapped for a link to a folder outside, once the removal has
// listed it (or the folder holding it), is removed as a link: the files that
// the folder had and the victim has too, by the same names, stay.
TEST_F(Scratch, AFolderSwappedForALinkMidwayIsRemovedAsALink) {
    if (const auto reason = why_no_directory_links(root_)) GTEST_SKIP() << *reason;
    const struct {
        const char* name;
        const char* listed;  // below the row's folder
    } rows[] = {{"its-holder-listed", "tree"}, {"itself-listed", "tree/sub"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path tree = root_ / row.name / "tree";
        const fs::path victim = root_ / row.name / "victim";
        fill(victim, 20);
        fill(tree / "sub", 20);
        ASSERT_FALSE(platform::write_whole_file(tree / "top", "t"));
        {
            const SwapOnListing swap(root_ / row.name / row.listed, tree / "sub", victim);
            EXPECT_TRUE(platform::remove_tree(tree).empty());
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
        EXPECT_EQ(names_in(victim).size(), 20u);
    }
}

// A file system mounted inside the tree, or a folder bound there from
// elsewhere, is never entered: it stays whole and is named with the reason.
// Mounting needs root, in a mount namespace of the test's own.
TEST_F(Scratch, NeverEntersAnotherMount) {
#ifndef __linux__
    GTEST_SKIP() << "private mount namespaces are Linux's";
#else
    if (!selftest::is_rerun_child()) {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
        selftest::rerun_current_test_through("/usr/bin/unshare", {"--mount", "--propagation", "private"});
        return;
    }
    const struct {
        const char* name;
        bool bind;  // else a tmpfs
    } rows[] = {{"bind-mount", true}, {"tmpfs", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path tree = root_ / row.name / "tree";
        const fs::path victim = root_ / row.name / "victim";
        const fs::path mount_point = tree / "a" / "mounted";
        fill(victim, 11);
        fill(tree / "a" / "sibling", 3);
        ASSERT_FALSE(platform::create_directories(mount_point));
        ASSERT_FALSE(platform::write_whole_file(tree / "top", "t"));
        const int mounted = row.bind ? ::mount(victim.c_str(), mount_point.c_str(), nullptr, MS_BIND, nullptr)
                                     : ::mount("none", mount_point.c_str(), "tmpfs", 0, nullptr);
        if (mounted != 0) GTEST_SKIP() << "mount refused: " << platform::system_error_text(errno);
        if (!row.bind) fill(mount_point, 11);

        const std::vector<platform::RemovalFailure> failures = platform::remove_tree(tree);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].path, mount_point);
        EXPECT_EQ(failures[0].error, platform::RemovalError::other_file_system);
        EXPECT_EQ(names_in(mount_point).size(), 11u);
        EXPECT_EQ(names_in(tree), std::vector<std::string>{"a"});
        EXPECT_EQ(names_in(tree / "a"), std::vector<std::string>{"mounted"});
        // Nor is a mount given as the tree itself.
        EXPECT_EQ(platform::remove_tree(mount_point).at(0).error, platform::RemovalError::other_file_system);
        EXPECT_EQ(names_in(mount_point).size(), 11u);
        EXPECT_EQ(::umount2(mount_point.c_str(), MNT_DETACH), 0);
        EXPECT_EQ(names_in(victim).size(), 11u);
    }
#endif
}

// Folders of ours that we may not read, change or search are removed all
// the same. Root may do all that anyway, so as root the test runs as nobody.
TEST_F(Scratch, RemovesFoldersOfOursWithoutPermissions) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX permission bits";
#else
    if (selftest::rerun_current_test_as_nobody_if_root()) return;
    const fs::path tree = root_ / "tree";
    const struct {
        const char* name;
        mode_t mode;
    } rows[] = {{"nothing", 0}, {"read-search", 0500}, {"read-write", 0600}, {"search", 0100}};
    for (const auto& row : rows) {
        fill(tree / row.name / "inner", 2);
        ASSERT_FALSE(platform::write_whole_file(tree / row.name / "file", "f"));
    }
    // Locked from the inside out.
    for (const auto& row : rows) ASSERT_EQ(::chmod((tree / row.name / "inner").c_str(), row.mode), 0);
    for (const auto& row : rows) ASSERT_EQ(::chmod((tree / row.name).c_str(), row.mode), 0);
    const std::vector<platform::RemovalFailure> failures = platform::remove_tree(tree);
    for (const auto& failure : failures) ADD_FAILURE() << failure.path << ": " << failure.error.message();
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
#endif
}

// Every function that looks for an entry reads "not found" the same way: a
// missing entry, a missing directory on the way, and a file on the way.
TEST_F(Scratch, NothingBelowAFileIsFoundByEveryFunction) {
    ASSERT_FALSE(platform::write_whole_file(root_ / "plain", ""));
    for (const fs::path& path : {root_ / "missing", root_ / "missing" / "below", root_ / "plain" / "below"}) {
        SCOPED_TRACE(path.string());
        bool exists = true;
        EXPECT_FALSE(platform::entry_exists(path, exists));
        EXPECT_FALSE(exists);
        EXPECT_TRUE(platform::remove_tree(path).empty());
        std::string bytes;
        EXPECT_TRUE(platform::is_not_found_error(platform::read_whole_file(path, bytes)));
        EXPECT_TRUE(platform::is_not_found_error(platform::remove_file(path)));
        platform::FileLock::Outcome outcome = platform::FileLock::Outcome::locked;
        std::error_code error;
        (void)platform::FileLock::try_lock(path, /*create=*/false, outcome, error);
        EXPECT_FALSE(error);
        EXPECT_EQ(outcome, platform::FileLock::Outcome::not_found);
    }
}

TEST_F(Scratch, ExistenceFollowsLinksAndReportsOtherFailures) {
    ASSERT_FALSE(platform::write_whole_file(root_ / "file", ""));
    bool exists = false;
    EXPECT_FALSE(platform::entry_exists(root_ / "file", exists));
    EXPECT_TRUE(exists);
#ifndef _WIN32
    fs::create_symlink(root_ / "nowhere", root_ / "dangling");
    EXPECT_FALSE(platform::entry_exists(root_ / "dangling", exists));
    EXPECT_FALSE(exists);
#endif
    EXPECT_FALSE(platform::entry_exists(root_ / "file" / "below", exists));
    EXPECT_FALSE(exists);
#ifndef _WIN32
    // A name too long for the file system is no answer. (Wine says such a
    // name is not found.)
    EXPECT_TRUE(platform::entry_exists(root_ / std::string(5000, 'x'), exists));
#endif
}

// What a path leads to, links followed; a link is made holding its target
// as given, so a relative one stays relative.
TEST_F(Scratch, FollowedKindsAndLinksAsGiven) {
#ifdef _WIN32
    GTEST_SKIP() << no_links_on_windows;
#endif
    using K = platform::EntryKind;
    ASSERT_FALSE(platform::write_whole_file(root_ / "file", ""));
    ASSERT_FALSE(platform::create_directories(root_ / "dir"));
    ASSERT_FALSE(platform::create_symbolic_link("file", root_ / "to-file"));
    ASSERT_FALSE(platform::create_symbolic_link("dir", root_ / "to-dir"));
    ASSERT_FALSE(platform::create_symbolic_link("nowhere", root_ / "dangling"));
    EXPECT_EQ(fs::read_symlink(root_ / "to-file"), fs::path("file"));
    const struct {
        const char* name;
        std::optional<K> kind;
    } cases[] = {{"file", K::file},        {"dir", K::directory},      {"to-file", K::file},
                 {"to-dir", K::directory}, {"dangling", std::nullopt}, {"file/below", std::nullopt}};
    for (const auto& entry : cases) {
        std::optional<K> kind = K::other;
        EXPECT_FALSE(platform::followed_entry_kind(root_ / entry.name, kind)) << entry.name;
        EXPECT_EQ(kind, entry.kind) << entry.name;
    }
    EXPECT_TRUE(platform::create_symbolic_link("file", root_ / "to-file")) << "an existing name is kept";
}

// One entry goes, whatever it is, but never what a link leads to nor a
// directory that still holds something.
TEST_F(Scratch, RemovesOneEntryOfAnyKind) {
    ASSERT_FALSE(platform::write_whole_file(root_ / "file", ""));
    ASSERT_FALSE(platform::create_directories(root_ / "empty"));
    ASSERT_FALSE(platform::create_directories(root_ / "full" / "inner"));
#ifdef _WIN32
    std::cout << "[  NOTE    ] the link row is not run: " << no_links_on_windows << '\n';
    const auto names = {"file", "empty"};
    const std::error_code not_empty(145, std::system_category());  // ERROR_DIR_NOT_EMPTY
#else
    ASSERT_FALSE(platform::create_symbolic_link("full", root_ / "link"));
    const auto names = {"file", "empty", "link"};
    const std::error_code not_empty(ENOTEMPTY, std::system_category());
#endif
    for (const char* name : names) {
        EXPECT_FALSE(platform::remove_entry(root_ / name)) << name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / name))) << name;
    }
    EXPECT_TRUE(fs::exists(root_ / "full" / "inner"));
    EXPECT_EQ(platform::remove_entry(root_ / "full"), not_empty);
    EXPECT_TRUE(platform::is_not_found_error(platform::remove_entry(root_ / "file")));
}

// A capped read stops once it holds more than the cap, and reads a smaller
// file whole.
TEST_F(Scratch, ReadsUpToALimit) {
    const std::string content(100000, 'x');
    ASSERT_FALSE(platform::write_whole_file(root_ / "big", content));
    for (const std::size_t limit : {std::size_t{10}, content.size() - 1, content.size()}) {
        std::error_code error;
        platform::File file = platform::File::open(root_ / "big", platform::File::Access::read, error);
        ASSERT_FALSE(error);
        std::string bytes;
        ASSERT_FALSE(file.read_to_end(bytes, limit));
        if (limit < content.size()) {
            EXPECT_GT(bytes.size(), limit);
            EXPECT_LT(bytes.size(), limit + 65536) << "stops soon after the limit";
        } else {
            EXPECT_EQ(bytes, content);
        }
    }
}

TEST_F(Scratch, FilesRoundTripAndFailWithSystemErrors) {
    const fs::path path = root_ / "data";
    ASSERT_FALSE(platform::write_whole_file(path, std::string("a\0b\n", 4)));
    std::string bytes;
    ASSERT_FALSE(platform::read_whole_file(path, bytes));
    EXPECT_EQ(bytes, std::string("a\0b\n", 4));
    const std::error_code missing = platform::read_whole_file(root_ / "missing", bytes);
    EXPECT_EQ(missing, file_missing);
    EXPECT_TRUE(platform::is_not_found_error(missing));
#ifdef _WIN32
    // The system's own words (Wine's differ from Windows'), without a line break.
    const std::string text = platform::system_error_text(file_missing.value());
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
#else
    EXPECT_EQ(platform::system_error_text(ENOENT), "No such file or directory");
#endif
}

// Opened files are never inherited by a child: the descriptor carries
// close-on-exec from the moment it exists.
TEST_F(Scratch, OpenedFilesAreCloseOnExec) {
#ifdef _WIN32
    GTEST_SKIP() << "file descriptors are POSIX; Windows handles are opened not inheritable, and "
                    "the descriptor probe suite test checks what a tool inherits";
#else
    const int lowest_free = ::dup(0);
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    std::error_code error;
    platform::File file = platform::File::open(root_ / "log", platform::File::Access::write, error);
    ASSERT_FALSE(error);
    // The file took the lowest free descriptor.
    const int flags = ::fcntl(lowest_free, F_GETFD);
    ASSERT_GE(flags, 0);
    EXPECT_TRUE(flags & FD_CLOEXEC);
#endif
}

}  // namespace
