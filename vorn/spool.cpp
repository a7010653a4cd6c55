// Delivery never holds the spool's lock while it waits on another process.
//
// Writing the messages to the agent host can take as long as the host takes
// to read its pipe, so hook-check hands out messages in three short write
// transactions with the writing in between, outside any lock:
//
//   1. claim: every pending, unexpired message nobody has claimed gets a row
//      in `claims` naming this run's owner token; commit.
//   2. write the claimed messages to the host.
//   3. finish: the claimed messages get delivered = 1 and the claims go;
//      commit. When the write failed, the claims go instead and the messages
//      are pending again.
//
// A claimed message is invisible to every other hook-check, so two runs
// never show the same message; deliver only ever waits for one of these
// short transactions. Step 3 waits for the lock as long as deliver does:
// giving up there would show the messages again.
//
// A run that dies between 1 and 3 must not keep its messages forever. Each
// run holds an exclusive lock on a file named after its token in the claim
// directory from before its first claim until after its claims are gone;
// the system drops that lock when the process ends, however it ends. Step 1
// first tries, without waiting, the lock of every other owner that still has
// claims: when it can take it, or the file is gone, the owner is dead and its
// claims are dropped, so its messages are claimed again and shown (at least
// once: a run that died after writing and before finishing shows them twice,
// the one case where that happens). A slow reader never loses its claim,
// however long it takes.
//
// The `messages` table keeps the schema other programs create and count
// (`delivered` is 0 or 1, nothing else); claims live in a table of their
// own, made when first needed, so a spool made by someone else works as is.
#include "vorn/spool.hpp"

#include "platform/directory.hpp"
#include "platform/file_lock.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "vorn/data_dir.hpp"

#include <sqlite3.h>

#include <cstdio>
#include <random>
#include <stdexcept>
#include <utility>

