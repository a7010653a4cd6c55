// The spool operations: their exact statements, the seed row, the counts,
// and every named failure condition.
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "selftests/suite/abort_text.hpp"
#include "tests/sandbox_home.hpp"
#include "tests/spool.hpp"

namespace suite_tests {
namespace {

using namespace hook_chain;
const auto here = std::source_location::current();

class SpoolTest : public testing::Test {
  protected:
    SandboxHome home = make_sandbox_home();
    std::filesystem::path spool_path = home.path().join("spool.db").path();
};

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
    create_spool_table(spool);

    EXPECT_TRUE(std::filesystem::exists(spool_path));
    EXPECT_EQ(query_integer(spool, "SELECT COUNT(*) FROM messages", here), 1);
    EXPECT_EQ(query_integer(spool,
                            "SELECT sql = 'CREATE TABLE messages (\n"
                            "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                            "            from_id TEXT NOT NULL,\n"
                            "            body TEXT NOT NULL,\n"
                            "            created_at INTEGER NOT NULL,\n"
                            "            ttl_seconds INTEGER NOT NULL DEFAULT 0,\n"
                            "            delivered INTEGER NOT NULL DEFAULT 0\n"
                            "        )' FROM sqlite_master WHERE name = 'messages'",
                            here),
              1);
}

TEST_F(SpoolTest, SeedMessageBecomesRowOneWaitingForDelivery) {
    {
        SpoolConnection spool = open_spool(spool_path);
        create_spool_table(spool);
        insert_spool_message(spool, "friend", "Hello from integration test", 0, 0);
    }
    SpoolConnection spool = open_spool(spool_path);
    EXPECT_EQ(query_integer(spool,
                            "SELECT COUNT(*) FROM messages WHERE id = 1 AND from_id = 'friend' AND "
                            "body = 'Hello from integration test' AND created_at = 0 AND ttl_seconds = 0 AND "
                            "delivered = 0",
                            here),
              1);
    EXPECT_EQ(count_pending_messages(spool), 1);
    EXPECT_EQ(count_delivered_messages(spool), 0);
}

TEST_F(SpoolTest, CountsOnAnEmptyTableAreZero) {
    SpoolConnection spool = open_spool(spool_path);
    create_spool_table(spool);
    EXPECT_EQ(count_delivered_messages(spool), 0);
    EXPECT_EQ(count_pending_messages(spool), 0);
}

TEST_F(SpoolTest, RowsMarkedOtherThanZeroOrOneCountAsNeither) {
    SpoolConnection spool = open_spool(spool_path);
    create_spool_table(spool);
    insert_spool_message(spool, "friend", "body", 0, 0);
    execute_batch(spool, "UPDATE messages SET delivered = 2", here);
    EXPECT_EQ(count_delivered_messages(spool), 0);
    EXPECT_EQ(count_pending_messages(spool), 0);
}

TEST_F(SpoolTest, CommentsAfterTheStatementAreNoSecondStatement) {
    SpoolConnection spool = open_spool(spool_path);
    create_spool_table(spool);
    EXPECT_EQ(query_integer(spool, "SELECT 7 -- the answer\n  /* more */  ", here), 7);
}

TEST_F(SpoolTest, OpeningADirectoryFailsNamingThePath) {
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
    if (longest > 1000) GTEST_SKIP() << "this file layer takes paths of " << longest << " bytes";
    std::filesystem::path directory = home.path().path();
    while (directory.string().size() + 10 <= longest) directory /= std::string(100, 'd');
    std::filesystem::create_directories(directory);
    const std::filesystem::path long_spool = directory / "spool.db";
    ASSERT_GT(long_spool.string().size(), longest);

    const auto message = abort_message([&] { open_spool(long_spool); });

    EXPECT_EQ(message, setup_failure_text("unable to open database file: " + long_spool.string() + " (" +
                                          std::to_string(long_spool.string().size()) +
                                          " bytes; SQLite opens no path longer than " + std::to_string(longest) +
                                          " bytes)"));
}

struct SpoolFailureRow {
    std::string label;
    std::function<void(SpoolConnection&)> operation;
    std::string description;
};

void PrintTo(const SpoolFailureRow& row, std::ostream* out) { *out << row.label; }

class SpoolFailure : public SpoolTest, public testing::WithParamInterface<SpoolFailureRow> {};

TEST_P(SpoolFailure, EndsTheCaseInTheSetupFailureForm) {
    SpoolConnection spool = open_spool(spool_path);
    create_spool_table(spool);
    const auto message = abort_message([&] { GetParam().operation(spool); });
    EXPECT_EQ(message, setup_failure_text(GetParam().description));
}

void insert(SpoolConnection& spool, std::string_view sql) { execute_insert(spool, sql, "a", "b", 0, 0, here); }

INSTANTIATE_TEST_SUITE_P(
    Conditions, SpoolFailure,
    testing::Values(
        SpoolFailureRow{"insert_with_second_statement",
                        [](SpoolConnection& s) { insert(s, std::string(spool_sql::insert_message) + "; SELECT 1"); },
                        "the statement text holds more than one statement"},
        SpoolFailureRow{"insert_with_three_parameters",
                        [](SpoolConnection& s) {
                            insert(s, "INSERT INTO messages (from_id, body, created_at) VALUES (?1, ?2, ?3)");
                        },
                        "wrong number of parameters: the statement has 3, expected 4"},
        SpoolFailureRow{"insert_returning_rows", [](SpoolConnection& s) { insert(s, "SELECT ?1, ?2, ?3, ?4"); },
                        "the insert returned rows"},
        SpoolFailureRow{"insert_into_missing_table",
                        [](SpoolConnection& s) { insert(s, "INSERT INTO nowhere VALUES (?1, ?2, ?3, ?4)"); },
                        "SQL logic error"},
        SpoolFailureRow{"insert_breaking_a_constraint",
                        [](SpoolConnection& s) {
                            insert(s,
                                   "INSERT INTO messages (from_id, body, created_at, ttl_seconds) "
                                   "VALUES (?1, ?2, ?3, ?4 + NULL)");
                        },
                        "constraint failed"},
        SpoolFailureRow{"count_with_second_statement",
                        [](SpoolConnection& s) { query_integer(s, "SELECT 1; SELECT 2", here); },
                        "the statement text holds more than one statement"},
        SpoolFailureRow{"count_with_a_parameter",
                        [](SpoolConnection& s) {
                            query_integer(s, "SELECT COUNT(*) FROM messages WHERE delivered = ?1", here);
                        },
                        "wrong number of parameters: the statement has 1, expected 0"},
        SpoolFailureRow{"count_without_row", [](SpoolConnection& s) { query_integer(s, "SELECT 1 WHERE 0", here); },
                        "the count query returned no row"},
        SpoolFailureRow{"count_of_text", [](SpoolConnection& s) { query_integer(s, "SELECT 'one'", here); },
                        "the count column is not an integer"},
        SpoolFailureRow{"batch_with_failing_second_statement",
                        [](SpoolConnection& s) {
                            execute_batch(s, "CREATE TABLE t (x); CREATE TABLE t (x)", here);
                        },
                        "SQL logic error"}),
    [](const testing::TestParamInfo<SpoolFailureRow>& info) { return info.param.label; });

}  // namespace
}  // namespace suite_tests
