/*
 * Builds a private home directory for a test, runs the tool against it as a child process, and
 * reads or fills the SQLite spool directly. Each child start goes through request(), which sets
 * the environment that points the tool into the sandbox. Runs that finish in one call go through
 * run_program(), while start_hook_check() hands back a live child for finish_or_kill() to collect.
 * Setup failures throw, so a test does not go on with a half-made sandbox.
 */
#include "selftests/vorn/tool_sandbox.hpp"

#include "platform/process.hpp"
#include "selftests/support/child_steps.hpp"
#include "sqlite/statement.hpp"
#include "vorn/spool.hpp"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace vorn_test {

namespace {

sqlite::Database open_database(const std::filesystem::path& file) {
    try {
        // A missing file opens as an empty database, so read_spool on one fails later, when its
        // SELECT finds no messages table. The timeout lets a statement wait up to five seconds for
        // a lock held by a running tool.
        sqlite::Database db = sqlite::Database::open(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        db.set_busy_timeout(5000);
        return db;
    } catch (const sqlite::Error&) {
        throw std::runtime_error("cannot open " + file.string());
    }
}

}  // namespace

ToolSandbox::ToolSandbox() = default;

// Delegating first gives home_ the scratch path that the loop extends, and means root_ is still
// destroyed if the body throws.
ToolSandbox::ToolSandbox(std::size_t home_length) : ToolSandbox() {
    // Components of at most 200 bytes: every file system takes those.
    while (home_.string().size() < home_length) {
        // The 1 is the separator that /= adds. With 201 bytes missing, a 200-byte component would
        // leave room for a separator but no name, so 100 is taken instead: 201 - 100 - 1 leaves
        // exactly 100 for the next round.
        const std::size_t missing = home_length - home_.string().size() - 1;
        home_ /= std::string(std::min<std::size_t>(missing == 201 ? 100 : missing, 200), 'h');
    }
    // Reached with a different size only when home_length is shorter than the scratch path, since
    // the loop then never runs.
    if (home_.string().size() != home_length) {
        throw std::runtime_error("cannot make a home of " + std::to_string(home_length) + " bytes");
    }
    std::filesystem::create_directories(home_);
}

std::filesystem::path ToolSandbox::make_perch(const std::string& agent, const std::string& session_id) const {
    const std::filesystem::path dir = perch(agent);
    std::filesystem::create_directories(dir / "inbox");
    nlohmann::ordered_json info;
    info["vorn_id"] = agent;
    info["started"] = "12:00:00 PDT";
    info["mode"] = "listen";
    // The test's own process id, so the perch names a process that stays alive while the test
    // runs.
    info["pid"] = platform::current_process_id();
    info["session_id"] = session_id;
    info["state"] = "listener";
    write_file(dir / "info.json", info.dump());
    write_file(dir / "ready", "");
    return dir;
}

ProgramRun ToolSandbox::run(const std::vector<std::string>& args, const std::string& input,
                            const std::string& env_session) const {
    return run_program(tool_path(), args, input, env_session);
}

platform::SpawnRequest ToolSandbox::request(const std::filesystem::path& program, const std::vector<std::string>& args,
                                            const std::string& env_session) const {
    // Both home variables are set so that the lookup lands in the sandbox on POSIX and on Windows
    // alike.
    return {.program = program,
            .args = args,
            .env_overrides = {{"HOME", home_.string()},
                              {"USERPROFILE", home_.string()},
                              {"ZINT_HOME", data_dir().string()},
                              {"VORN_SESSION_ID", env_session}}};
}

ProgramRun ToolSandbox::run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                                    const std::string& input, const std::string& env_session) const {
    return selftest::run_program(request(program, args, env_session),
                                 {.stdin_bytes = input, .stdout_closed_after = std::nullopt});
}

namespace {

std::string hook_check_payload(const std::string& session_id) {
    return nlohmann::json{{"session_id", session_id}}.dump();
}

}  // namespace

ProgramRun ToolSandbox::hook_check(const std::string& session_id) const {
    // The session id goes in twice, in the payload and in the environment, and both agree.
    return run({"hook-check"}, hook_check_payload(session_id), session_id);
}