namespace vorn {

namespace {

// A hook runs inside the agent host and must not keep it waiting long; a
// sender would rather wait than see its message refused. Every transaction
// is short, so either wait only covers other processes' short transactions.
constexpr int hook_busy_timeout_ms = 5000;
constexpr int deliver_busy_timeout_ms = 60000;

constexpr const char* claims_schema_sql =
    "CREATE TABLE IF NOT EXISTS claims (message_id INTEGER PRIMARY KEY, owner TEXT NOT NULL)";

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

sqlite3* open_database(const std::string& path, int flags, int busy_timeout_ms) {
    sqlite3* db = nullptr;
    const int result = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (result != SQLITE_OK) {
        std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(result);
        sqlite3_close(db);
        // SQLite refuses names that the system would take, far below its
        // limit (its file layer's cap, less room for "-journal"), and says
        // only that it cannot open the file.
        const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
        constexpr std::size_t journal_suffix = 8;
        if ((result & 0xff) == SQLITE_CANTOPEN && vfs != nullptr &&
            path.size() + journal_suffix > static_cast<std::size_t>(vfs->mxPathname)) {
            message += " (the path is " + std::to_string(path.size()) +
                       " bytes long; SQLite opens no path longer than " +
                       std::to_string(static_cast<std::size_t>(vfs->mxPathname) - journal_suffix) + " bytes)";
        }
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
    sqlite3* db = open_database(utf8, SQLITE_OPEN_READWRITE, hook_busy_timeout_ms);
    return Spool(db, std::move(utf8));
}

Spool Spool::open_or_create(const std::filesystem::path& path) {
    std::string utf8 = path_to_utf8(path);
    sqlite3* db = open_database(utf8, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, deliver_busy_timeout_ms);
    return Spool(db, std::move(utf8));
}

void Spool::add(std::string_view from, std::string_view body, std::int64_t now_seconds) {
    // Without it the insert would hold a read lock while it asks for the
    // write lock, and SQLite refuses that at once (no busy wait) when a
    // hook-check is committing: the deliver would fail. The table is made
    // in the same transaction: one wait for the write lock, not two.
    WriteTransaction transaction(db_, path_);
    Statement(db_, path_, schema_sql).run();
    Statement insert(db_, path_,
                     "INSERT INTO messages (from_id, body, created_at, ttl_seconds) "
                     "VALUES (?1, ?2, ?3, 0)");
    insert.bind(1, from);
    insert.bind(2, body);
    insert.bind(3, now_seconds);
    insert.run();
    transaction.commit();
}

namespace {

// Owner tokens name files: digits, lower-case hex and '-' only.
bool is_owner_token(std::string_view text) {
    return !text.empty() && text.size() <= 64 &&
           text.find_first_not_of("0123456789abcdef-") == std::string_view::npos;
}

std::string new_owner_token() {
    std::random_device entropy;
    const unsigned long long tag = (static_cast<unsigned long long>(entropy()) << 32) ^ entropy();
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", tag);
    return std::to_string(platform::current_process_id()) + "-" + hex;
}

// This run's token and the lock that shows it alive; the lock file goes when
// the owner does.
class ClaimOwner {
  public:
    explicit ClaimOwner(const std::filesystem::path& claim_dir) : token_(new_owner_token()) {
        if (const std::error_code error = platform::create_directories(claim_dir)) {
            throw std::runtime_error("cannot create " + path_to_utf8(claim_dir) + ": " +
                                     platform::system_error_text(error.value()));
        }
        const std::filesystem::path path = claim_dir / path_from_utf8(token_);
        platform::FileLock::Outcome outcome{};
        std::error_code error;
        lock_ = platform::FileLock::try_lock(path, /*create=*/true, outcome, error);
        if (error) {
            throw std::runtime_error("cannot lock " + path_to_utf8(path) + ": " +
                                     platform::system_error_text(error.value()));
        }
        if (outcome != platform::FileLock::Outcome::locked) {
            throw std::runtime_error("cannot lock " + path_to_utf8(path) + ": another process holds it");
        }
    }
    ClaimOwner(const ClaimOwner&) = delete;
    ClaimOwner& operator=(const ClaimOwner&) = delete;
    ~ClaimOwner() { (void)lock_.remove_and_unlock(); }

    const std::string& token() const { return token_; }

  private:
    std::string token_;
    platform::FileLock lock_;
};

// Drops the claims of every owner other than `token` whose lock nobody holds
// (a name that is no token of ours has no lock file either). An owner whose
// lock cannot be tried keeps its claims: showing a message twice is worse
// than showing it once a little later.
// Returns whether claims of live owners remain.
bool release_dead_claims(sqlite3* db, const std::string& path, const std::filesystem::path& claim_dir,
                         const std::string& token) {
    std::vector<std::string> owners;
    {
        Statement select(db, path, "SELECT DISTINCT owner FROM claims WHERE owner <> ?1");
        select.bind(1, token);
        while (select.step()) owners.push_back(select.text_column(0));
    }
    Statement release(db, path, "DELETE FROM claims WHERE owner = ?1");
    bool others_hold_claims = false;
    for (const std::string& owner : owners) {
        platform::FileLock dead;
        if (is_owner_token(owner)) {
            platform::FileLock::Outcome outcome{};
            std::error_code error;
            dead = platform::FileLock::try_lock(claim_dir / path_from_utf8(owner), /*create=*/false,
                                                outcome, error);
            if (error || outcome == platform::FileLock::Outcome::held_elsewhere) {
                others_hold_claims = true;
                continue;
            }
        }
        release.bind(1, owner);
        release.run();
        release.reset();
        // Within the transaction: should it roll back, the claims stay and
        // the missing file still marks their owner dead.
        (void)dead.remove_and_unlock();
    }
    return others_hold_claims;
}

void end_claims(sqlite3* db, const std::string& path, const std::string& token, bool delivered) {
    WriteTransaction transaction(db, path);
    if (delivered) {
        Statement mark(db, path,
                       "UPDATE messages SET delivered = 1 "
                       "WHERE id IN (SELECT message_id FROM claims WHERE owner = ?1)");
        mark.bind(1, token);
        mark.run();
    }
    Statement release(db, path, "DELETE FROM claims WHERE owner = ?1");
    release.bind(1, token);
    release.run();
    transaction.commit();
}

}  // namespace

std::vector<SpoolMessage> Spool::claim_pending(std::int64_t now_seconds,
                                               const std::filesystem::path& claim_dir,
                                               const std::string& token, bool& others_hold_claims) {
    WriteTransaction transaction(db_, path_);
    {
        // A deliver that is making the spool right now has created the file
        // but maybe not yet the table: then nothing was stored yet.
        Statement table(db_, path_,
                        "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'messages'");
        if (!table.step()) {
            return {};
        }
    }
    Statement(db_, path_, claims_schema_sql).run();
    others_hold_claims = release_dead_claims(db_, path_, claim_dir, token);
    std::vector<SpoolMessage> messages;
    {
        // Expired messages are left as they are (undelivered): they are never
        // shown, and keeping them leaves a trace of what was missed.
        Statement select(db_, path_,
                         "SELECT id, from_id, body FROM messages WHERE delivered = 0 "
                         "AND (ttl_seconds = 0 OR created_at + ttl_seconds >= ?1) "
                         "AND id NOT IN (SELECT message_id FROM claims) ORDER BY id");
        select.bind(1, now_seconds);
        while (select.step()) {
            messages.push_back({select.int_column(0), select.text_column(1), select.text_column(2)});
        }
    }
    if (messages.empty()) {
        return messages;  // the transaction rolls back: nothing was changed
    }
    {
        Statement claim(db_, path_, "INSERT INTO claims (message_id, owner) VALUES (?1, ?2)");
        for (const SpoolMessage& message : messages) {
            claim.bind(1, message.id);
            claim.bind(2, token);
            claim.run();
            claim.reset();
        }
    }
    transaction.commit();
    return messages;
}

Delivery Spool::deliver_pending(std::int64_t now_seconds, const std::filesystem::path& claim_dir,
                                const std::function<void(const std::vector<SpoolMessage>&)>& show) {
    const ClaimOwner owner(claim_dir);
    Delivery delivery;
    const std::vector<SpoolMessage> messages =
        claim_pending(now_seconds, claim_dir, owner.token(), delivery.others_hold_claims);
    if (messages.empty()) {
        return delivery;
    }
    try {
        show(messages);
    } catch (...) {
        // Best effort: claims left behind are dropped once this run is gone.
        try {
            end_claims(db_, path_, owner.token(), /*delivered=*/false);
        } catch (const std::exception&) {
        }
        throw;
    }
    // The messages are out: failing to mark them now would show them again,
    // so this waits as long as a sender would.
    sqlite3_busy_timeout(db_, deliver_busy_timeout_ms);
    end_claims(db_, path_, owner.token(), /*delivered=*/true);
    delivery.shown = messages.size();
    return delivery;
}

}  // namespace vorn
