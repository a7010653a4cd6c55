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
// however long it takes. Only a lock held elsewhere proves an owner alive:
// when the entry cannot be tried at all (a directory, a FIFO, a link, or the
// try fails), the claims are given back too and the entry is named on
// standard error, since claims kept on a guess would hide their messages for
// ever.
//
// A run killed before it claimed anything leaves its lock file behind and no
// claim that would lead to it, so step 1 also removes every other lock file
// whose lock it can take: the directory holds only the files of live runs
// and of runs that ended since the last hook-check. Such a sweep may take the
// lock of a file that a starting run has just created and not yet locked;
// the starting run sees its file gone once it holds the lock, and makes
// another (ClaimOwner). Every removal happens with the lock held, so a run
// that holds its lock and still finds its file keeps it until it ends.
//
// The `messages` table keeps the schema other programs create and count
// (`delivered` is 0 or 1, nothing else); claims live in a table of their
// own, made when first needed, so a spool made by someone else works as is.
#include "vorn/spool.hpp"

#include "platform/directory.hpp"
#include "platform/file.hpp"
#include "platform/file_lock.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "sqlite/statement.hpp"
#include "sqlite/write_transaction.hpp"
#include "vorn/data_dir.hpp"

#include <sqlite3.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vorn {

namespace {

using sqlite::Statement;
using sqlite::WriteTransaction;

// A hook runs inside the agent host and must not keep it waiting long; a
// sender would rather wait than see its message refused. Every transaction
// is short, so either wait only covers other processes' short transactions.
constexpr int hook_busy_timeout_ms = 5000;
constexpr int deliver_busy_timeout_ms = 60000;

constexpr const char* claims_schema_sql =
    "CREATE TABLE IF NOT EXISTS claims (message_id INTEGER PRIMARY KEY, owner TEXT NOT NULL)";

std::runtime_error spool_error(const std::string& path, const std::string& message) {
    return std::runtime_error("spool " + path + ": " + message);
}

// Runs `operation`, naming the spool in what SQLite reports.
template <typename Operation>
decltype(auto) naming_spool(const std::string& path, Operation&& operation) {
    try {
        return operation();
    } catch (const sqlite::Error& error) {
        throw spool_error(path, error.what());
    }
}

sqlite::Database open_database(const std::string& path, int flags, int busy_timeout_ms) {
    try {
        sqlite::Database db = sqlite::Database::open(path, flags);
        db.set_busy_timeout(busy_timeout_ms);
        return db;
    } catch (const sqlite::Error& error) {
        std::string message = error.what();
        if (const auto note = sqlite::path_too_long_note(path.size()); note && error.cannot_open()) {
            message += " (" + *note + ")";
        }
        throw spool_error(path, message);
    }
}

}  // namespace

Spool::Spool(sqlite::Database db, std::string path) : db_(std::move(db)), path_(std::move(path)) {}

Spool Spool::open_existing(const std::filesystem::path& path) {
    std::string utf8 = path_to_utf8(path);
    sqlite::Database db = open_database(utf8, SQLITE_OPEN_READWRITE, hook_busy_timeout_ms);
    return Spool(std::move(db), std::move(utf8));
}

Spool Spool::open_or_create(const std::filesystem::path& path) {
    std::string utf8 = path_to_utf8(path);
    sqlite::Database db = open_database(utf8, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, deliver_busy_timeout_ms);
    return Spool(std::move(db), std::move(utf8));
}

void Spool::add(std::string_view from, std::string_view body, std::int64_t now_seconds) {
    naming_spool(path_, [&] {
        // Without it the insert would hold a read lock while it asks for the
        // write lock, and SQLite refuses that at once (no busy wait) when a
        // hook-check is committing: the deliver would fail. The table is made
        // in the same transaction: one wait for the write lock, not two.
        WriteTransaction transaction(db_);
        Statement(db_, messages_schema_sql).run();
        Statement insert(db_,
                         "INSERT INTO messages (from_id, body, created_at, ttl_seconds) "
                         "VALUES (?1, ?2, ?3, 0)");
        insert.bind(1, from);
        insert.bind(2, body);
        insert.bind(3, now_seconds);
        insert.run();
        transaction.commit();
    });
}

