/*
 * Turns each SQLite error met while opening, seeding or counting a message spool into a set-up
 * failure of the running case. Opening has its own error handling, and later steps share one
 * wrapper that asks the connection for its file name. A spool is opened first, then given its
 * table, since inserts and counts name that table and fail without it.
 */
#include "tests/spool.hpp"

#include <optional>
#include <string>

#include <sqlite3.h>

#include "platform/text.hpp"
#include "runner/check.hpp"
#include "runner/utf8.hpp"
#include "sqlite/statement.hpp"

namespace hook_chain {
namespace {

// Runs `operation`, the step named `step`, on `spool`; what SQLite reports
// ends the case in the set-up failure form with SQLite's description of the
// result code, the spool's path and the step.
template <typename Operation>
decltype(auto) or_setup_failure(const SpoolConnection& spool, std::string_view step, std::source_location where,
                                Operation&& operation) {
    // Only sqlite::Error is turned into a set-up failure; other exceptions pass through. The
    // operation's result is returned as it is, so steps with and without a value share this path.
    try {
        return operation();
    } catch (const sqlite::Error& error) {
        const char* path = sqlite3_db_filename(spool.handle(), "main");
        // SQLite gives no file name for an in-memory or temporary database; the failure then
        // carries neither path nor step.
        if (path == nullptr || *path == '\0') runner::setup_failed(error.code_text(), where);
        runner::setup_failed_at(error.code_text(), platform::path_from_utf8(path), step, where);
    }
}

std::int64_t count(SpoolConnection& spool, std::string_view sql, std::string_view step, std::source_location where) {
    return or_setup_failure(spool, step, where, [&] {
        sqlite::Statement statement(spool, sql);
        statement.step();  // a count always yields its one row
        return statement.int_column(0);
    });
}

}  // namespace

SpoolConnection open_spool(const std::filesystem::path& path, std::source_location where) {
    const std::string path_text = platform::path_to_utf8(path);
    if (!runner::is_valid_utf8(path_text)) runner::setup_failed("the spool path is not valid UTF-8", where);
    // NUL is valid UTF-8, so the check above lets it through, yet it would end the name early
    // where SQLite reads a C string.
    if (path_text.find('\0') != std::string::npos) {
        runner::setup_failed("the spool path holds a NUL byte", where);
    }

    // NOMUTEX means one connection must not be used by two threads at once. With URI, a path
    // starting with "file:" is read as a URI.
    constexpr int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                          SQLITE_OPEN_EXRESCODE;
    try {
        SpoolConnection spool = SpoolConnection::open(path_text, flags);
        spool.set_busy_timeout(5000);
        return spool;
    } catch (const sqlite::Error& error) {
        std::string description(error.code_text());
        if (error.cannot_open()) {
            description += ": " + path_text;
            if (const auto note = sqlite::path_too_long_note(path_text.size())) description += " (" + *note + ")";
        }
        runner::setup_failed(description, where);
    }
}

void create_spool_table(SpoolConnection& spool, std::source_location where) {
    or_setup_failure(spool, "creating the messages table", where,
                     [&] { sqlite::Statement(spool, spool_sql::create_table).run(); });
}

void insert_spool_message(SpoolConnection& spool, std::string_view from_id, std::string_view body,
                          std::int64_t created_at, std::int64_t ttl_seconds, std::source_location where) {
    or_setup_failure(spool, "inserting a message", where, [&] {
        sqlite::Statement insert(spool, spool_sql::insert_message);
        // Indexes start at 1 and match ?1 to ?4. The delivered column is left to its default of 0,
        // so a new row counts as pending.
        insert.bind(1, from_id);
        insert.bind(2, body);
        insert.bind(3, created_at);
        insert.bind(4, ttl_seconds);
        insert.run();
    });
}

std::int64_t count_delivered_messages(SpoolConnection& spool, std::source_location where) {
    return count(spool, spool_sql::count_delivered, "counting delivered messages", where);
}

std::int64_t count_pending_messages(SpoolConnection& spool, std::source_location where) {
    return count(spool, spool_sql::count_pending, "counting pending messages", where);
}

}  // namespace hook_chain
