/*
 * Wraps a SQLite connection in an owning handle and turns failed calls into Error. The two
 * functions at the end work without a connection, explaining a failed open by the length of its
 * path.
 */
#include "sqlite/database.hpp"

#include <sqlite3.h>

#include <utility>

namespace sqlite {

Database Database::open(const std::string& path, int flags) {
    sqlite3* handle = nullptr;
    const int code = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    if (code != SQLITE_OK) {
        // The message is copied before the close because it belongs to the connection. SQLite
        // usually hands back a handle even when opening fails, and it must still be closed.
        const std::string message = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(code);
        sqlite3_close_v2(handle);
        throw Error(code, message);
    }
    return Database(handle);
}

// The source is left with null, which sqlite3_close_v2 ignores in its destructor.
Database::Database(Database&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Database::~Database() { sqlite3_close_v2(handle_); }

void Database::set_busy_timeout(int milliseconds) {
    const int code = sqlite3_busy_timeout(handle_, milliseconds);
    if (code != SQLITE_OK) fail(code);
}

void Database::execute(std::string_view sql) {
    const int code = sqlite3_exec(handle_, std::string(sql).c_str(), nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) fail(code);
}

void Database::fail(int code) const { throw Error(code, sqlite3_errmsg(handle_)); }

std::optional<std::size_t> longest_database_path() {
    const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    if (vfs == nullptr) return std::nullopt;
    constexpr std::size_t journal_suffix = 8;
    // An mxPathname of 512 gives 504, so a 505-byte path gets the note below and a 504-byte one
    // does not.
    return static_cast<std::size_t>(vfs->mxPathname) - journal_suffix;
}

std::optional<std::string> path_too_long_note(std::size_t path_size) {
    const std::optional<std::size_t> longest = longest_database_path();
    if (!longest || path_size <= *longest) return std::nullopt;
    return "the path is " + std::to_string(path_size) + " bytes long; SQLite opens no path longer than " +
           std::to_string(*longest) + " bytes";
}

}  // namespace sqlite