namespace {

// Owner tokens name files: digits, lower-case hex and '-' only.
bool is_owner_token(std::string_view text) {
    return !text.empty() && text.size() <= 64 && text.find_first_not_of("0123456789abcdef-") == std::string_view::npos;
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
    explicit ClaimOwner(const std::filesystem::path& claim_dir) {
        if (const std::error_code error = platform::create_directories(claim_dir)) {
            throw std::runtime_error("cannot create " + path_to_utf8(claim_dir) + ": " +
                                     platform::system_error_text(error.value()));
        }
        // A sweep of another run can catch a new file only between its
        // creation and its lock, a moment: a few fresh tokens are plenty.
        constexpr int attempts = 8;
        std::string problem;
        std::filesystem::path path;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            token_ = new_owner_token();
            path = claim_dir / path_from_utf8(token_);
            platform::FileLock::Outcome outcome{};
            std::error_code error;
            platform::FileLock lock = platform::FileLock::try_lock(path, /*create=*/true, outcome, error);
            bool at_path = false;
            if (!error && outcome == platform::FileLock::Outcome::locked) error = lock.still_at_path(at_path);
            if (error) {
                throw std::runtime_error("cannot lock " + path_to_utf8(path) + ": " +
                                         platform::system_error_text(error.value()));
            }
            if (at_path) {
                lock_ = std::move(lock);
                return;
            }
            // Held elsewhere, or removed before this run held it: a sweep
            // took it for the file of a run that ended.
            problem = outcome == platform::FileLock::Outcome::locked ? "removed while it was being locked"
                                                                     : "another process holds it";
        }
        throw std::runtime_error("cannot lock " + path_to_utf8(path) + ": " + problem);
    }
    ClaimOwner(const ClaimOwner&) = delete;
    ClaimOwner& operator=(const ClaimOwner&) = delete;
    ~ClaimOwner() { (void)lock_.remove_and_unlock(); }

    const std::string& token() const { return token_; }

  private:
    std::string token_;
    platform::FileLock lock_;
};

struct ReleasedClaims {
    bool any = false;
    // Claims of live owners remain.
    bool others_hold_claims = false;
    // One line for each entry of the claim directory that could not show
    // whether its owner lives.
    std::vector<std::string> damaged_entries;
};

// Drops the claims of every owner other than `token` whose lock is not held
// elsewhere (a name that is no token of ours has no lock file either).
ReleasedClaims release_dead_claims(const sqlite::Database& db, const std::filesystem::path& claim_dir,
                                   const std::string& token) {
    std::vector<std::string> owners;
    {
        Statement select(db, "SELECT DISTINCT owner FROM claims WHERE owner <> ?1");
        select.bind(1, token);
        while (select.step()) owners.push_back(select.text_column(0));
    }
    Statement release(db, "DELETE FROM claims WHERE owner = ?1");
    ReleasedClaims released;
    for (const std::string& owner : owners) {
        platform::FileLock dead;
        if (is_owner_token(owner)) {
            const std::filesystem::path entry = claim_dir / path_from_utf8(owner);
            platform::FileLock::Outcome outcome{};
            std::error_code error;
            dead = platform::FileLock::try_lock(entry, /*create=*/false, outcome, error);
            if (!error && outcome == platform::FileLock::Outcome::held_elsewhere) {
                released.others_hold_claims = true;
                continue;
            }
            if (error) {
                released.damaged_entries.push_back(
                    "claim lock " + path_to_utf8(entry) + " cannot show its owner alive (" +
                    (platform::is_not_regular_file_error(error) ? std::string("not a regular file")
                                                                : platform::system_error_text(error.value())) +
                    "); its claims are given back");
            }
        }
        release.bind(1, owner);
        release.run();
        release.reset();
        released.any = true;
        // Within the transaction: should it roll back, the claims stay and
        // the missing file still marks their owner dead.
        (void)dead.remove_and_unlock();
    }
    return released;
}

