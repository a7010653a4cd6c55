// The suite states the spool it expects from any vorn, the stand-in the one
// it makes: the two must be the same table, or the suite would be checking
// the stand-in against something no vorn does.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "sqlite/statement.hpp"
#include "tests/sandbox_home.hpp"
#include "tests/spool.hpp"
#include "vorn/spool.hpp"

namespace suite_tests {
namespace {

using namespace hook_chain;

// Every object of the database and every column of each table, as SQLite
// reads them back: spelling and layout of the statements do not count.
std::vector<std::string> shape(const std::filesystem::path& file) {
    // Read-only opening does not create a missing file, so a spool that was never made is an
    // error, not an empty shape.
    const sqlite::Database db = sqlite::Database::open(file.string(), SQLITE_OPEN_READONLY);
    std::vector<std::string> tables;
    std::vector<std::string> lines;
    // Sorting makes the order in which the objects were created irrelevant.
    sqlite::Statement objects(db, "SELECT type, name FROM sqlite_master ORDER BY type, name");
    while (objects.step()) {
        lines.push_back(objects.text_column(0) + " " + objects.text_column(1));
        if (objects.text_column(0) == "table") tables.push_back(objects.text_column(1));
    }
    for (const std::string& table : tables) {
        sqlite::Statement columns(db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_xinfo(?1)");
        columns.bind(1, table);
        while (columns.step()) {
            lines.push_back(table + "." + columns.text_column(0) + " " + columns.text_column(1) +
                            " notnull=" + columns.text_column(2) + " default=" + columns.text_column(3) +
                            " pk=" + columns.text_column(4));
        }
    }
    return lines;
}

class SpoolSchema : public testing::Test {
  protected:
    // The home must come first: both paths are built from it, and members are initialised in order
    // of declaration.
    SandboxHome home = make_sandbox_home();
    std::filesystem::path suite_spool = home.path().join("suite.db").path();
    std::filesystem::path stand_in_spool = home.path().join("stand-in.db").path();
};

TEST_F(SpoolSchema, TheSuiteAndTheStandInMakeTheSameTable) {
    {
        // The inner scope closes this connection before shape() opens the file again.
        SpoolConnection spool = open_spool(suite_spool);
        create_spool_table(spool);
        insert_spool_message(spool, "friend", "seed", 0, 0);
    }
    vorn::Spool::open_or_create(stand_in_spool).add("friend", "seed", 0);

    const std::vector<std::string> expected = shape(suite_spool);
    // Two empty shapes would compare equal and prove nothing.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(shape(stand_in_spool), expected);
}

TEST_F(SpoolSchema, TheSuiteSeedsAndCountsASpoolTheStandInMade) {
    vorn::Spool::open_or_create(stand_in_spool).add("friend", "from the stand-in", 0);
    {
        SpoolConnection spool = open_spool(stand_in_spool);
        create_spool_table(spool);
        insert_spool_message(spool, "friend", "from the suite", 0, 0);
        // One message from each side makes two pending and none delivered; after the delivery
        // below the two counts have changed places.
        EXPECT_EQ(count_pending_messages(spool), 2);
        EXPECT_EQ(count_delivered_messages(spool), 0);
    }

    std::vector<std::string> shown;
    const vorn::Delivery delivery = vorn::Spool::open_existing(stand_in_spool)
                                        .deliver_pending(0, home.path().join("claims").path(),
                                                         [&](const std::vector<vorn::SpoolMessage>& messages) {
                                                             for (const auto& message : messages) {
                                                                 // The bodies are copied because `shown` is read
                                                                 // after the callback's list may be gone.
                                                                 shown.push_back(message.body);
                                                             }
                                                         });

    EXPECT_EQ(delivery.shown, 2u);
    // The order counts too: the message added first is shown first.
    EXPECT_EQ(shown, (std::vector<std::string>{"from the stand-in", "from the suite"}));
    // A new connection reads the counts, so they come from what the delivery stored in the file.
    SpoolConnection spool = open_spool(stand_in_spool);
    EXPECT_EQ(count_delivered_messages(spool), 2);
    EXPECT_EQ(count_pending_messages(spool), 0);
}

}  // namespace
}  // namespace suite_tests
