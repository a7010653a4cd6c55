/*
 * Ties a write transaction to a scope, so leaving early undoes it.
 */
#include "sqlite/write_transaction.hpp"

#include <sqlite3.h>

#include "sqlite/statement.hpp"

namespace sqlite {

WriteTransaction::WriteTransaction(const Database& database) : database_(database) {
    Statement(database_, "BEGIN IMMEDIATE").run();
}

WriteTransaction::~WriteTransaction() {
    // The result is ignored, as a destructor must not throw.
    if (!committed_) sqlite3_exec(database_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void WriteTransaction::commit() {
    Statement(database_, "COMMIT").run();
    // Set only after COMMIT succeeds, so a failed commit is still rolled back.
    committed_ = true;
}

}  // namespace sqlite
