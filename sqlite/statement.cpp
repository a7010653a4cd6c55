/*
 * Drives a prepared statement through bind, step and reset, and passes failures to Database::fail,
 * which throws. Only a reference to the Database is kept, so it must outlive the statement.
 */
#include "sqlite/statement.hpp"

#include <sqlite3.h>

namespace sqlite {

Statement::Statement(const Database& database, std::string_view sql) : database_(database) {
    // If this throws, the destructor does not run, but a failed prepare leaves statement_ null and
    // nothing leaks.
    check(sqlite3_prepare_v2(database_.handle(), sql.data(), static_cast<int>(sql.size()), &statement_, nullptr));
}

Statement::~Statement() { sqlite3_finalize(statement_); }

void Statement::bind(int index, std::string_view text) {
    // An empty view may carry a null pointer, which SQLite would bind as NULL.
    const char* bytes = text.empty() ? "" : text.data();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away before
    // step().
    check(sqlite3_bind_text64(statement_, index, bytes, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Statement::bind(int index, std::int64_t value) { check(sqlite3_bind_int64(statement_, index, value)); }

bool Statement::step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    database_.fail(code);
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    // The result is ignored because it repeats the failure of the last step, which step() has
    // already thrown.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

std::int64_t Statement::int_column(int index) const { return sqlite3_column_int64(statement_, index); }

std::string Statement::text_column(int index) const {
    // Length first: the text may hold NUL bytes.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
    // Asked for after sqlite3_column_text, which may convert the value and so change its byte
    // count.
    const int length = sqlite3_column_bytes(statement_, index);
    return text == nullptr ? std::string() : std::string(text, static_cast<std::size_t>(length));
}

void Statement::check(int code) const {
    if (code != SQLITE_OK) database_.fail(code);
}

}  // namespace sqlite
