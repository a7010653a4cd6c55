#include "vorn/spool.hpp"

#include "vorn/data_dir.hpp"

#include <sqlite3.h>

#include <stdexcept>
#include <utility>

namespace vorn {

namespace {

constexpr int busy_timeout_ms = 5000;

constexpr const char* schema_sql =
    "CREATE TABLE IF NOT EXISTS messages (\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            from_id TEXT NOT NULL,\n"
    "            body TEXT NOT NULL,\n"
    "            created_at INTEGER NOT NULL,\n"
    "            ttl_seconds INTEGER NOT NULL DEFAULT 0,\n"
    "            delivered INTEGER NOT NULL DEFAULT 0\n"
    "        )";

std::runtime_error sqlite_error(sqlite3* db, const std::string& path) {
    return std::runtime_error("spool " + path + ": " + sqlite3_errmsg(db));
}

// A prepared statement, finalized on every path out of the scope that made it.
class Statement {
  public:
    Statement(sqlite3* db, const std::string& path, std::string_view sql) : db_(db), path_(path) {
        if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
            SQLITE_OK) {
            throw sqlite_error(db_, path_);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }

    void bind(int index, std::string_view text) {
        check(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                  SQLITE_UTF8));
    }
    void bind(int index, std::int64_t value) { check(sqlite3_bind_int64(stmt_, index, value)); }

    // True while a row is available, false once the statement is done.
    bool step() {
        const int result = sqlite3_step(stmt_);
        if (result == SQLITE_ROW) {
            return true;
        }
        if (result == SQLITE_DONE) {
            return false;
        }
        throw sqlite_error(db_, path_);
    }
    void run() {
        while (step()) {
        }
    }
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

    std::int64_t int_column(int index) const { return sqlite3_column_int64(stmt_, index); }
    // Length first: the text may hold NUL bytes.
    std::string text_column(int index) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
        const int length = sqlite3_column_bytes(stmt_, index);
        return text == nullptr ? std::string() : std::string(text, static_cast<std::size_t>(length));
    }

  private:
    void check(int result) {
        if (result != SQLITE_OK) {
            throw sqlite_error(db_, path_);
        }
    }

    sqlite3* db_;
    const std::string& path_;
    sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE takes the write lock up front, so the read and the marking
// cannot interleave with another writer. Rolls back unless committed.
class WriteTransaction {
  public:
    WriteTransaction(sqlite3* db, const std::string& path) : db_(db), path_(path) {
        Statement(db_, path_, "BEGIN IMMEDIATE").run();
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    ~WriteTransaction() {
        if (!committed_) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    void commit() {
        Statement(db_, path_, "COMMIT").run();
        committed_ = true;
    }

  private:
    sqlite3* db_;
    const std::string& path_;
    bool committed_ = false;
};

sqlite3* open_database(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    const int result = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (result != SQLITE_OK) {
        std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(result);
        sqlite3_close(db);
        throw std::runtime_error("spool " + path + ": " + message);
    }
    sqlite3_busy_timeout(db, busy_timeout_ms);
    return db;
}

}  // namespace

Spool::Spool(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

Spool::Spool(Spool&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), path_(std::move(other.path_)) {}

Spool::~Spool() {
    sqlite3_close(db_);
}

Spool Spool::open_existing(const std::filesystem::path& path) {
    std::string utf8 = path_to_utf8(path);
    sqlite3* db = open_database(utf8, SQLITE_OPEN_READWRITE);
    return Spool(db, std::move(utf8));
}

Spool Spool::open_or_create(const std::filesystem::path& path) {
    std::string utf8 = path_to_utf8(path);
    sqlite3* db = open_database(utf8, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    Spool spool(db, std::move(utf8));
    WriteTransaction transaction(spool.db_, spool.path_);
    Statement(spool.db_, spool.path_, schema_sql).run();
    transaction.commit();
    return spool;
}

void Spool::add(std::string_view from, std::string_view body, std::int64_t now_seconds) {
    // Without it the insert would hold a read lock while it asks for the
    // write lock, and SQLite refuses that at once (no busy wait) when a
    // hook-check is committing: the deliver would fail.
    WriteTransaction transaction(db_, path_);
    Statement insert(db_, path_,
                     "INSERT INTO messages (from_id, body, created_at, ttl_seconds) "
                     "VALUES (?1, ?2, ?3, 0)");
    insert.bind(1, from);
    insert.bind(2, body);
    insert.bind(3, now_seconds);
    insert.run();
    transaction.commit();
}

std::size_t Spool::deliver_pending(
    std::int64_t now_seconds, const std::function<void(const std::vector<SpoolMessage>&)>& show) {
    WriteTransaction transaction(db_, path_);
    {
        // A deliver that is making the spool right now has created the file
        // but maybe not yet the table: then nothing was stored yet.
        Statement table(db_, path_,
                        "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'messages'");
        if (!table.step()) {
            return 0;
        }
    }
    std::vector<SpoolMessage> messages;
    {
        // Expired messages are left as they are (undelivered): they are never
        // shown, and keeping them leaves a trace of what was missed.
        Statement select(db_, path_,
                         "SELECT id, from_id, body FROM messages WHERE delivered = 0 "
                         "AND (ttl_seconds = 0 OR created_at + ttl_seconds >= ?1) ORDER BY id");
        select.bind(1, now_seconds);
        while (select.step()) {
            messages.push_back({select.int_column(0), select.text_column(1), select.text_column(2)});
        }
    }
    if (messages.empty()) {
        return 0;  // the transaction rolls back: nothing was changed
    }
    {
        Statement mark(db_, path_, "UPDATE messages SET delivered = 1 WHERE id = ?1");
        for (const SpoolMessage& message : messages) {
            mark.bind(1, message.id);
            mark.run();
            mark.reset();
        }
    }
    // The write lock is held while the messages are shown, so that two
    // hooks running at once cannot both show them. A message counts as
    // delivered only once its text is out: a failed show rolls back.
    show(messages);
    transaction.commit();
    return messages.size();
}

}  // namespace vorn