platform::ChildProcess ToolSandbox::start_hook_check(const std::string& session_id) const {
    platform::ChildProcess child = selftest::start_child(request(tool_path(), {"hook-check"}, session_id));
    selftest::write_input(child, hook_check_payload(session_id));
    // Closing stdin marks the end of the payload; a child reading to end of input would otherwise
    // keep waiting.
    child.close_stdin();
    return child;
}

// Without a kill_at the first read has no deadline, and killed stays false if it completes.
EndedRun finish_or_kill(platform::ChildProcess& child, std::optional<platform::Deadline> kill_at) {
    EndedRun ended;
    platform::ChildOutput output = selftest::read_outputs(child, kill_at);
    if (!output.complete) {
        // The tree must end before the second read, which has no deadline and could otherwise wait
        // as long as the child runs. That read picks up what was still in the pipes, appended so
        // the output stays in order.
        child.end_tree();
        ended.killed = true;
        platform::ChildOutput rest = selftest::read_outputs(child);
        output.out += rest.out;
        output.err += rest.err;
    }
    ended.run.out = std::move(output.out);
    ended.run.err = std::move(output.err);
    ended.run.exit_code = selftest::wait_for_exit(child);
    return ended;
}

ProgramRun ToolSandbox::hook_idle(const std::string& session_id) const {
    nlohmann::ordered_json payload;
    payload["session_id"] = session_id;
    payload["hook_event_name"] = "Stop";
    return run({"hook-idle"}, payload.dump(), session_id);
}

ProgramRun ToolSandbox::deliver(const std::string& agent, const std::string& sender, const std::string& message) const {
    return run({"deliver", agent, sender}, message);
}

std::filesystem::path tool_path() { return VORN_TOOL_PATH; }

bool path_exists(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code overload makes a failed lookup count as false instead of throwing.
    return std::filesystem::exists(path, ec);
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Buffered bytes may reach the file only at the flush, so checking earlier could miss a failed
    // write. A failed open is caught here too, for example when the parent directory is missing.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void seed_spool(const std::filesystem::path& spool_file, const std::vector<StoredMessage>& rows) {
    const sqlite::Database db = open_database(spool_file);
    sqlite::Statement(db, vorn::messages_schema_sql).run();
    // One prepared insert serves all rows. No transaction surrounds the loop, so each row commits
    // by itself and rows before a failing one stay in the spool.
    sqlite::Statement insert(db,
                             "INSERT INTO messages (from_id, body, created_at, ttl_seconds, "
                             "delivered) VALUES (?1, ?2, ?3, ?4, ?5)");
    for (const StoredMessage& row : rows) {
        insert.bind(1, row.from);
        insert.bind(2, row.body);
        insert.bind(3, row.created_at);
        insert.bind(4, row.ttl_seconds);
        insert.bind(5, row.delivered);
        insert.run();
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        insert.reset();
    }
}

std::vector<StoredMessage> read_spool(const std::filesystem::path& spool_file) {
    const sqlite::Database db = open_database(spool_file);
    sqlite::Statement select(db, "SELECT from_id, body, created_at, ttl_seconds, delivered FROM messages ORDER BY id");
    std::vector<StoredMessage> rows;
    while (select.step()) {
        // Columns count from 0, unlike the parameters bound in seed_spool, which count from 1.
        rows.push_back({select.text_column(0), select.text_column(1), select.int_column(2), select.int_column(3),
                        select.int_column(4)});
    }
    return rows;
}

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string additional_context(const std::string& hook_output) {
    const nlohmann::json parsed = nlohmann::json::parse(hook_output);  // throws on bad JSON
    // at() throws on a missing key or a non-object, so output of another shape ends in an
    // exception either way.
    if (parsed.size() != 1 || parsed.at("hookSpecificOutput").at("hookEventName") != "UserPromptSubmit") {
        throw std::runtime_error("not a UserPromptSubmit hook object: " + hook_output);
    }
    return parsed.at("hookSpecificOutput").at("additionalContext").get<std::string>();
}

}  // namespace vorn_test
