// The agent's SQLite spool: the suite seeds it before the tool runs and
// counts its rows afterwards. Every failure ends the case in the set-up
// failure form.
#pragma once

#include <cstdint>
#include <filesystem>
#include <source_location>
#include <string_view>

#include "sqlite/database.hpp"

namespace hook_chain {

// What the suite expects of any vorn's spool: the table it seeds before the
// tool runs, and the rows it counts afterwards.
namespace spool_sql {
inline constexpr std::string_view create_table =
    "CREATE TABLE IF NOT EXISTS messages (\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            from_id TEXT NOT NULL,\n"
    "            body TEXT NOT NULL,\n"
    "            created_at INTEGER NOT NULL,\n"
    "            ttl_seconds INTEGER NOT NULL DEFAULT 0,\n"
    "            delivered INTEGER NOT NULL DEFAULT 0\n"
    "        )";
inline constexpr std::string_view insert_message =
    "INSERT INTO messages (from_id, body, created_at, ttl_seconds) VALUES (?1, ?2, ?3, ?4)";
inline constexpr std::string_view count_delivered = "SELECT COUNT(*) FROM messages WHERE delivered = 1";
inline constexpr std::string_view count_pending = "SELECT COUNT(*) FROM messages WHERE delivered = 0";
}  // namespace spool_sql

// One open spool, closed when dropped.
using SpoolConnection = sqlite::Database;

// Opens the file read-write, creating it, with a busy timeout of 5 seconds.
SpoolConnection open_spool(const std::filesystem::path& path,
                           std::source_location where = std::source_location::current());

void create_spool_table(SpoolConnection& spool, std::source_location where = std::source_location::current());
void insert_spool_message(SpoolConnection& spool, std::string_view from_id, std::string_view body,
                          std::int64_t created_at, std::int64_t ttl_seconds,
                          std::source_location where = std::source_location::current());
std::int64_t count_delivered_messages(SpoolConnection& spool,
                                      std::source_location where = std::source_location::current());
std::int64_t count_pending_messages(SpoolConnection& spool,
                                    std::source_location where = std::source_location::current());

}  // namespace hook_chain
