// One open SQLite database, closed when dropped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "sqlite/error.hpp"

struct sqlite3;

namespace sqlite {

class Database {
  public:
    // Opens `path` (UTF-8) with SQLite's SQLITE_OPEN_* `flags`. Throws Error
    // carrying SQLite's message, or the code's description when SQLite could
    // not even make a connection.
    static Database open(const std::string& path, int flags);

    Database(Database&& other) noexcept;
    Database& operator=(Database&&) = delete;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // How long a statement waits for another connection's lock before it
    // fails as busy.
    void set_busy_timeout(int milliseconds);
    // Runs every statement of `sql` in turn, rows ignored.
    void execute(std::string_view sql);

    // Throws the Error for `code`, with the connection's current message.
    [[noreturn]] void fail(int code) const;
    sqlite3* handle() const { return handle_; }

  private:
    explicit Database(sqlite3* handle) : handle_(handle) {}

    sqlite3* handle_;
};

// The longest path SQLite's default file layer opens as a database: its cap
// on names, less room for "-journal", far below the system's limit. SQLite
// says no more than that it cannot open a longer one. Empty when there is
// no file layer.
std::optional<std::size_t> longest_database_path();

// Why SQLite could not open a database path of `path_size` bytes when it is
// longer than longest_database_path() ("the path is N bytes long; SQLite
// opens no path longer than L bytes"); empty when its length is not why.
std::optional<std::string> path_too_long_note(std::size_t path_size);

}  // namespace sqlite
