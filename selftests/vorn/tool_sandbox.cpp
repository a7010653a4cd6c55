#include "selftests/vorn/tool_sandbox.hpp"

#include "platform/child_process.hpp"
#include "platform/process.hpp"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <system_error>

namespace vorn_test {

namespace {

std::filesystem::path make_unique_directory() {
    std::random_device entropy;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = base / ("vorn-test-" + std::to_string(entropy()));
        if (std::filesystem::create_directory(candidate)) {
            return candidate;
        }
    }
    throw std::runtime_error("cannot make a sandbox directory in " + base.string());
}

using Database = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;
using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

Database open_database(const std::filesystem::path& file) {
    sqlite3* raw = nullptr;
    const int result = sqlite3_open_v2(file.string().c_str(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Database db(raw, &sqlite3_close);
    if (result != SQLITE_OK) {
        throw std::runtime_error("cannot open " + file.string());
    }
    sqlite3_busy_timeout(raw, 5000);
    return db;
}

Statement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("cannot prepare: ") + sqlite3_errmsg(db));
    }
    return Statement(raw, &sqlite3_finalize);
}

std::string column_text(sqlite3_stmt* stmt, int index) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, index)));
}

}  // namespace

ToolSandbox::ToolSandbox() : root_(make_unique_directory()), home_(root_) {}

ToolSandbox::ToolSandbox(std::size_t home_length) : ToolSandbox() {
    // Components of at most 200 bytes: every file system takes those.
    while (home_.string().size() < home_length) {
        const std::size_t missing = home_length - home_.string().size() - 1;
        home_ /= std::string(std::min<std::size_t>(missing == 201 ? 100 : missing, 200), 'h');
    }
    if (home_.string().size() != home_length) {
        throw std::runtime_error("cannot make a home of " + std::to_string(home_length) + " bytes");
    }
    std::filesystem::create_directories(home_);
}

ToolSandbox::~ToolSandbox() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path ToolSandbox::make_perch(const std::string& agent,
                                              const std::string& session_id) const {
    const std::filesystem::path dir = perch(agent);
    std::filesystem::create_directories(dir / "inbox");
    nlohmann::ordered_json info;
    info["vorn_id"] = agent;
    info["started"] = "12:00:00 PDT";
    info["mode"] = "listen";
    info["pid"] = platform::current_process_id();
    info["session_id"] = session_id;
    info["state"] = "listener";
    write_file(dir / "info.json", info.dump());
    write_file(dir / "ready", "");
    return dir;
}

ToolRun ToolSandbox::run(const std::vector<std::string>& args, const std::string& input,
                         const std::string& env_session) const {
    return run_program(tool_path(), args, input, env_session);
}

ToolRun ToolSandbox::run_program(const std::filesystem::path& program,
                                 const std::vector<std::string>& args, const std::string& input,
                                 const std::string& env_session) const {
    platform::SpawnRequest request;
    request.program = program;
    request.args = args;
    request.env_overrides = {{"HOME", home_.string()},
                             {"USERPROFILE", home_.string()},
                             {"ZINT_HOME", data_dir().string()},
                             {"VORN_SESSION_ID", env_session}};
    platform::ChildProcess child = platform::ChildProcess::spawn(request);
    child.write_stdin(input);
    child.close_stdin();
    platform::ChildOutput output = child.read_outputs();
    ToolRun result;
    result.exit_code = child.wait();
    result.out = std::move(output.out);
    result.err = std::move(output.err);
    return result;
}

ToolRun ToolSandbox::hook_check(const std::string& session_id) const {
    return run({"hook-check"}, nlohmann::json{{"session_id", session_id}}.dump(), session_id);
}

ToolRun ToolSandbox::hook_idle(const std::string& session_id) const {
    nlohmann::ordered_json payload;
    payload["session_id"] = session_id;
    payload["hook_event_name"] = "Stop";
    return run({"hook-idle"}, payload.dump(), session_id);
}

ToolRun ToolSandbox::deliver(const std::string& agent, const std::string& sender,
                             const std::string& message) const {
    return run({"deliver", agent, sender}, message);
}

std::filesystem::path tool_path() { return VORN_TOOL_PATH; }

bool path_exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void seed_spool(const std::filesystem::path& spool_file, const std::vector<StoredMessage>& rows) {
    Database db = open_database(spool_file);
    Statement create = prepare(db.get(),
                               "CREATE TABLE IF NOT EXISTS messages (\n"
                               "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                               "            from_id TEXT NOT NULL,\n"
                               "            body TEXT NOT NULL,\n"
                               "            created_at INTEGER NOT NULL,\n"
                               "            ttl_seconds INTEGER NOT NULL DEFAULT 0,\n"
                               "            delivered INTEGER NOT NULL DEFAULT 0\n"
                               "        )");
    if (sqlite3_step(create.get()) != SQLITE_DONE) {
        throw std::runtime_error("cannot create the messages table");
    }
    Statement insert = prepare(db.get(),
                               "INSERT INTO messages (from_id, body, created_at, ttl_seconds, "
                               "delivered) VALUES (?1, ?2, ?3, ?4, ?5)");
    for (const StoredMessage& row : rows) {
        sqlite3_bind_text(insert.get(), 1, row.from.data(), static_cast<int>(row.from.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_text(insert.get(), 2, row.body.data(), static_cast<int>(row.body.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert.get(), 3, row.created_at);
        sqlite3_bind_int64(insert.get(), 4, row.ttl_seconds);
        sqlite3_bind_int64(insert.get(), 5, row.delivered);
        if (sqlite3_step(insert.get()) != SQLITE_DONE) {
            throw std::runtime_error("cannot insert a message");
        }
        sqlite3_reset(insert.get());
    }
}

std::vector<StoredMessage> read_spool(const std::filesystem::path& spool_file) {
    Database db = open_database(spool_file);
    Statement select = prepare(
        db.get(), "SELECT from_id, body, created_at, ttl_seconds, delivered FROM messages ORDER BY id");
    std::vector<StoredMessage> rows;
    while (sqlite3_step(select.get()) == SQLITE_ROW) {
        rows.push_back({column_text(select.get(), 0), column_text(select.get(), 1),
                        sqlite3_column_int64(select.get(), 2), sqlite3_column_int64(select.get(), 3),
                        sqlite3_column_int64(select.get(), 4)});
    }
    return rows;
}

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string additional_context(const std::string& hook_output) {
    const nlohmann::json parsed = nlohmann::json::parse(hook_output);  // throws on bad JSON
    if (parsed.size() != 1 || parsed.at("hookSpecificOutput").at("hookEventName") != "UserPromptSubmit") {
        throw std::runtime_error("not a UserPromptSubmit hook object: " + hook_output);
    }
    return parsed.at("hookSpecificOutput").at("additionalContext").get<std::string>();
}

}  // namespace vorn_test
