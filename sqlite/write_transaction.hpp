// A write transaction, rolled back unless committed.
#pragma once

#include "sqlite/database.hpp"

namespace sqlite {

class WriteTransaction {
  public:
    // BEGIN IMMEDIATE takes the write lock up front, so what the transaction
    // reads cannot change before it writes, and no read lock waits for the
    // write lock (SQLite refuses that wait at once).
    explicit WriteTransaction(const Database& database);
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    ~WriteTransaction();

    void commit();

  private:
    const Database& database_;
    bool committed_ = false;
};

}  // namespace sqlite
