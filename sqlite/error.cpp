/*
 * Interprets the result code stored in an Error.
 */
#include "sqlite/error.hpp"

#include <sqlite3.h>

namespace sqlite {

std::string_view Error::code_text() const { return sqlite3_errstr(code_); }

// Extended codes keep the primary code in their low byte: 526 & 0xff is 14, SQLITE_CANTOPEN.
bool Error::cannot_open() const { return (code_ & 0xff) == SQLITE_CANTOPEN; }

}  // namespace sqlite
