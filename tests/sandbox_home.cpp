#include "tests/sandbox_home.hpp"

#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

#include "platform/directory.hpp"
#include "platform/platform.hpp"
#include "platform/text.hpp"
#include "runner/check.hpp"
#include "runner/process_stop.hpp"
#include "tests/file_io.hpp"
#include "tests/tool_path.hpp"

namespace hook_chain {
namespace {

constexpr int name_attempts = 65536;

std::string random_directory_name() {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string name = ".tmp";
    for (int i = 0; i < 6; ++i) name += alphabet[pick(generator)];
    return name;
}

std::string at_path(std::string description, const std::filesystem::path& path) {
    return description + " at path \"" + platform::path_to_utf8(path) + "\"";
}

// One exclusive make-directory call per attempt, so that two cases drawing
// the same name cannot share a sandbox.
std::filesystem::path make_unique_directory(std::source_location where) {
    std::filesystem::path base;
    try {
        base = platform::temp_directory();
    } catch (const std::filesystem::filesystem_error& error) {
        runner::setup_failed(at_path("the temporary directory cannot be used: " + runner::describe_error(error.code()),
                                     error.path1()),
                             where);
    }
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        const std::filesystem::path candidate = base / random_directory_name();
        const std::error_code error = platform::make_directory_exclusive(candidate);
        if (!error) return candidate;
        if (error == std::errc::file_exists) continue;
        runner::setup_failed(at_path(runner::describe_error(error), candidate), where);
    }
    runner::setup_failed(at_path("too many temporary files exist", base), where);
}

// The sandbox homes that exist right now. A case abandoned by --fail-fast
// never unwinds, so the runner removes what is left here before it ends the
// process.
class LiveHomes {
  public:
    static LiveHomes& instance() {
        static auto* homes = new LiveHomes();  // used while the process stops
        return *homes;
    }

    void add(const std::filesystem::path& path) {
        std::unique_lock lock(mutex_);
        if (stopping_) {
            // The process is ending: this case was abandoned. Take its new
            // home away again and wait for the end.
            (void)platform::remove_tree(path);
            stopped_.wait(lock, [] { return false; });
        }
        if (!hook_registered_) {
            runner::on_process_stop([] { instance().remove_all(); });
            hook_registered_ = true;
        }
        paths_.insert(path);
    }

    void erase(const std::filesystem::path& path) {
        std::lock_guard lock(mutex_);
        paths_.erase(path);
    }

  private:
    void remove_all() {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const auto& path : paths_) {
            // An abandoned case may still be writing here; the removal
            // passes again over a directory that gained an entry.
            (void)platform::remove_tree(path);
        }
        paths_.clear();
    }

    std::mutex mutex_;
    std::condition_variable stopped_;  // never signalled
    std::set<std::filesystem::path> paths_;
    bool hook_registered_ = false;
    bool stopping_ = false;
};

// What could not be removed is named on standard error: a left-over sandbox
// must never go unnoticed.
void report_leftovers(const std::vector<platform::RemovalFailure>& failures) {
    for (const platform::RemovalFailure& failure : failures) {
        try {
            platform::write_all(platform::StdStream::err,
                                at_path("warning: sandbox not removed: " + runner::describe_error(failure.error),
                                        failure.path) +
                                    "\n");
        } catch (const std::exception&) {
            // Standard error is gone too; nothing more can be said.
        }
    }
}

}  // namespace

SandboxHome::SandboxHome(FsPath path) : path_(std::move(path)) {
    if (!path_.path().empty()) LiveHomes::instance().add(path_.path());
}

SandboxHome::~SandboxHome() {
    if (path_.path().empty()) return;
    report_leftovers(platform::remove_tree(path_.path()));
    LiveHomes::instance().erase(path_.path());
}

std::string settings_json_text(std::string_view settings_tool_path) {
    std::string text = R"({"env":{"VORN":")";
    text += settings_tool_path;
    text += R"(","LIVE":")";
    text += settings_tool_path;
    text += R"( live"},"hooks":{}})";
    return text;
}

SandboxHome make_sandbox_home(std::source_location where) {
    SandboxHome home(make_unique_directory(where));
    const FsPath claude = home.path().join(".claude");
    create_directories(claude, where);
    write_file(claude.join("settings.json"), settings_json_text(tool_settings_path()), where);
    write_file(claude.join("LIVE_AGENT_IDS.json"), live_agent_ids_json_text, where);
    return home;
}

}  // namespace hook_chain
