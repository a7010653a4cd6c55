#include "tests/spool.hpp"

#include <memory>
#include <string>
#include <utility>

#include <sqlite3.h>

#include "platform/text.hpp"
#include "runner/check.hpp"
#include "runner/utf8.hpp"

namespace hook_chain {
namespace {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const {
        sqlite3_reset(statement);
        sqlite3_finalize(statement);
    }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

[[noreturn]] void fail_with_code(int code, std::source_location where) {
    runner::setup_failed(sqlite3_errstr(code), where);
}

// Prepares the first statement of `sql`; `rest` receives the text after it.
// An empty result means the text held only whitespace or comments.
Statement prepare_next(sqlite3* db, std::string_view sql, std::string_view& rest, std::source_location where) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int code = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
    Statement statement(raw);
    if (code != SQLITE_OK) fail_with_code(code, where);
    rest = sql.substr(static_cast<std::size_t>(tail - sql.data()));
    return statement;
}

// Prepares `sql` as exactly one statement taking `parameters` parameters.
Statement prepare_single(sqlite3* db, std::string_view sql, int parameters, std::source_location where) {
    std::string_view rest;
    Statement statement = prepare_next(db, sql, rest, where);
    if (!statement) runner::setup_failed("the statement text holds no statement", where);
    std::string_view after_rest;
    if (prepare_next(db, rest, after_rest, where)) {
        runner::setup_failed("the statement text holds more than one statement", where);
    }
    const int actual = sqlite3_bind_parameter_count(statement.get());
    if (actual != parameters) {
        runner::setup_failed("wrong number of parameters: the statement has " + std::to_string(actual) +
                                 ", expected " + std::to_string(parameters),
                             where);
    }
    return statement;
}

void bind_text(sqlite3_stmt* statement, int index, std::string_view text, std::source_location where) {
    // An empty view may carry a null pointer, which SQLite would bind as NULL.
    const char* bytes = text.empty() ? "" : text.data();
    const int code = sqlite3_bind_text(statement, index, bytes, static_cast<int>(text.size()),
                                       SQLITE_TRANSIENT);
    if (code != SQLITE_OK) fail_with_code(code, where);
}

void bind_integer(sqlite3_stmt* statement, int index, std::int64_t value, std::source_location where) {
    const int code = sqlite3_bind_int64(statement, index, value);
    if (code != SQLITE_OK) fail_with_code(code, where);
}

}  // namespace

SpoolConnection::SpoolConnection(SpoolConnection&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

SpoolConnection::~SpoolConnection() {
    if (handle_ != nullptr) sqlite3_close_v2(handle_);
}

SpoolConnection open_spool(const std::filesystem::path& path, std::source_location where) {
    const std::string path_text = platform::path_to_utf8(path);
    if (!runner::is_valid_utf8(path_text)) runner::setup_failed("the spool path is not valid UTF-8", where);
    if (path_text.find('\0') != std::string::npos) {
        runner::setup_failed("the spool path holds a NUL byte", where);
    }

    sqlite3* raw = nullptr;
    constexpr int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                          SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    const int code = sqlite3_open_v2(path_text.c_str(), &raw, flags, nullptr);
    SpoolConnection spool(raw);
    if (code != SQLITE_OK) {
        std::string description = sqlite3_errstr(code);
        if ((code & 0xff) == SQLITE_CANTOPEN) {
            description += ": " + path_text;
            // SQLite caps path names far below the system's limit (its file
            // layer's cap, less room for "-journal") and says no more than
            // that it cannot open the file.
            const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
            constexpr std::size_t journal_suffix = 8;
            if (vfs != nullptr && path_text.size() + journal_suffix > static_cast<std::size_t>(vfs->mxPathname)) {
                description += " (" + std::to_string(path_text.size()) + " bytes; SQLite opens no path longer than " +
                               std::to_string(static_cast<std::size_t>(vfs->mxPathname) - journal_suffix) + " bytes)";
            }
        }
        runner::setup_failed(description, where);
    }
    const int timeout_code = sqlite3_busy_timeout(raw, 5000);
    if (timeout_code != SQLITE_OK) fail_with_code(timeout_code, where);
    return spool;
}

void execute_batch(SpoolConnection& spool, std::string_view sql, std::source_location where) {
    std::string_view rest = sql;
    while (!rest.empty()) {
        std::string_view next;
        const Statement statement = prepare_next(spool.handle(), rest, next, where);
        if (!statement) break;
        const int code = sqlite3_step(statement.get());
        if (code != SQLITE_ROW && code != SQLITE_DONE) fail_with_code(code, where);
        rest = next;
    }
}

void execute_insert(SpoolConnection& spool, std::string_view sql, std::string_view text1,
                    std::string_view text2, std::int64_t integer3, std::int64_t integer4,
                    std::source_location where) {
    const Statement statement = prepare_single(spool.handle(), sql, 4, where);
    bind_text(statement.get(), 1, text1, where);
    bind_text(statement.get(), 2, text2, where);
    bind_integer(statement.get(), 3, integer3, where);
    bind_integer(statement.get(), 4, integer4, where);
    const int code = sqlite3_step(statement.get());
    if (code == SQLITE_ROW) runner::setup_failed("the insert returned rows", where);
    if (code != SQLITE_DONE) fail_with_code(code, where);
}

std::int64_t query_integer(SpoolConnection& spool, std::string_view sql, std::source_location where) {
    const Statement statement = prepare_single(spool.handle(), sql, 0, where);
    const int code = sqlite3_step(statement.get());
    if (code == SQLITE_DONE) runner::setup_failed("the count query returned no row", where);
    if (code != SQLITE_ROW) fail_with_code(code, where);
    if (sqlite3_column_type(statement.get(), 0) != SQLITE_INTEGER) {
        runner::setup_failed("the count column is not an integer", where);
    }
    return sqlite3_column_int64(statement.get(), 0);
}

void create_spool_table(SpoolConnection& spool, std::source_location where) {
    execute_batch(spool, spool_sql::create_table, where);
}

void insert_spool_message(SpoolConnection& spool, std::string_view from_id, std::string_view body,
                          std::int64_t created_at, std::int64_t ttl_seconds, std::source_location where) {
    execute_insert(spool, spool_sql::insert_message, from_id, body, created_at, ttl_seconds, where);
}

std::int64_t count_delivered_messages(SpoolConnection& spool, std::source_location where) {
    return query_integer(spool, spool_sql::count_delivered, where);
}

std::int64_t count_pending_messages(SpoolConnection& spool, std::source_location where) {
    return query_integer(spool, spool_sql::count_pending, where);
}

}  // namespace hook_chain