// Removes the lock file of every other run that ended, whether it held
// claims or not. Entries that are not regular files named as tokens were
// not made by a run, and are left alone. Best effort: what stays is removed
// by a later run.
void remove_ended_owners(const std::filesystem::path& claim_dir, const std::string& token) {
    std::vector<platform::DirectoryEntry> entries;
    (void)platform::list_directory(claim_dir, entries);
    for (const platform::DirectoryEntry& entry : entries) {
        if (entry.kind != platform::EntryKind::file || entry.name == token || !is_owner_token(entry.name)) continue;
        platform::FileLock::Outcome outcome{};
        std::error_code error;
        platform::FileLock ended =
            platform::FileLock::try_lock(claim_dir / path_from_utf8(entry.name), /*create=*/false, outcome, error);
        if (!error && outcome == platform::FileLock::Outcome::locked) (void)ended.remove_and_unlock();
    }
}

void end_claims(const sqlite::Database& db, const std::string& token, bool delivered) {
    WriteTransaction transaction(db);
    if (delivered) {
        Statement mark(db,
                       "UPDATE messages SET delivered = 1 "
                       "WHERE id IN (SELECT message_id FROM claims WHERE owner = ?1)");
        mark.bind(1, token);
        mark.run();
    }
    Statement release(db, "DELETE FROM claims WHERE owner = ?1");
    release.bind(1, token);
    release.run();
    transaction.commit();
}

}  // namespace

std::vector<SpoolMessage> Spool::claim_pending(std::int64_t now_seconds, const std::filesystem::path& claim_dir,
                                               const std::string& token, bool& others_hold_claims) {
    WriteTransaction transaction(db_);
    {
        // A deliver that is making the spool right now has created the file
        // but maybe not yet the table: then nothing was stored yet.
        Statement table(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'messages'");
        if (!table.step()) {
            return {};
        }
    }
    Statement(db_, claims_schema_sql).run();
    const ReleasedClaims released = release_dead_claims(db_, claim_dir, token);
    others_hold_claims = released.others_hold_claims;
    remove_ended_owners(claim_dir, token);
    // Said once the release is committed: a rolled back one is tried (and
    // said) again by the next run.
    const auto commit = [&] {
        transaction.commit();
        for (const std::string& line : released.damaged_entries) std::cerr << "vorn: " << line << '\n';
    };
    std::vector<SpoolMessage> messages;
    {
        // Expired messages are left as they are (undelivered): they are never
        // shown, and keeping them leaves a trace of what was missed.
        Statement select(db_,
                         "SELECT id, from_id, body FROM messages WHERE delivered = 0 "
                         "AND (ttl_seconds = 0 OR created_at + ttl_seconds >= ?1) "
                         "AND id NOT IN (SELECT message_id FROM claims) ORDER BY id");
        select.bind(1, now_seconds);
        while (select.step()) {
            messages.push_back({select.int_column(0), select.text_column(1), select.text_column(2)});
        }
    }
    if (messages.empty()) {
        if (released.any) commit();
        return messages;  // otherwise the transaction rolls back: nothing was changed
    }
    {
        Statement claim(db_, "INSERT INTO claims (message_id, owner) VALUES (?1, ?2)");
        for (const SpoolMessage& message : messages) {
            claim.bind(1, message.id);
            claim.bind(2, token);
            claim.run();
            claim.reset();
        }
    }
    commit();
    return messages;
}

Delivery Spool::deliver_pending(std::int64_t now_seconds, const std::filesystem::path& claim_dir,
                                const std::function<void(const std::vector<SpoolMessage>&)>& show) {
    const ClaimOwner owner(claim_dir);
    Delivery delivery;
    const std::vector<SpoolMessage> messages = naming_spool(path_, [&] {
        return claim_pending(now_seconds, claim_dir, owner.token(), delivery.others_hold_claims);
    });
    if (messages.empty()) {
        return delivery;
    }
    try {
        show(messages);
    } catch (...) {
        // Best effort: claims left behind are dropped once this run is gone.
        try {
            end_claims(db_, owner.token(), /*delivered=*/false);
        } catch (const std::exception&) {
        }
        throw;
    }
    // The messages are out: failing to mark them now would show them again,
    // so this waits as long as a sender would.
    naming_spool(path_, [&] {
        db_.set_busy_timeout(deliver_busy_timeout_ms);
        end_claims(db_, owner.token(), /*delivered=*/true);
    });
    delivery.shown = messages.size();
    return delivery;
}

}  // namespace vorn
