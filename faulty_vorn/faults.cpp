#include "faulty_vorn/faults.hpp"

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "faulty_vorn/data_dir.hpp"
#include "faulty_vorn/spool_edit.hpp"
#include "faulty_vorn/standard_streams.hpp"
#include "platform/directory.hpp"
#include "platform/environment.hpp"
#include "platform/file.hpp"
#include "platform/file_lock.hpp"
#include "platform/process.hpp"
#include "platform/standard_streams.hpp"
#include "platform/text.hpp"

namespace faulty_vorn {
namespace {

namespace fs = std::filesystem;

// The faults change the tool's files on purpose; a change that cannot be
// made is the tool's failure, named with the path.
void require(const std::error_code& error, const char* what, const fs::path& path) {
    if (error) throw fs::filesystem_error(what, path, error);
}

void write_bytes(const fs::path& path, std::string_view bytes) { (void)platform::write_whole_file(path, bytes); }

bool is_there(const fs::path& path) {
    bool found = false;
    require(platform::entry_exists(path, found), "cannot look for", path);
    return found;
}

// remove_tree, with a failure thrown.
void remove_whole(const fs::path& path) {
    const std::vector<platform::RemovalFailure> failures = platform::remove_tree(path);
    if (!failures.empty()) require(failures.front().error, "cannot remove", failures.front().path);
}

// A missing entry is no failure.
void remove_if_there(const fs::path& path) {
    const std::error_code error = platform::remove_entry(path);
    if (!platform::is_not_found_error(error)) require(error, "cannot remove", path);
}

void make_directory(const fs::path& path) { require(platform::create_directories(path), "cannot create", path); }

template <typename Action>
void in_every_perch(Action action) {
    for (const fs::path& perch : perch_directories()) action(perch);
}

void touch_in_perches(std::string_view name) {
    in_every_perch([&](const fs::path& perch) { write_bytes(perch / name, ""); });
}

void remove_in_perches(std::string_view name) {
    in_every_perch([&](const fs::path& perch) { (void)platform::remove_tree(perch / name); });
}

void replace_by_directory_in_perches(std::string_view name) {
    in_every_perch([&](const fs::path& perch) {
        (void)platform::remove_tree(perch / name);
        make_directory(perch / name);
    });
}

void edit_spools(std::string_view sql) {
    in_every_perch([&](const fs::path& perch) {
        if (is_there(perch / "spool.db")) edit_spool(perch / "spool.db", sql);
    });
}

// A name in `directory` for this process's stall file: its process id, or,
// when an ended process with the same id left that file (Windows gives an id
// out again at once), the id with the first free ".N" after it.
fs::path stall_file_in(const fs::path& directory) {
    const std::string id = std::to_string(platform::current_process_id());
    fs::path file = directory / id;
    for (int n = 2;; ++n) {
        bool exists = false;
        if (const std::error_code error = platform::entry_exists(file, exists))
            throw std::system_error(error, "cannot look for the stall file");
        if (!exists) return file;
        file = directory / (id + "." + std::to_string(n));
    }
}

// Stalls for `how_long`. First, when FAULTY_VORN_STALL_DIR names a
// directory, leaves a file named after this process's id there (see
// stall_file_in), locked for as long as this process lives, so that a test
// can tell how many tool runs stalled and, by trying the lock, whether they
// were ended (on every system: a Windows process id means nothing to a POSIX
// host under Wine).
void stall(std::chrono::seconds how_long) {
    platform::FileLock alive;
    if (const auto directory = platform::get_env("FAULTY_VORN_STALL_DIR"); directory && !directory->empty()) {
        platform::FileLock::Outcome outcome{};
        std::error_code error;
        alive = platform::FileLock::try_lock(stall_file_in(platform::path_from_utf8(*directory)), true, outcome, error);
        if (error) throw std::system_error(error, "cannot lock the stall file");
    }
    std::this_thread::sleep_for(how_long);
}

// Runs a POSIX shell command line as the tool's own child: for faults that
// start processes the tool does not wait for. Gives the shell's status.
int run_shell(const char* command_line) { return std::system(command_line); }

fs::path session_cache() { return vornery_directory() / ".session-cache"; }

void rewrite_session_cache(std::string_view bytes) { write_bytes(session_cache(), bytes); }

template <typename Action>
void for_each_inbox_message(Action action) {
    in_every_perch([&](const fs::path& perch) {
        const fs::path inbox = perch / "inbox";
        std::vector<platform::DirectoryEntry> entries;
        require(platform::list_directory(inbox, entries), "cannot list", inbox);
        for (const platform::DirectoryEntry& entry : entries) {
            const fs::path path = inbox / platform::path_from_utf8(entry.name);
            if (path.extension() == ".msg") action(path);
        }
    });
}

const std::array faults = {
    // hook-check
    Fault{"check-exit-3", "hook-check", Run::stand_in, [](ToolRun& run) { run.exit_code = 3; }},
    // The exit code a SIGKILL reads as on POSIX, given by a tool that exits.
    Fault{"check-exit-137", "hook-check", Run::stand_in, [](ToolRun& run) { run.exit_code = 137; }},
    // For --fail-fast: the empty-agent case fails at once while every other
    // hook-check case is still running (for a few seconds).
    Fault{"check-fail-empty-agent-stall-others", "hook-check", Run::stand_in,
          [](ToolRun& run) {
              if (is_there(vornery_directory() / "empty-agent")) {
                  run.exit_code = 3;
              } else {
                  stall(std::chrono::seconds(5));
              }
          }},
    // For stopping a run from outside: every hook-check hangs (for ten
    // minutes, far longer than any test waits) once the stand-in has run.
    Fault{"check-stall", "hook-check", Run::stand_in, [](ToolRun&) { stall(std::chrono::minutes(10)); }},
    // As check-stall, having printed a line on each output first: what a
    // hung tool had printed must be there to see.
    Fault{"check-print-then-stall", "hook-check", Run::stand_in,
          [](ToolRun&) {
              write_output(platform::StdStream::out, "printed before the stall\n");
              write_output(platform::StdStream::err, "warned before the stall\n");
              stall(std::chrono::minutes(10));
          }},
    // Processes left running after the tool exited, each detached another
    // way; all but the last let go of the tool's outputs.
    Fault{"check-leave-background-job", "hook-check", Run::stand_in,
          [](ToolRun&) { run_shell("sleep 600 </dev/null >/dev/null 2>&1 &"); }},
    Fault{"check-leave-setsid-daemon", "hook-check", Run::stand_in,
          [](ToolRun&) { run_shell("setsid sleep 600 </dev/null >/dev/null 2>&1 &"); }},
    Fault{"check-leave-double-fork", "hook-check", Run::stand_in,
          [](ToolRun&) {
              run_shell("(sleep 600 </dev/null >/dev/null 2>&1 & sleep 600 </dev/null >/dev/null 2>&1 &)");
          }},
    Fault{"check-leave-daemon-holding-output", "hook-check", Run::stand_in,
          [](ToolRun&) { run_shell("setsid sleep 600 </dev/null 2>/dev/null &"); }},
    // A daemon that swaps a folder in each perch for a link to the folder
    // FAULTY_VORN_VICTIM_DIR and back as fast as it can, for as long as it
    // runs; the tool exits once it has begun. The folder holds the victim's
    // file names, so that a removal that lists or unlinks through the link
    // at the wrong moment deletes victim files.
    Fault{"check-leave-link-racer", "hook-check", Run::stand_in,
          [](ToolRun&) {
              run_shell("for perch in \"$ZINT_HOME\"/vornery/*/; do"
                        "  cd \"$perch\" && mkdir swapped || exit 1;"
                        "  for file in \"$FAULTY_VORN_VICTIM_DIR\"/*; do : >\"swapped/${file##*/}\"; done;"
                        "  setsid perl -e 'open(my $f, \">\", \"racing\"); close($f); while (1) {"
                        "    rename(\"swapped\", \"away\"); symlink($ENV{FAULTY_VORN_VICTIM_DIR}, \"swapped\");"
                        "    unlink(\"swapped\"); rename(\"away\", \"swapped\"); }' </dev/null >/dev/null 2>&1 &"
                        "  waited=0; while [ ! -e racing ] && [ $waited -lt 5000 ]; do"
                        "    sleep 0.001; waited=$((waited + 1)); done;"
                        " done");
          }},
    // The terminal must not be there for the tool: opening it must fail,
    // and reading it must not stop the tool. It fails the case when the
    // terminal could be opened.
    Fault{"check-read-terminal", "hook-check", Run::stand_in,
          [](ToolRun& run) {
              if (run_shell("exec 2>/dev/null; exec 3</dev/tty || exit 1; read -r line <&3; exit 0") == 0) {
                  run.exit_code = 3;
              }
          }},
    // As check-stall, with a daemon of its own session started first, which
    // names a file in FAULTY_VORN_STALL_DIR after its process id (and is
    // waited for until it has).
    Fault{"check-stall-beside-daemon", "hook-check", Run::stand_in,
          [](ToolRun&) {
              run_shell(
                  "setsid sh -c 'echo >\"$FAULTY_VORN_STALL_DIR/$$\"; exec sleep 600' </dev/null >/dev/null 2>&1 & "
                  "while [ ! -e \"$FAULTY_VORN_STALL_DIR/$!\" ]; do sleep 0.01; done");
              stall(std::chrono::minutes(10));
          }},
    Fault{"check-killed", "hook-check", Run::stand_in, [](ToolRun& run) { run.killed = true; }},
    Fault{"check-exit-without-reading", "hook-check", Run::without_reading, [](ToolRun&) {}},
    Fault{"check-exit-after-reading-part", "hook-check", Run::reading_part, [](ToolRun&) {}},
    Fault{"check-print-text", "hook-check", Run::stand_in, [](ToolRun& run) { run.out = "  stray\n"; }},
    Fault{"check-print-white-space", "hook-check", Run::stand_in,
          [](ToolRun& run) { run.out = " \t\r\n\xE3\x80\x80\xC2\x85\xC2\xA0\n"; }},
    Fault{"check-print-zero-width-space", "hook-check", Run::stand_in, [](ToolRun& run) { run.out = "\xE2\x80\x8B\n"; }},
    Fault{"check-print-invalid-utf8", "hook-check", Run::stand_in,
          [](ToolRun& run) { run.out = "caf\xC3 \xE2\x82 \xFF!\n"; }},
    Fault{"check-flood", "hook-check", Run::stand_in,
          [](ToolRun& run) {
              // Far beyond a pipe's buffer on both streams at once.
              run.out = std::string(1 << 20, ' ');
              run.err = std::string(1 << 20, 'e');
          }},
    // Past the default output limit on standard output alone; its ends can
    // be told from its middle.
    Fault{"check-print-5mb", "hook-check", Run::stand_in,
          [](ToolRun& run) {
              run.out = "first" + std::string((5 << 20) - 9, 'o') + "last\n";
              run.err = std::string(3 << 20, 'e');
          }},
    Fault{"check-output-without-hookSpecificOutput", "hook-check", Run::stand_in,
          [](ToolRun& run) { run.out = "<vorn_messages>Hello from integration test</vorn_messages>\n"; }},
    Fault{"check-output-without-body", "hook-check", Run::stand_in,
          [](ToolRun& run) { run.out = "{\"hookSpecificOutput\":\"<vorn_messages></vorn_messages>\"}\n"; }},
    Fault{"check-output-without-vorn_messages", "hook-check", Run::stand_in,
          [](ToolRun& run) { run.out = "{\"hookSpecificOutput\":\"Hello from integration test\"}\n"; }},
    Fault{"check-output-bare-words", "hook-check", Run::stand_in,
          [](ToolRun& run) { run.out = "vorn_messages\nHello from integration test\nhookSpecificOutput"; }},
    Fault{"check-keep-has-messages", "hook-check", Run::stand_in, [](ToolRun&) { touch_in_perches(".has-messages"); }},
    Fault{"check-keep-idle-ready", "hook-check", Run::stand_in, [](ToolRun&) { touch_in_perches(".idle-ready"); }},
    Fault{"check-skip-session-cache", "hook-check", Run::stand_in, [](ToolRun&) { remove_whole(session_cache()); }},
    Fault{"check-session-cache-invalid-utf8", "hook-check", Run::stand_in,
          [](ToolRun&) { rewrite_session_cache("test-session-cache-006 cache-agent \xFF\n"); }},
    Fault{"check-session-cache-truncated", "hook-check", Run::stand_in,
          [](ToolRun&) { rewrite_session_cache("test-session-cache-006 cache-agent \xE2\x82"); }},
    Fault{"check-session-cache-directory", "hook-check", Run::stand_in,
          [](ToolRun&) {
              remove_whole(session_cache());
              make_directory(session_cache());
          }},
    Fault{"check-session-cache-without-agent", "hook-check", Run::stand_in,
          [](ToolRun&) { rewrite_session_cache("test-session-cache-006\n"); }},
    Fault{"check-session-cache-without-session", "hook-check", Run::stand_in,
          [](ToolRun&) { rewrite_session_cache("cache-agent\n"); }},
    Fault{"check-session-cache-other-case", "hook-check", Run::stand_in,
          [](ToolRun&) { rewrite_session_cache("TEST-SESSION-CACHE-006=CACHE-AGENT\n"); }},
    Fault{"check-session-cache-other-layout", "hook-check", Run::stand_in,
          [](ToolRun&) { rewrite_session_cache("cache-agent<-test-session-cache-006"); }},
    Fault{"check-spool-mark-2", "hook-check", Run::stand_in,
          [](ToolRun&) { edit_spools("UPDATE messages SET delivered = 2"); }},
    Fault{"check-spool-unmark", "hook-check", Run::stand_in,
          [](ToolRun&) { edit_spools("UPDATE messages SET delivered = 0"); }},
    Fault{"check-spool-delete", "hook-check", Run::stand_in, [](ToolRun&) { edit_spools("DELETE FROM messages"); }},
    Fault{"check-spool-add-pending", "hook-check", Run::stand_in,
          [](ToolRun&) {
              edit_spools("INSERT INTO messages (from_id, body, created_at) VALUES ('friend', 'again', 0)");
          }},
    Fault{"check-spool-drop-table", "hook-check", Run::stand_in, [](ToolRun&) { edit_spools("DROP TABLE messages"); }},
    Fault{"check-spool-corrupt", "hook-check", Run::stand_in,
          [](ToolRun&) {
              in_every_perch([](const fs::path& perch) {
                  if (!is_there(perch / "spool.db")) return;
                  remove_if_there(perch / "spool.db-wal");
                  remove_if_there(perch / "spool.db-shm");
                  remove_if_there(perch / "spool.db-journal");
                  std::string garbage;
                  while (garbage.size() < 4096) garbage += "this is not a database. ";
                  write_bytes(perch / "spool.db", garbage);
              });
          }},

    // hook-idle
    Fault{"idle-exit-3", "hook-idle", Run::stand_in, [](ToolRun& run) { run.exit_code = 3; }},
    Fault{"idle-print-newline", "hook-idle", Run::stand_in, [](ToolRun& run) { run.out = "\n"; }},
    Fault{"idle-print-spaces", "hook-idle", Run::stand_in, [](ToolRun& run) { run.out = "   "; }},
    Fault{"idle-print-other", "hook-idle", Run::stand_in, [](ToolRun& run) { run.out = "idle\n"; }},
    Fault{"idle-reprint-message", "hook-idle", Run::stand_in, [](ToolRun& run) { run.out = "Chain test message\n"; }},
    Fault{"idle-skip-marker", "hook-idle", Run::stand_in, [](ToolRun&) { remove_in_perches(".idle-ready"); }},
    Fault{"idle-marker-directory", "hook-idle", Run::stand_in,
          [](ToolRun&) { replace_by_directory_in_perches(".idle-ready"); }},
    Fault{"idle-marker-with-content", "hook-idle", Run::stand_in,
          [](ToolRun&) {
              in_every_perch([](const fs::path& perch) { write_bytes(perch / ".idle-ready", "busy\n"); });
          }},
    Fault{"idle-marker-dangling-symlink", "hook-idle", Run::stand_in,
          [](ToolRun&) {
              in_every_perch([](const fs::path& perch) {
                  remove_whole(perch / ".idle-ready");
                  require(platform::create_symbolic_link("no-such-target", perch / ".idle-ready"), "cannot link",
                          perch / ".idle-ready");
              });
          }},
    Fault{"idle-delete-inbox-message", "hook-idle", Run::stand_in,
          [](ToolRun&) {
              std::vector<fs::path> messages;
              for_each_inbox_message([&](const fs::path& message) { messages.push_back(message); });
              for (const fs::path& message : messages) remove_if_there(message);
          }},
    Fault{"idle-add-inbox-message", "hook-idle", Run::stand_in,
          [](ToolRun&) {
              in_every_perch([](const fs::path& perch) {
                  write_bytes(perch / "inbox" / "reply.msg", "__REPLY_TO__:idle-drain-agent\nreply");
              });
          }},
    Fault{"idle-add-msg-directory", "hook-idle", Run::stand_in,
          [](ToolRun&) {
              in_every_perch([](const fs::path& perch) { make_directory(perch / "inbox" / "reply.msg"); });
          }},
    Fault{"idle-add-other-entries", "hook-idle", Run::stand_in,
          [](ToolRun&) {
              in_every_perch([](const fs::path& perch) {
                  for (const char* name : {"note.MSG", ".msg", "copy.msg.bak", "msg", "notes.txt"}) {
                      write_bytes(perch / "inbox" / name, "x");
                  }
                  make_directory(perch / "inbox" / "archive");
              });
          }},
    Fault{"idle-rename-inbox-message", "hook-idle", Run::stand_in,
          [](ToolRun&) {
              std::vector<fs::path> messages;
              for_each_inbox_message([&](const fs::path& message) { messages.push_back(message); });
              for (const fs::path& message : messages) {
                  require(platform::replace_file(message, message.parent_path() / "renamed.msg"), "cannot rename",
                          message);
              }
          }},
    Fault{"idle-remove-inbox", "hook-idle", Run::stand_in, [](ToolRun&) { remove_in_perches("inbox"); }},

    // Every subcommand: 200 MB on each stream, written as it goes (this
    // process holds only a chunk), for measuring what the suite keeps of it.
    Fault{"flood-200mb", "", Run::replaced,
          [](ToolRun&) {
              const std::string out_chunk(1 << 20, 'o');
              const std::string err_chunk(1 << 20, 'e');
              for (int chunk = 0; chunk < 200; ++chunk) {
                  write_output(platform::StdStream::out, out_chunk);
                  write_output(platform::StdStream::err, err_chunk);
              }
          }},

    // deliver
    Fault{"deliver-fail", "deliver", Run::replaced,
          [](ToolRun& run) {
              run.err = "deliver refused: \xFF\n";
              run.exit_code = 1;
          }},
    Fault{"deliver-skip-has-messages", "deliver", Run::stand_in, [](ToolRun&) { remove_in_perches(".has-messages"); }},
    Fault{"deliver-stdout-noise", "deliver", Run::stand_in,
          [](ToolRun& run) {
              run.out.clear();
              for (int i = 0; i < 100000; ++i) run.out += "noise\n";
          }},
};

}  // namespace

const Fault* find_fault(std::string_view name) {
    for (const Fault& fault : faults) {
        if (fault.name == name) return &fault;
    }
    return nullptr;
}

}  // namespace faulty_vorn
