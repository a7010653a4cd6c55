/*
 * Checks the directory named by an environment variable and moves a case's transcript and sandbox
 * homes into it. The variable is read once and the outcome cached, while the code that stores the
 * evidence takes the directory as an argument. Storing claims a name by creating the transcript
 * first, then moves the first home to the matching name, and goes on to a numbered name if either
 * is taken. Problems on the way become warnings on standard error, not failures, and the returned
 * record holds what the report line is built from.
 */
#include "tests/keep_failed.hpp"

#include <exception>
#include <system_error>

#include "platform/absolute_path.hpp"
#include "platform/directory.hpp"
#include "platform/environment.hpp"
#include "platform/file.hpp"
#include "platform/standard_streams.hpp"
#include "platform/text.hpp"
#include "runner/check.hpp"

namespace hook_chain {
namespace {

// Far more than a run leaves in one directory; past it the directory is
// named in a warning instead.
constexpr int stem_attempts = 1000;

std::string quoted_path(const std::filesystem::path& path) { return "\"" + platform::path_to_utf8(path) + "\""; }

// Creates `path` as a new file holding `text`; false when a name is there.
bool write_new_file(const std::filesystem::path& path, std::string_view text, std::error_code& error) {
    // Opening with create_new tests for the name and claims it in one step, leaving no gap in
    // which another process could take it.
    platform::File file = platform::File::open(path, platform::File::Access::create_new, error);
    if (error) return false;
    error = file.write_all(text);
    // Closing can report a write error that came late, so its result counts too. It is skipped
    // after a failed write so that the first error is kept.
    if (!error) error = file.close();
    return !error;
}

void warn_home_left(std::string_view case_name, const std::filesystem::path& home, const std::filesystem::path& to,
                    const std::error_code& error) {
    // A move between file systems gets a plain explanation in place of the system's wording; other
    // errors are described as they are.
    const std::string reason = error == std::errc::cross_device_link ? std::string("it is on another file system")
                                                                     : runner::describe_error(error);
    tell_on_stderr("warning: sandbox home of " + std::string(case_name) + " not moved to " + quoted_path(to) + ": " +
                   reason + "; it stays at path " + quoted_path(home));
}

}  // namespace

// Has three outcomes: an unset variable gives neither directory nor error, a bad value gives only
// an error, and a good one gives only the directory.
KeepFailedChoice parse_keep_failed(const std::optional<std::string>& value) {
    if (!value) return {};
    const KeepFailedChoice refused{
        .directory = std::nullopt,
        .error = std::string(keep_failed_variable) + " is `" + *value +
                 "`, should be the absolute path of an existing directory.",
    };
    if (!platform::is_absolute_path(*value)) return refused;
    const std::filesystem::path directory = platform::path_from_utf8(*value);
    std::optional<platform::EntryKind> kind;
    // The lookup follows symbolic links, so a link to a directory is accepted. A failed lookup and
    // a missing entry are refused alike, as an empty `kind` also differs from directory.
    if (platform::followed_entry_kind(directory, kind) || kind != platform::EntryKind::directory) return refused;
    return KeepFailedChoice{.directory = directory, .error = std::nullopt};
}

const KeepFailedChoice& keep_failed() {
    // Evaluated on the first call only: later changes to the environment go unseen, and the
    // returned reference stays valid between calls.
    static const KeepFailedChoice choice = parse_keep_failed(platform::get_env(keep_failed_variable));
    return choice;
}

// Works byte by byte: "a b/c" becomes "a_b_c", and a two-byte UTF-8 character becomes two
// underscores. Replacing slashes keeps the stem a single path component. Different names can end
// up with the same stem, which the numbered attempts in keep_evidence sort out.
std::string evidence_stem(std::string_view case_name) {
    std::string stem;
    for (const char c : case_name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        stem += plain ? c : '_';
    }
    return stem.empty() ? std::string("case") : stem;
}

KeptCase keep_evidence(const std::filesystem::path& directory, std::string_view case_name, std::string_view transcript,
                       const std::vector<std::filesystem::path>& homes) {
    KeptCase kept{.case_name = std::string(case_name), .home = std::nullopt, .transcript = std::nullopt};
    const std::string base = evidence_stem(case_name);
    for (int attempt = 1; attempt <= stem_attempts; ++attempt) {
        // For the base "x" the stems run "x", "x.2", "x.3" and so on up to "x.1000".
        const std::string stem = attempt == 1 ? base : base + "." + std::to_string(attempt);
        const std::filesystem::path transcript_path = directory / platform::path_from_utf8(stem + ".transcript.txt");
        std::error_code error;
        if (!write_new_file(transcript_path, transcript, error)) {
            // Only a taken name leads to another attempt. Any other error gives up at once,
            // leaving the homes where they are and both paths in the result empty.
            if (platform::is_exists_error(error)) continue;
            tell_on_stderr("warning: transcript of " + std::string(case_name) + " not written: " +
                           runner::describe_error(error) + " at path " + quoted_path(transcript_path));
            return kept;
        }
        kept.transcript = transcript_path;
        if (homes.empty()) return kept;
        const std::filesystem::path home_path = directory / platform::path_from_utf8(stem);
        error = platform::move_entry_exclusive(homes.front(), home_path);
        // The home's name is taken although the transcript's was free. Both must share one stem,
        // so the transcript is withdrawn and written again under the next one.
        if (error == std::errc::file_exists) {
            // The transcript is ours, made just now: the pair moves on.
            platform::remove_file(transcript_path);
            kept.transcript.reset();
            continue;
        }
        if (error) {
            warn_home_left(case_name, homes.front(), home_path, error);
            // The result names the place where the home really is, so the report line still leads
            // to it after a failed move.
            kept.home = homes.front();
        } else {
            kept.home = home_path;
        }
        // Further homes are numbered from two: index 1 goes to "x.home2". A failed move here only
        // warns, since the transcript and first home are already settled, and these homes are not
        // recorded in the result.
        for (std::size_t index = 1; index < homes.size(); ++index) {
            const std::filesystem::path extra =
                directory / platform::path_from_utf8(stem + ".home" + std::to_string(index + 1));
            if (const std::error_code moved = platform::move_entry_exclusive(homes[index], extra)) {
                warn_home_left(case_name, homes[index], extra, moved);
            }
        }
        return kept;
    }
    // Reached only after every attempt met a taken name, so no transcript remains and the first
    // home is reported at its original place.
    tell_on_stderr("warning: evidence of " + std::string(case_name) + " not kept: " + std::to_string(stem_attempts) +
                   " names taken in " + quoted_path(directory));
    if (!homes.empty()) kept.home = homes.front();
    return kept;
}

// With only a transcript the colon takes the place of the comma, as in `kept: x: transcript at
// "..."`; with neither path the line is just "kept: x".
std::string kept_line(const KeptCase& kept) {
    std::string line = "kept: " + kept.case_name;
    if (kept.home) line += ": sandbox home at " + quoted_path(*kept.home);
    if (kept.transcript) line += std::string(kept.home ? "," : ":") + " transcript at " + quoted_path(*kept.transcript);
    return line;
}

// Adds the line feed itself, so callers pass the line without one.
void tell_on_stderr(const std::string& line) {
    // When standard error is gone, nothing more can be said.
    (void)platform::write_all(platform::StdStream::err, line + "\n");
}

}  // namespace hook_chain
