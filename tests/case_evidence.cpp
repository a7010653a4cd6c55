#include "tests/case_evidence.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/environment.hpp"
#include "platform/text.hpp"
#include "runner/process_stop.hpp"
#include "tests/keep_failed.hpp"
#include "tests/live_homes.hpp"

namespace hook_chain::case_evidence {
namespace {

// The running case's transcript, owned by the ledger below (and, once a
// stop has taken it, never freed). Thread-local storage holds only a plain
// pointer: with the mingw-w64 runtime a thread_local object that has a
// destructor can be destroyed after its storage was freed at thread exit,
// crashing the exiting thread.
thread_local ToolTranscript* current = nullptr;

// Bazel packs this directory into the target's outputs; a failed case's
// transcript goes there unasked.
const std::optional<std::filesystem::path>& undeclared_outputs() {
    static const std::optional<std::filesystem::path> directory = []() -> std::optional<std::filesystem::path> {
        const std::optional<std::string> value = platform::get_env(undeclared_outputs_variable);
        if (!value || value->empty()) return std::nullopt;
        return platform::path_from_utf8(*value);
    }();
    return directory;
}

class Ledger {
  public:
    static Ledger& instance() {
        static auto* ledger = new Ledger();  // used while the process stops
        return *ledger;
    }

    void started(const std::string& name, std::shared_ptr<ToolTranscript> transcript) {
        std::lock_guard lock(mutex_);
        running_[name] = Entry{std::move(transcript), std::nullopt};
    }

    // The case has its result; its evidence is settled next, unless a stop
    // comes first and settles it with that result.
    void finished(const std::string& name, bool failed) {
        std::lock_guard lock(mutex_);
        const auto found = running_.find(name);
        if (found != running_.end()) found->second.failed = failed;
    }

    // Takes the case's transcript for its own settling; nothing once a stop
    // has taken it.
    std::shared_ptr<ToolTranscript> take(const std::string& name) {
        std::lock_guard lock(mutex_);
        const auto found = running_.find(name);
        if (found == running_.end()) return nullptr;
        std::shared_ptr<ToolTranscript> transcript = std::move(found->second.transcript);
        running_.erase(found);
        return transcript;
    }

    void kept(KeptCase kept) {
        std::lock_guard lock(mutex_);
        kept_.push_back(std::move(kept));
    }

    // The stop path: every case still running was interrupted; one that
    // had its result but was not yet settled is settled by it.
    void at_stop(live_homes::HomesByOwner& homes) {
        // Cases cut off by the stop may still record into their transcripts
        // until the process ends: they are left alive.
        auto& left = *new std::map<std::string, Entry>;
        {
            std::lock_guard lock(mutex_);
            left.swap(running_);
        }
        for (const auto& [name, entry] : left) {
            if (entry.failed == false) continue;  // passed: its homes go
            std::vector<std::filesystem::path> case_homes;
            if (keep_failed().directory) {
                const auto found = homes.find(name);
                if (found != homes.end()) {
                    case_homes = std::move(found->second);
                    homes.erase(found);
                }
            }
            leave_evidence(name, entry.transcript->text(entry.failed.has_value() ? "failed" : "interrupted"),
                           case_homes);
        }
        report();
    }

    void report() {
        std::vector<KeptCase> unreported;
        {
            std::lock_guard lock(mutex_);
            unreported.swap(kept_);
        }
        for (const KeptCase& kept : unreported) tell_on_stderr(kept_line(kept));
    }

    // The transcript under Bazel's outputs; transcript and homes under the
    // directory to keep them in.
    void leave_evidence(const std::string& name, const std::string& text,
                        const std::vector<std::filesystem::path>& homes) {
        if (const auto& outputs = undeclared_outputs()) keep_evidence(*outputs, name, text, {});
        if (const auto& directory = keep_failed().directory) kept(keep_evidence(*directory, name, text, homes));
    }

  private:
    struct Entry {
        std::shared_ptr<ToolTranscript> transcript;
        std::optional<bool> failed;  // nothing while the case runs
    };

    std::mutex mutex_;
    std::map<std::string, Entry> running_;
    std::vector<KeptCase> kept_;
};

void case_starting(const runner::CaseEntry& entry) {
    auto transcript = std::make_shared<ToolTranscript>(std::string(entry.name));
    current = transcript.get();
    Ledger::instance().started(std::string(entry.name), std::move(transcript));
}

void case_settled(const runner::CaseEntry& entry, bool failed) {
    const std::string name(entry.name);
    // A case that ends once the run is stopping was cut off by the stop,
    // whatever its result says: it stays running for the stop path.
    if (runner::process_stopping()) return;
    Ledger::instance().finished(name, failed);
    current = nullptr;
    // The homes are taken first: once they are, no stop settles this case.
    live_homes::settle_case(name, [&](const std::vector<std::filesystem::path>& homes) {
        const std::shared_ptr<ToolTranscript> transcript = Ledger::instance().take(name);
        if (transcript && failed) {
            Ledger::instance().leave_evidence(name, transcript->text("failed"), homes);
            if (keep_failed().directory) return;
        }
        for (const auto& home : homes) live_homes::remove_tree(home);
    });
}

}  // namespace

void install() {
    live_homes::on_stop([](live_homes::HomesByOwner& homes) { Ledger::instance().at_stop(homes); });
    // Also when no home was ever made (the live homes' stop path then never
    // runs): what failed cases kept is named all the same.
    runner::on_process_stop([] { Ledger::instance().report(); });
}

runner::CaseObserver observer() { return runner::CaseObserver{.starting = case_starting, .settled = case_settled}; }

ToolTranscript* current_transcript() { return current; }

const std::string& current_case_name() {
    static const std::string none;
    return current ? current->case_name() : none;
}

void report_kept() { Ledger::instance().report(); }

}  // namespace hook_chain::case_evidence
