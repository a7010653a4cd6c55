// The per-agent SQLite spool of messages that wait for the agent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sqlite/database.hpp"

namespace vorn {

// The messages table as the stand-in makes it: the schema other programs
// create and count.
inline constexpr std::string_view messages_schema_sql =
    "CREATE TABLE IF NOT EXISTS messages (\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            from_id TEXT NOT NULL,\n"
    "            body TEXT NOT NULL,\n"
    "            created_at INTEGER NOT NULL,\n"
    "            ttl_seconds INTEGER NOT NULL DEFAULT 0,\n"
    "            delivered INTEGER NOT NULL DEFAULT 0\n"
    "        )";

struct SpoolMessage {
    std::int64_t id = 0;
    std::string from;
    std::string body;
};

struct Delivery {
    std::size_t shown = 0;  // messages shown and marked delivered
    // Other live hook-checks still hold messages they have not marked yet.
    bool others_hold_claims = false;
};

// One open spool database; closed when dropped. Every operation throws
// std::runtime_error carrying SQLite's message on failure.
class Spool {
  public:
    // Opens an existing spool read-write.
    static Spool open_existing(const std::filesystem::path& path);
    // Opens the spool read-write, creating the file if missing (add makes the
    // table). Waits longer for a busy spool than open_existing.
    static Spool open_or_create(const std::filesystem::path& path);

    Spool(Spool&& other) noexcept = default;
    Spool& operator=(Spool&&) = delete;
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // Stores a new undelivered message that never expires, making the table
    // first when there is none.
    void add(std::string_view from, std::string_view body, std::int64_t now_seconds);

    // Hands every undelivered, unexpired message that no other hook-check
    // holds, in arrival order, to `show`, and marks exactly those delivered
    // once `show` returned. The spool is not locked while `show` runs; until
    // the messages are marked, this run's claim keeps them from every other
    // run, and `claim_dir` holds the lock file that shows the claim alive.
    // When `show` throws, the messages are pending again and the exception
    // goes on. `show` is not called when nothing is deliverable. Claims whose
    // entry in `claim_dir` cannot show its owner alive are given back, each
    // entry named on standard error; the lock files of runs that ended are
    // removed.
    Delivery deliver_pending(std::int64_t now_seconds, const std::filesystem::path& claim_dir,
                             const std::function<void(const std::vector<SpoolMessage>&)>& show);

  private:
    Spool(sqlite::Database db, std::string path);
    std::vector<SpoolMessage> claim_pending(std::int64_t now_seconds, const std::filesystem::path& claim_dir,
                                            const std::string& token, bool& others_hold_claims);

    sqlite::Database db_;
    std::string path_;
};

}  // namespace vorn
