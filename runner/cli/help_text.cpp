/*
 * Builds the help page as one string: a usage line, an entry for each table option that is not
 * kept out of the help, then a fixed closing text. Each entry has its names and hint on the left
 * and its description in a column on the right, which wrap_description breaks into rows. The page
 * is returned, not printed, and the options come from the constant option table.
 */
#include "runner/cli/help_text.hpp"

#include "runner/cli/option_table.hpp"

namespace runner {
namespace {

// Descriptions start after 24 characters and take up to 54 more, so a row ends by column 78 unless
// a single word is longer than the width.
constexpr std::size_t kHintColumn = 24;
constexpr std::size_t kDescriptionWidth = 54;

constexpr std::string_view kClosingText =
    "\n\n"
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. Multiple filter strings may\n"
    "be passed, which will run all tests matching any of the filters.\n"
    "\n"
    "By default, all tests are run in parallel. This can be altered with the\n"
    "--test-threads flag when running tests (set it to 1).\n"
    "\n"
    "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
    "the tests in random order. Pass the generated \"shuffle seed\" to\n"
    "--shuffle-seed to run the tests in the same order again. Note that\n"
    "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
    "parallel.\n"
    "\n"
    "All tests have their standard output and standard error captured by default.\n"
    "This can be overridden with the --no-capture flag to a value other than \"0\".\n"
    "Logging is not captured by default.\n"
    "\n"
    "Test Attributes:\n"
    "\n"
    "    `CaseEntry{.name = \"...\", .function = f}` - Registers f as a test case. f takes\n"
    "                       no arguments, returns nothing, and fails by aborting a check.\n"
    "    `.kind = CaseKind::...` - Benchmarks: this runner registers none, so --bench\n"
    "                       reports every selected test as ignored unless --test is given.\n"
    "    `.should_panic = ShouldPanic::yes()` - The test passes only if it aborts.\n"
    "                       `ShouldPanic::expecting(\"foo\")` also requires the failure\n"
    "                       message to contain \"foo\".\n"
    "    `.ignore = true` - The test is not run in normal test runs (an optional\n"
    "                       `.ignore_message` says why). Running with --ignored or\n"
    "                       --include-ignored will run these tests.\n"
    "\n";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

std::string option_entry(const OptionSpec& option) {
    std::string entry = "    ";
    // Four spaces take the place of `-h, `, so long names line up whether or not there is a short
    // name.
    if (option.short_name == 0) {
        entry += "    ";
    } else {
        entry += '-';
        entry += option.short_name;
        entry += option.long_name.empty() ? " " : ", ";
    }
    if (!option.long_name.empty()) {
        entry += "--";
        entry += option.long_name;
        entry += ' ';
    }
    if (option.takes_value) entry += option.hint;
    // `--list ` makes the entry 15 characters long and gets 9 spaces; `--test-threads n_threads`
    // makes it 32, so its description starts on the next line. An entry of exactly 24 breaks too,
    // since a hint would otherwise touch the description.
    if (entry.size() < kHintColumn) {
        entry.append(kHintColumn - entry.size(), ' ');
    } else {
        entry += '\n';
        entry.append(kHintColumn, ' ');
    }
    const auto rows = wrap_description(option.description, kDescriptionWidth);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            entry += '\n';
            entry.append(kHintColumn, ' ');
        }
        entry += rows[i];
    }
    return entry;
}

}  // namespace

std::vector<std::string> wrap_description(std::string_view description, std::size_t width) {
    std::vector<std::string> rows;
    std::string_view rest = trim(description);
    // The second condition lets an empty description in once; it adds no row and leaves at the
    // break below, so the result can be empty.
    while (!rest.empty() || rows.empty()) {
        const auto newline = rest.find('\n');
        const std::string_view line = rest.substr(0, newline);
        rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
        std::string row;
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && is_space(line[i])) ++i;
            const std::size_t start = i;
            while (i < line.size() && !is_space(line[i])) ++i;
            if (start == i) break;
            const std::string_view word = line.substr(start, i - start);
            // The 1 is the space before the word. With width 54, `Run tests in random order; seed
            // the random number` has 49 characters and `generator` would make it 59, so that word
            // starts the next row. A word longer than the width is not cut: it gets a row of its
            // own.
            if (!row.empty() && row.size() + 1 + word.size() > width) {
                rows.push_back(row);
                row.clear();
            }
            if (!row.empty()) row += ' ';
            row += word;
        }
        if (!row.empty()) rows.push_back(row);
        if (rest.empty()) break;
    }
    return rows;
}

std::string help_text(const std::string& program) {
    std::string text = "Usage: " + program + " [OPTIONS] [FILTERS...]\n\nOptions:\n";
    bool first = true;
    for (const auto& option : option_table()) {
        if (!option.in_help) continue;
        if (!first) text += '\n';
        first = false;
        text += option_entry(option);
    }
    // Ends the last option's line; the two newlines that open the closing text then show as two
    // empty lines.
    text += '\n';
    text += kClosingText;
    return text;
}

}  // namespace runner
