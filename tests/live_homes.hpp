// The sandbox homes of this run. A run that ends early (fail-fast, an
// output error, Ctrl+C) abandons cases that are still running; their homes
// must go all the same. The rules that make this safe:
// - a home is registered in the same step that makes its directory;
// - each home has one remover: its case when it ends, or the stop path once
//   the run is ending, never both at once;
// - once the run is ending no case makes a directory again, so nothing
//   brings a removed home back.
#pragma once

#include <filesystem>
#include <functional>
#include <system_error>

namespace hook_chain::live_homes {

// Makes the directory `path` (failing when it exists) and registers it.
// Once the run is ending it never returns.
std::error_code create(const std::filesystem::path& path);

// Removes the home of a case that ends. Does nothing when the stop path
// owns the home by now.
void remove(const std::filesystem::path& path);

// Runs `make`, which makes directories inside a home, unless the run is
// ending: then it never returns.
void create_inside(const std::function<void()>& make);

}  // namespace hook_chain::live_homes
