// The per-agent SQLite spool of messages that wait for the agent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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

    // Hands every undelivered, unexpired message, in arrival order, to `show`
    // and marks exactly those delivered, all in one write transaction that
    // commits only after `show` returned. When `show` throws, nothing is
    // marked and the exception goes on. `show` is not called when nothing is
    // deliverable. Returns how many messages were shown and marked.
    std::size_t deliver_pending(std::int64_t now_seconds,
                                const std::function<void(const std::vector<SpoolMessage>&)>& show);

  private:
    Spool(sqlite3* db, std::string path);

    sqlite3* db_;
    std::string path_;
};

}  // namespace vorn
