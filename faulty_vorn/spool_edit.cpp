#include "faulty_vorn/spool_edit.hpp"

#include <stdexcept>
#include <string>

#include <sqlite3.h>

#include "platform/text.hpp"

namespace faulty_vorn {

void edit_spool(const std::filesystem::path& spool_file, std::string_view sql) {
    const std::string path = platform::path_to_utf8(spool_file);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_close_v2(db);
        throw std::runtime_error("cannot open " + path + ": " + message);
    }
    char* error = nullptr;
    const int code = sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, &error);
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close_v2(db);
    if (code != SQLITE_OK) throw std::runtime_error("cannot edit " + path + ": " + message);
}

}  // namespace faulty_vorn
