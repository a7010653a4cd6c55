#include "faulty_vorn/spool_edit.hpp"

#include <stdexcept>
#include <string>

#include <sqlite3.h>

namespace faulty_vorn {

void edit_spool(const std::filesystem::path& spool_file, std::string_view sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(spool_file.string().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_close_v2(db);
        throw std::runtime_error("cannot open " + spool_file.string() + ": " + message);
    }
    char* error = nullptr;
    const int code = sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, &error);
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close_v2(db);
    if (code != SQLITE_OK) throw std::runtime_error("cannot edit " + spool_file.string() + ": " + message);
}

}  // namespace faulty_vorn
