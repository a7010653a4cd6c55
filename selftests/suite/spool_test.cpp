// The spool operations: their exact statements, the seed row, the counts,
// and every named failure condition.
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "selftests/suite/abort_text.hpp"
#include "sqlite/statement.hpp"
#include "tests/file_io.hpp"
#include "tests/sandbox_home.hpp"
#include "tests/spool.hpp"

namespace suite_tests {
namespace {

using namespace hook_chain;

// Reads one integer straight from the spool, past the fixtures.
std::int64_t query_integer(SpoolConnection& spool, std::string_view sql) {
    sqlite::Statement statement(spool, sql);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so works in void functions
    // alone. The query text is printed to show which call found no row.
    EXPECT_TRUE(statement.step()) << sql;
    return statement.int_column(0);
}

// GoogleTest builds a new fixture for each test, so no test sees another's spool. Connections are
// locals of the test bodies and are destroyed before the home that contains their file.
class SpoolTest : public testing::Test {
  protected:
    // Must stay above `spool_path`, whose initialiser uses it: members are initialised in the
    // order of declaration.
    SandboxHome home = make_sandbox_home();
    // Just a name at this point; the file does not exist until a test opens or writes it.
    std::filesystem::path spool_path = home.path().join("spool.db").path();
};

// Any edit that adds or drops a byte of a statement shows up here, even a change of white space
// that SQLite would ignore.
TEST_F(SpoolTest, StatementTextsHaveTheirExactLengths) {
    EXPECT_EQ(spool_sql::create_table.size(), 306u);
    EXPECT_EQ(spool_sql::insert_message.size(), 85u);
    EXPECT_EQ(spool_sql::count_delivered.size(), 49u);
    EXPECT_EQ(spool_sql::count_pending.size(), 49u);
}

TEST_F(SpoolTest, CreatesTheTableWithTheSchemaTextTwiceWithoutHarm) {
    SpoolConnection spool = open_spool(spool_path);
    create_spool_table(spool);
    insert_spool_message(spool, "friend", "Hello from integration test", 0, 0);
    // The second creation comes after the insert on purpose: the row counted below shows that the
    // existing table was kept and not replaced.
    create_spool_table(spool);

    EXPECT_TRUE(std::filesystem::exists(spool_path));
    EXPECT_EQ(query_integer(spool, "SELECT COUNT(*) FROM messages"), 1);
    // SQLite keeps the statement from the table's name on.
    constexpr std::string_view if_missing = "CREATE TABLE IF NOT EXISTS ";
    // Guards the substr below, which cuts off a prefix of this length without looking at it.
    ASSERT_TRUE(spool_sql::create_table.starts_with(if_missing));
    sqlite::Statement stored(spool, "SELECT sql FROM sqlite_master WHERE name = 'messages'");
    ASSERT_TRUE(stored.step());
    // The 306-byte statement loses its 27-byte opening, and the remaining 279 bytes follow the 13
    // bytes of `CREATE TABLE `, so 292 bytes are expected.
    EXPECT_EQ(stored.text_column(0), "CREATE TABLE " + std::string(spool_sql::create_table.substr(if_missing.size())));
}

TEST_F(SpoolTest, SeedMessageBecomesRowOneWaitingForDelivery) {
    {
        SpoolConnection spool = open_spool(spool_path);
        create_spool_table(spool);
        insert_spool_message(spool, "friend", "Hello from integration test", 0, 0);
    }
    // A second connection, opened after the first has gone out of scope, so the row must come from
    // the file and not from the state of the connection that wrote it.
    SpoolConnection spool = open_spool(spool_path);
    // All the columns are tested in one WHERE clause: the count is 1 if every value is as expected
    // and 0 if a single one differs.
    EXPECT_EQ(query_integer(spool,
                            "SELECT COUNT(*) FROM messages WHERE id = 1 AND from_id = 'friend' AND "
                            "body = 'Hello from integration test' AND created_at = 0 AND ttl_seconds = 0 AND "
                            "delivered = 0"),
              1);
    EXPECT_EQ(count_pending_messages(spool), 1);
    EXPECT_EQ(count_delivered_messages(spool), 0);
}

TEST_F(SpoolTest, CountsOnAnEmptyTableAreZero) {
    SpoolConnection spool = open_spool(spool_path);
    create_spool_table(spool);
    // A table without rows is a normal answer of 0, unlike a missing table, which ends the case
    // (see the SpoolFailure rows).
    EXPECT_EQ(count_delivered_messages(spool), 0);
    EXPECT_EQ(count_pending_messages(spool), 0);
}

TEST_F(SpoolTest, RowsMarkedOtherThanZeroOrOneCountAsNeither) {
    SpoolConnection spool = open_spool(spool_path);
    create_spool_table(spool);
    insert_spool_message(spool, "friend", "body", 0, 0);
    // Written directly, since insert_spool_message has no argument for this column. One row
    // exists, yet both counts are 0, so their sum is not the number of messages.
    spool.execute("UPDATE messages SET delivered = 2");
    EXPECT_EQ(count_delivered_messages(spool), 0);
    EXPECT_EQ(count_pending_messages(spool), 0);
}

TEST_F(SpoolTest, EmptyTextsAreStoredAsEmptyNotMissing) {
    SpoolConnection spool = open_spool(spool_path);
    create_spool_table(spool);
    // A default string_view has a null data pointer, and SQLite binds a null text pointer as NULL.
    // NULL = '' is not true in SQL, so the count would then be 0. The second text is empty with a
    // valid pointer, so both forms are covered.
    insert_spool_message(spool, std::string_view(), "", 0, 0);
    EXPECT_EQ(query_integer(spool, "SELECT COUNT(*) FROM messages WHERE from_id = '' AND body = ''"), 1);
}

TEST_F(SpoolTest, OpeningADirectoryFailsNamingThePath) {
    // The home directory exists, so the open fails because of what the path is, not because it is
    // missing.
    const auto message = abort_message([&] { open_spool(home.path().path()); });
    EXPECT_EQ(message, setup_failure_text("unable to open database file: " + home.path().path().string()));
}

// SQLite caps path names far below the system's limit; the failure says so
// instead of leaving a bare "unable to open".
TEST_F(SpoolTest, APathTooLongForSqliteNamesItsLengthAndTheLimit) {
    const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    ASSERT_NE(vfs, nullptr);
    // The journal's name, eight bytes longer, must fit SQLite's file layer too.
    const auto longest = static_cast<std::size_t>(vfs->mxPathname) - 8;
    // The paths made here pass that by up to 110 bytes and must stay
    // within what the system itself opens (4096 bytes on Linux; Windows'
    // long-path names take far more).
    if (longest > 3000) GTEST_SKIP() << "this file layer takes paths of " << longest << " bytes";
    // Suppose a limit of 504 and a home of 15 bytes. Each pass adds a slash and 100 letters: 116,
    // 217, 318, 419, 520. There the loop stops, and `/spool.db` brings the path to 529 bytes, 25
    // over the limit. Parts of 100 bytes stay below the system's limit for a single name.
    std::filesystem::path directory = home.path().path();
    while (directory.string().size() + 10 <= longest) directory /= std::string(100, 'd');
    // The directories really exist, which leaves the length as the reason for the failure.
    std::filesystem::create_directories(directory);
    const std::filesystem::path long_spool = directory / "spool.db";
    ASSERT_GT(long_spool.string().size(), longest);

    const auto message = abort_message([&] { open_spool(long_spool); });

    EXPECT_EQ(message, setup_failure_text("unable to open database file: " + long_spool.string() + " (the path is " +
                                          std::to_string(long_spool.string().size()) +
                                          " bytes long; SQLite opens no path longer than " + std::to_string(longest) +
                                          " bytes)"));
}

// What a tool under test may have left in the spool, and what each fixture
// then reports.
struct SpoolFailureRow {
    // Also the suffix of the test name, so it must be unique and made of letters, digits and
    // underscores.
    std::string label;
    std::string left_by_the_tool;  // statements run on the spool first
    // The call expected to end the case; it runs inside abort_message, after the statements above
    // have succeeded.
    std::function<void(SpoolConnection&)> operation;
    std::string description;
    // What the fixture was doing when it failed, as named in the message.
    std::string step;
};

void PrintTo(const SpoolFailureRow& row, std::ostream* out) { *out << row.label; }

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second testing::Test
// base beside the one from SpoolTest.
class SpoolFailure : public SpoolTest, public testing::WithParamInterface<SpoolFailureRow> {};

TEST_P(SpoolFailure, EndsTheCaseInTheSetupFailureForm) {
    SpoolConnection spool = open_spool(spool_path);
    // Outside abort_message, so that trouble in the preparation is not mistaken for the failure
    // being tested.
    spool.execute(GetParam().left_by_the_tool);
    const auto message = abort_message([&] { GetParam().operation(spool); });
    EXPECT_EQ(message, setup_failure_text(GetParam().description, spool_path.string(), GetParam().step));
}

// Has the signature the rows need. Its sender 'a' is the value that the CHECK constraint in the
// second row refuses.
void insert(SpoolConnection& spool) { insert_spool_message(spool, "a", "b", 0, 0); }

INSTANTIATE_TEST_SUITE_P(
    Conditions, SpoolFailure,
    testing::Values(
        SpoolFailureRow{"insert_without_a_table", "", insert, "SQL logic error", "inserting a message"},
        SpoolFailureRow{"insert_breaking_the_tools_constraint",
                        "CREATE TABLE messages (id INTEGER PRIMARY KEY, from_id TEXT CHECK (from_id <> 'a'), "
                        "body TEXT, created_at INTEGER, ttl_seconds INTEGER, delivered INTEGER DEFAULT 0)",
                        [](SpoolConnection& s) {
                            // The tool's table already has this name, so IF NOT EXISTS leaves it
                            // and its constraint in place, and the insert is what fails.
                            create_spool_table(s);
                            insert(s);
                        },
                        "constraint failed", "inserting a message"},
        SpoolFailureRow{"count_delivered_without_a_table", "", [](SpoolConnection& s) { count_delivered_messages(s); },
                        "SQL logic error", "counting delivered messages"},
        SpoolFailureRow{"count_pending_of_a_table_without_the_column", "CREATE TABLE messages (id INTEGER)",
                        [](SpoolConnection& s) { count_pending_messages(s); }, "SQL logic error",
                        "counting pending messages"}),
    [](const testing::TestParamInfo<SpoolFailureRow>& info) { return info.param.label; });

TEST_F(SpoolTest, ASpoolThatIsNoDatabaseEndsTheCaseInTheSetupFailureForm) {
    write_file(spool_path, std::string(4096, 'x'));
    // Opening succeeds even on 4096 letters, because SQLite does not read the header until a
    // statement needs it. The failure therefore belongs to the first statement, the creation of
    // the table.
    SpoolConnection spool = open_spool(spool_path);
    const auto message = abort_message([&] { create_spool_table(spool); });
    EXPECT_EQ(message,
              setup_failure_text("file is not a database", spool_path.string(), "creating the messages table"));
}

}  // namespace
}  // namespace suite_tests
