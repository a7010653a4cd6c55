// The per-agent SQLite spool of messages that wait for the agent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace vorn {

struct SpoolMessage {
    std::int64_t id = 0;
    std::string from;
    std::string body;
};

// One open spool database; closed when dropped. Every operation throws
// std::runtime_error carrying SQLite's message on failure.
class Spool {
  public:
    // Opens an existing spool read-write.
    static Spool open_existing(const std::filesystem::path& path);
    // Opens the spool read-write, creating the file and its table if missing.
    static Spool open_or_create(const std::filesystem::path& path);

    Spool(Spool&& other) noexcept;
    Spool& operator=(Spool&&) = delete;
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;
    ~Spool();

    // Stores a new undelivered message that never expires.
    void add(std::string_view from, std::string_view body, std::int64_t now_seconds);

    // Returns every undelivered, unexpired message in arrival order and marks
    // exactly those delivered, all in one write transaction.
    std::vector<SpoolMessage> take_deliverable(std::int64_t now_seconds);

  private:
    Spool(sqlite3* db, std::string path);

    sqlite3* db_;
    std::string path_;
};

}  // namespace vorn
