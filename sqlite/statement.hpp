// A prepared statement, finalized on every path out of the scope that made
// it. Every failure throws Error with the connection's message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sqlite/database.hpp"

struct sqlite3_stmt;

namespace sqlite {

class Statement {
  public:
    // Prepares the first statement of `sql`.
    Statement(const Database& database, std::string_view sql);
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters count from 1. Text is bound as given, NUL bytes included.
    void bind(int index, std::string_view text);
    void bind(int index, std::int64_t value);

    // True while a row is available, false once the statement is done.
    bool step();
    // Steps until done, rows ignored.
    void run();
    // Ready to run again, parameters cleared.
    void reset();

    std::int64_t int_column(int index) const;
    std::string text_column(int index) const;

  private:
    void check(int code) const;

    const Database& database_;
    sqlite3_stmt* statement_ = nullptr;
};

}  // namespace sqlite
