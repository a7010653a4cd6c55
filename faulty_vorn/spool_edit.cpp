/*
 * Runs SQL on an existing SQLite file in two steps, opening and executing. An SQLite error in
 * either is rethrown as a runtime error whose text names the file and the step that failed.
 */
#include "faulty_vorn/spool_edit.hpp"

#include <stdexcept>
#include <string>

#include <sqlite3.h>

#include "platform/text.hpp"
#include "sqlite/database.hpp"

namespace faulty_vorn {
namespace {

sqlite::Database open_spool(const std::string& path) {
    try {
        // Without SQLITE_OPEN_CREATE, a missing file is an error and not a new empty database.
        return sqlite::Database::open(path, SQLITE_OPEN_READWRITE);
    } catch (const sqlite::Error& error) {
        throw std::runtime_error("cannot open " + path + ": " + error.what());
    }
}

}  // namespace

void edit_spool(const std::filesystem::path& spool_file, std::string_view sql) {
    const std::string path = platform::path_to_utf8(spool_file);
    sqlite::Database db = open_spool(path);
    try {
        db.execute(sql);
    } catch (const sqlite::Error& error) {
        throw std::runtime_error("cannot edit " + path + ": " + error.what());
    }
}

}  // namespace faulty_vorn
