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
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace hook_chain::live_homes {

// Makes the directory `path` (failing when it exists) and registers it,
// for the case `owner` when it is made inside a case the runner tells of
// (empty: no such case). Once the run is ending it never returns.
std::error_code create(const std::filesystem::path& path, const std::string& owner = {});

// Lets go of a home: one without an owner is removed at once; one with an
// owner waits for settle_case, since whether it is kept depends on how the
// case ends. Does nothing when the stop path owns the home by now.
void remove(const std::filesystem::path& path);

// Hands the homes of case `owner` to `dispose`, which keeps or removes them
// (remove_tree below removes one); they are no longer the registry's. Does
// nothing once the stop path owns them.
void settle_case(const std::string& owner,
                 const std::function<void(const std::vector<std::filesystem::path>&)>& dispose);

// Removes a tree for as long as a stop allows, warning about what stays.
void remove_tree(const std::filesystem::path& path);

// Homes by owner, as the stop path finds them.
using HomesByOwner = std::map<std::string, std::vector<std::filesystem::path>>;

// What the stop path does first with the homes still registered: `take`
// erases from the map those it keeps; the rest are removed. Set before
// any case runs.
void on_stop(std::function<void(HomesByOwner&)> take);

// Runs `make`, which makes directories inside a home, unless the run is
// ending: then it never returns.
void create_inside(const std::function<void()>& make);

}  // namespace hook_chain::live_homes
