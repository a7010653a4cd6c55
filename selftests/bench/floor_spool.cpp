// The spool work of the suite's pending-message case, for the floor
// (suite_floor.c): the same table and message before the tool runs, the same
// two counts after it, through SQLite's C interface. A failure ends the floor.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <sqlite3.h>

#include "tests/spool.hpp"

namespace {

sqlite3* open_spool(const char* path) {
    sqlite3* spool = nullptr;
    constexpr int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                          SQLITE_OPEN_EXRESCODE;
    if (sqlite3_open_v2(path, &spool, flags, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "suite_floor: cannot open %s\n", path);
        std::exit(2);
    }
    sqlite3_busy_timeout(spool, 5000);
    return spool;
}

// Prepares `sql`, binds the message's fields when it has parameters, and
// steps it once.
void run(sqlite3* spool, std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(spool, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "suite_floor: %s\n", sqlite3_errmsg(spool));
        std::exit(2);
    }
    if (sqlite3_bind_parameter_count(statement) == 4) {
        sqlite3_bind_text(statement, 1, "friend", -1, SQLITE_STATIC);
        sqlite3_bind_text(statement, 2, "Hello from integration test", -1, SQLITE_STATIC);
        sqlite3_bind_int64(statement, 3, 0);
        sqlite3_bind_int64(statement, 4, 0);
    }
    const int stepped = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (stepped != SQLITE_ROW && stepped != SQLITE_DONE) {
        std::fprintf(stderr, "suite_floor: %s\n", sqlite3_errmsg(spool));
        std::exit(2);
    }
}

}  // namespace

extern "C" void floor_seed_spool(const char* path) {
    sqlite3* spool = open_spool(path);
    run(spool, hook_chain::spool_sql::create_table);
    run(spool, hook_chain::spool_sql::insert_message);
    sqlite3_close(spool);
}

extern "C" void floor_count_spool(const char* path) {
    sqlite3* spool = open_spool(path);
    run(spool, hook_chain::spool_sql::count_delivered);
    run(spool, hook_chain::spool_sql::count_pending);
    sqlite3_close(spool);
}
