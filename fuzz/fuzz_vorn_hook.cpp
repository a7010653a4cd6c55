// The stand-in vorn's hooks against damaged input: the hook payload on
// standard input, the session cache and the perch's info.json. The input is
// those three texts separated by NUL bytes, then "idle" to run hook-idle
// instead of hook-check, then the body of the message (a fixed text when
// absent). Each run starts from a perch whose spool holds that one pending
// message. A hook never crashes and fails only with an error message
// (a std::exception); the spool stays whole and holds its one message, which
// is either still pending under its sentinel or was delivered in what the
// hook prints, and what it prints is JSON.

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "fuzz/fuzz_support.hpp"
#include "platform/directory.hpp"
#include "platform/file.hpp"
#include "platform/process.hpp"
#include "platform/temp_directory.hpp"
#include "platform/text.hpp"
#include "sqlite/statement.hpp"
#include "vorn/commands.hpp"
#include "vorn/spool.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAgent = "fuzz-agent";
constexpr std::string_view kBody = "fuzzed hook message body";

fs::path g_data_dir;

fs::path vornery() { return g_data_dir / "vornery"; }
fs::path perch() { return vornery() / kAgent; }

void write_file(const fs::path& path, std::string_view bytes) {
    fuzz::require(!platform::write_whole_file(path, bytes), "the fixture writes " + path.string());
}

// A fresh perch whose spool holds one pending message under its sentinel.
void seed_perch(std::string_view session_cache, std::string_view info_json, std::string_view body) {
    (void)platform::remove_tree(vornery());
    fuzz::require(!platform::create_directories(perch() / "inbox"), "the fixture makes the perch");
    write_file(vornery() / ".session-cache", session_cache);
    write_file(perch() / "info.json", info_json);
    vorn::Spool::open_or_create(perch() / "spool.db").add("fuzz-sender", body, 0);
    write_file(perch() / ".has-messages", "");
}

struct SpoolCounts {
    int pending = 0;
    int delivered = 0;
};

// Reads the spool past the stand-in, checking first that the file is whole.
SpoolCounts spool_counts() {
    try {
        const sqlite::Database db =
            sqlite::Database::open(platform::path_to_utf8(perch() / "spool.db"), SQLITE_OPEN_READONLY);
        sqlite::Statement integrity(db, "PRAGMA integrity_check");
        fuzz::require(integrity.step() && integrity.text_column(0) == "ok" && !integrity.step(),
                      "the spool is not corrupted");
        SpoolCounts counts;
        sqlite::Statement pending(db, "SELECT count(*) FROM messages WHERE delivered = 0");
        sqlite::Statement delivered(db, "SELECT count(*) FROM messages WHERE delivered != 0");
        fuzz::require(pending.step() && delivered.step(), "the spool's messages can be counted");
        counts.pending = static_cast<int>(pending.int_column(0));
        counts.delivered = static_cast<int>(delivered.int_column(0));
        return counts;
    } catch (const sqlite::Error& error) {
        fuzz::property_failed(std::string("the spool can be read: ") + error.what());
    }
}

void remove_data_dir() { (void)platform::remove_tree(g_data_dir); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::filesystem::path temp;
    fuzz::require(!platform::temp_directory(temp), "the fixture finds the temporary directory");
    g_data_dir = temp / ("vorn-fuzz-" + std::to_string(platform::current_process_id()));
    fuzz::require(!platform::make_directory_exclusive(g_data_dir), "the fixture makes its data directory");
    std::atexit(remove_data_dir);
    // The tool finds its data through the environment; a libFuzzer process
    // runs nothing else, so setting it here affects no one.
    ::setenv("ZINT_HOME", g_data_dir.c_str(), 1);
    ::unsetenv("VORN_SESSION_ID");
    // The hooks report every problem on std::cerr; thousands of runs a
    // second would bury libFuzzer's own report.
    std::cerr.rdbuf(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    std::vector<std::string> parts = fuzz::split(fuzz::as_text(data, size), '\0');
    const bool own_body = parts.size() > 4;
    parts.resize(5);
    const std::string& payload = parts[0];
    const std::string body = own_body ? parts[4] : std::string(kBody);
    seed_perch(parts[1], parts[2], body);
    const bool idle = parts[3] == "idle";
    // Output that cannot be written (a full disk, a reader gone).
    const bool unwritable = parts[3] == "unwritable";

    std::string printed;
    try {
        if (idle) {
            vorn::hook_idle(payload);
        } else {
            vorn::hook_check(payload, [&](std::string_view bytes) {
                if (unwritable) throw std::runtime_error("cannot write standard output");
                printed.append(bytes);
            });
        }
    } catch (const std::exception&) {
        // An error message on standard error: the hook's way to fail.
    } catch (...) {
        fuzz::property_failed("a hook failed with something other than an error message");
    }

    const SpoolCounts counts = spool_counts();
    fuzz::require(counts.pending + counts.delivered == 1, "the spool keeps its one message");
    if (idle) fuzz::require(counts.pending == 1, "hook-idle never delivers");
    if (unwritable) fuzz::require(counts.pending == 1, "a message whose output failed stays pending");
    if (counts.pending == 1) {
        bool sentinel = false;
        fuzz::require(!platform::entry_exists(perch() / ".has-messages", sentinel) && sentinel,
                      "a pending message keeps its sentinel");
    }
    if (!printed.empty()) {
        fuzz::require(nlohmann::json::accept(printed), "what hook-check prints is JSON");
    }
    if (counts.delivered == 1) {
        const auto shown = nlohmann::json::parse(printed);
        const std::string context = shown["hookSpecificOutput"]["additionalContext"].get<std::string>();
        fuzz::require(context.find("<message from=\"fuzz-sender\">") != std::string::npos,
                      "a delivered message was printed");
        const bool plain = nlohmann::json::accept("\"" + body + "\"") &&
                           body.find_first_of("&<>\"'\\") == std::string::npos;
        if (plain) fuzz::require(context.find(body) != std::string::npos, "a delivered message was printed whole");
    }
    return 0;
}
