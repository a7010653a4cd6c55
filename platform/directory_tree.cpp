#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/directory.hpp"
#include "platform/directory_primitives.hpp"
#include "platform/file.hpp"
#include "platform/text.hpp"

namespace platform {

namespace {

std::atomic<detail::ListedHook> listed_hook{nullptr};

class RemovalErrorCategory : public std::error_category {
  public:
    const char* name() const noexcept override { return "removal"; }
    std::string message(int value) const override {
        switch (static_cast<RemovalError>(value)) {
            case RemovalError::other_file_system: return "another file system is mounted here; not entered";
        }
        return "unknown removal error";
    }
};

// One pass over a tree. Everything is reached through the directory that
// holds it, opened without following links, and every directory is checked
// to lie on the file system of the folder holding the tree before it is
// entered.
class Removal {
  public:
    explicit Removal(std::vector<RemovalFailure>& failures) : failures_(failures) {}

    void remove_top(std::filesystem::path path) {
        if (!path.has_filename()) path = path.parent_path();  // "tree/" is "tree"
        detail::RemovalDirectory holder;
        const std::filesystem::path holder_path = path.has_parent_path() ? path.parent_path() : ".";
        if (const std::error_code error = detail::RemovalDirectory::open_path(holder_path, holder)) {
            if (!is_not_found_error(error)) failures_.push_back({path, error});
            return;
        }
        const std::string name = path_to_utf8(path.filename());
        detail::RemovalDirectory top;
        bool is_directory = false;
        if (const std::error_code error = holder.open_child(name, top, is_directory)) {
            if (!is_not_found_error(error)) failures_.push_back({path, error});
            return;
        }
        if (!is_directory) {
            remove_entry_of(holder, name, path);
            return;
        }
        // The tree lies on its holder's file system; a mount given as the
        // tree is not entered either.
        holder_ = &holder;
        remove_directory(holder, name, std::move(top), path);
    }

  private:
    // `directory_possible`: whether the entry may have become a directory
    // since it was looked at (not once it was found to have stopped being
    // one, so that a tree swapping it back and forth cannot keep this going).
    void remove_entry_of(const detail::RemovalDirectory& holder, const std::string& name,
                         const std::filesystem::path& path, bool directory_possible = true) {
        const std::error_code error = holder.remove_child(name, /*is_directory=*/false);
        if (!error || is_not_found_error(error)) return;
        // A directory put there since it was listed.
        detail::RemovalDirectory directory;
        bool is_directory = false;
        if (directory_possible && !holder.open_child(name, directory, is_directory) && is_directory) {
            remove_directory(holder, name, std::move(directory), path);
            return;
        }
        failures_.push_back({path, error});
    }

    // Empties `directory` (the entry `name` of `holder`) and removes it.
    void remove_directory(const detail::RemovalDirectory& holder, const std::string& name,
                          detail::RemovalDirectory directory, const std::filesystem::path& path) {
        if (!directory.same_file_system(*holder_)) {
            failures_.push_back({path, make_error_code(RemovalError::other_file_system)});
            return;
        }
        std::vector<DirectoryEntry> entries;
        if (const std::error_code error = directory.list(entries)) {
            failures_.push_back({path, error});
            return;
        }
        if (const detail::ListedHook hook = listed_hook.load()) hook(path);
        const std::size_t failed_before = failures_.size();
        for (const DirectoryEntry& entry : entries) {
            const std::filesystem::path entry_path = path / path_from_utf8(entry.name);
            if (entry.kind != EntryKind::directory) {
                remove_entry_of(directory, entry.name, entry_path);
                continue;
            }
            detail::RemovalDirectory child;
            bool is_directory = false;
            if (const std::error_code error = directory.open_child(entry.name, child, is_directory)) {
                if (!is_not_found_error(error)) failures_.push_back({entry_path, error});
            } else if (is_directory) {
                remove_directory(directory, entry.name, std::move(child), entry_path);
            } else {
                // Swapped for a link or a file since it was listed.
                remove_entry_of(directory, entry.name, entry_path);
            }
        }
        // A directory whose entries could not all go cannot go either; its
        // entries already name the reason.
        if (failures_.size() != failed_before) return;
        const std::error_code error = holder.remove_child(name, /*is_directory=*/true);
        if (!error || is_not_found_error(error)) return;
        if (detail::is_not_a_directory_error(error)) {
            // Swapped for a link or a file while it was emptied.
            remove_entry_of(holder, name, path, /*directory_possible=*/false);
            return;
        }
        failures_.push_back({path, error});
    }

    std::vector<RemovalFailure>& failures_;
    const detail::RemovalDirectory* holder_ = nullptr;
};

std::vector<RemovalFailure> remove_once(const std::filesystem::path& path) {
    std::vector<RemovalFailure> failures;
    Removal(failures).remove_top(path);
    return failures;
}

bool all_transient(const std::vector<RemovalFailure>& failures) {
    for (const RemovalFailure& failure : failures) {
        if (!detail::is_transient_removal_error(failure.error)) return false;
    }
    return true;
}

}  // namespace

const std::error_category& removal_category() noexcept {
    static const RemovalErrorCategory category;
    return category;
}

std::error_code make_error_code(RemovalError error) noexcept { return {static_cast<int>(error), removal_category()}; }

std::vector<RemovalFailure> remove_tree(const std::filesystem::path& path) {
    using namespace std::chrono;
    constexpr auto patience = seconds(2);
    constexpr auto pause = milliseconds(20);
    const auto deadline = steady_clock::now() + patience;
    for (;;) {
        std::vector<RemovalFailure> failures = remove_once(path);
        if (failures.empty() || !all_transient(failures) || steady_clock::now() >= deadline) return failures;
        std::this_thread::sleep_for(pause);
    }
}

namespace detail {

void set_listed_hook(ListedHook hook) { listed_hook.store(hook); }

// Moving and dropping a handle is the same on every system; closing it is not.
RemovalDirectory::RemovalDirectory(RemovalDirectory&& other) noexcept
    : native_(std::exchange(other.native_, -1)), device_(other.device_), mount_(other.mount_) {}

RemovalDirectory& RemovalDirectory::operator=(RemovalDirectory&& other) noexcept {
    if (this != &other) {
        close();
        native_ = std::exchange(other.native_, -1);
        device_ = other.device_;
        mount_ = other.mount_;
    }
    return *this;
}

RemovalDirectory::~RemovalDirectory() { close(); }

}  // namespace detail

}  // namespace platform
