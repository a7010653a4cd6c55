#include "tests/sandbox_home.hpp"

#include <atomic>
#include <cstdint>
#include <random>
#include <system_error>

#include "platform/file.hpp"
#include "platform/temp_directory.hpp"
#include "platform/text.hpp"
#include "runner/check.hpp"
#include "tests/case_evidence.hpp"
#include "tests/compact_json.hpp"
#include "tests/file_io.hpp"
#include "tests/live_homes.hpp"
#include "tests/tool_path.hpp"

namespace hook_chain {
namespace {

// Bounds the redraws when names are taken; six characters out of 62 give about 57 billion names.
constexpr int name_attempts = 65536;

// A seed for each thread that draws names, from one draw of the system's
// entropy per process: each std::random_device start asks the processor what
// it offers, which costs much in a virtual machine, and every case runs on a
// thread of its own.
std::uint64_t next_generator_seed() {
    static const std::uint64_t base = [] {
        std::random_device entropy;
        return (std::uint64_t{entropy()} << 32) ^ entropy();
    }();
    static std::atomic<std::uint64_t> drawn{0};
    return base + 0x9E3779B97F4A7C15ULL * ++drawn;  // never the same twice
}

std::string random_directory_name() {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{next_generator_seed()};
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string name = ".tmp";
    for (int i = 0; i < 6; ++i) name += alphabet[pick(generator)];
    return name;
}

std::string at_path(std::string description, const std::filesystem::path& path) {
    return description + " at path \"" + platform::path_to_utf8(path) + "\"";
}

[[noreturn]] void temp_directory_unusable(const std::error_code& error, const std::filesystem::path& directory,
                                          std::source_location where) {
    runner::setup_failed(at_path("the temporary directory cannot be used: " + runner::describe_error(error), directory),
                         where);
}

// One exclusive make-directory call per attempt, so that two cases drawing
// the same name cannot share a sandbox.
std::filesystem::path make_unique_directory(std::source_location where) {
    std::filesystem::path base;
    if (const std::error_code error = platform::temp_directory(base)) temp_directory_unusable(error, base, where);
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        const std::filesystem::path candidate = base / random_directory_name();
        const std::error_code error = live_homes::create(candidate, case_evidence::current_case_name());
        if (!error) return candidate;
        if (error == std::errc::file_exists) continue;
        // The name is a fresh random one, so any other failure is the
        // directory's (missing, a file, read-only, not ours to write, full):
        // the directory to fix is named, not the name drawn in it.
        temp_directory_unusable(error, base, where);
    }
    runner::setup_failed(at_path("too many temporary files exist", base), where);
}

}  // namespace

SandboxHome::SandboxHome(FsPath path) : path_(std::move(path)) {}

SandboxHome::~SandboxHome() {
    // A moved-from home holds an empty path, which leaves the removal to the home that took the
    // directory over.
    if (!path_.path().empty()) live_homes::remove(path_.path());
}

std::string settings_json_text(std::string_view settings_tool_path) {
    nlohmann::ordered_json settings;
    settings["env"]["VORN"] = settings_tool_path;
    // For the tool path /opt/vorn this gives "/opt/vorn live".
    settings["env"]["LIVE"] = std::string(settings_tool_path) + " live";
    settings["hooks"] = nlohmann::ordered_json::object();
    return compact_json(settings);
}

SandboxHome make_sandbox_home(std::source_location where) {
    // The directory has its owner before anything is written into it, so a later step that throws
    // still gets the half-filled home removed.
    SandboxHome home(make_unique_directory(where));
    const FsPath claude = home.path().join(".claude");
    create_directories(claude, where);
    write_file(claude.join("settings.json"), settings_json_text(tool_settings_path()), where);
    write_file(claude.join("LIVE_AGENT_IDS.json"), live_agent_ids_json_text, where);
    return home;
}

}  // namespace hook_chain
