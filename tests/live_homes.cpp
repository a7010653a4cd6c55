#include "tests/live_homes.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/directory.hpp"
#include "platform/standard_streams.hpp"
#include "platform/text.hpp"
#include "runner/check.hpp"
#include "runner/process_stop.hpp"

namespace hook_chain::live_homes {
namespace {

// An abandoned case may still write a file into a directory that is being
// removed, or hold one open (Windows refuses to delete that); removal goes
// on until the tree is gone, for a bounded time.
constexpr auto removal_time_limit = std::chrono::seconds(5);
constexpr auto pause_between_passes = std::chrono::milliseconds(10);

// What could not be removed is named on standard error: a left-over sandbox
// must never go unnoticed.
void report_leftovers(const std::vector<platform::RemovalFailure>& failures) {
    for (const platform::RemovalFailure& failure : failures) {
        // When standard error is gone too, nothing more can be said.
        (void)platform::write_all(platform::StdStream::err,
                                  "warning: sandbox not removed: " + runner::describe_error(failure.error) +
                                      " at path \"" + platform::path_to_utf8(failure.path) + "\"\n");
    }
}

// A mount inside the sandbox stays however long the removal waits.
bool any_lasting(const std::vector<platform::RemovalFailure>& failures) {
    return std::any_of(failures.begin(), failures.end(), [](const platform::RemovalFailure& failure) {
        return failure.error == platform::RemovalError::other_file_system;
    });
}

void remove_tree_within_limit(const std::filesystem::path& path) {
    const auto give_up_at = std::chrono::steady_clock::now() + removal_time_limit;
    for (;;) {
        const std::vector<platform::RemovalFailure> failures = platform::remove_tree(path);
        bool present = false;
        if (failures.empty() && !platform::entry_exists(path, present) && !present) return;
        if (any_lasting(failures) || std::chrono::steady_clock::now() >= give_up_at) {
            report_leftovers(failures);
            return;
        }
        std::this_thread::sleep_for(pause_between_passes);
    }
}

class Registry {
  public:
    static Registry& instance() {
        static auto* registry = new Registry();  // used while the process stops
        return *registry;
    }

    std::error_code create(const std::filesystem::path& path, const std::string& owner) {
        std::unique_lock lock(mutex_);
        if (ending_) wait_for_the_end(lock);
        if (!stop_hook_registered_) {
            runner::on_process_stop([] { instance().remove_all(); });
            stop_hook_registered_ = true;
        }
        const std::error_code error = platform::make_directory_exclusive(path);
        if (!error) homes_.emplace(path, owner);
        return error;
    }

    void remove(const std::filesystem::path& path) {
        {
            std::lock_guard lock(mutex_);
            if (ending_) return;
            const auto found = homes_.find(path);
            if (found != homes_.end() && !found->second.empty()) return;  // its case settles it
            homes_.erase(path);
            ++removals_running_;
        }
        remove_tree_within_limit(path);
        finish_removal();
    }

    void settle_case(const std::string& owner,
                     const std::function<void(const std::vector<std::filesystem::path>&)>& dispose) {
        std::vector<std::filesystem::path> taken;
        {
            std::lock_guard lock(mutex_);
            if (ending_) return;
            for (auto home = homes_.begin(); home != homes_.end();) {
                if (home->second == owner) {
                    taken.push_back(home->first);
                    home = homes_.erase(home);
                } else {
                    ++home;
                }
            }
            ++removals_running_;
        }
        dispose(taken);
        finish_removal();
    }

    void on_stop(std::function<void(HomesByOwner&)> take) {
        std::lock_guard lock(mutex_);
        take_at_stop_ = std::move(take);
    }

    void create_inside(const std::function<void()>& make) {
        std::unique_lock lock(mutex_);
        if (ending_) wait_for_the_end(lock);
        make();
    }

  private:
    // The stop path: from here on no case makes a directory, and the
    // homes still registered are removed here, after the removals cases
    // began themselves have finished.
    void remove_all() {
        std::unique_lock lock(mutex_);
        ending_ = true;
        changed_.wait(lock, [this] { return removals_running_ == 0; });
        HomesByOwner by_owner;
        for (const auto& [path, owner] : homes_) by_owner[owner].push_back(path);
        homes_.clear();
        if (take_at_stop_) take_at_stop_(by_owner);
        for (const auto& [owner, paths] : by_owner) {
            for (const auto& path : paths) remove_tree_within_limit(path);
        }
    }

    void finish_removal() {
        std::lock_guard lock(mutex_);
        --removals_running_;
        changed_.notify_all();
    }

    // The process is about to end; a case that gets here was abandoned.
    [[noreturn]] void wait_for_the_end(std::unique_lock<std::mutex>& lock) {
        changed_.wait(lock, [] { return false; });
        std::terminate();  // not reached
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::filesystem::path, std::string> homes_;  // each home and its owner
    std::function<void(HomesByOwner&)> take_at_stop_;
    int removals_running_ = 0;
    bool stop_hook_registered_ = false;
    bool ending_ = false;
};

}  // namespace

std::error_code create(const std::filesystem::path& path, const std::string& owner) {
    return Registry::instance().create(path, owner);
}

void remove(const std::filesystem::path& path) { Registry::instance().remove(path); }

void create_inside(const std::function<void()>& make) { Registry::instance().create_inside(make); }

void settle_case(const std::string& owner,
                 const std::function<void(const std::vector<std::filesystem::path>&)>& dispose) {
    Registry::instance().settle_case(owner, dispose);
}

void remove_tree(const std::filesystem::path& path) { remove_tree_within_limit(path); }

void on_stop(std::function<void(HomesByOwner&)> take) { Registry::instance().on_stop(std::move(take)); }

}  // namespace hook_chain::live_homes
