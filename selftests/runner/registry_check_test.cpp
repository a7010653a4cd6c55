// A registry the runner cannot run is refused before anything runs, naming
// the faulty case, as the runner's other stops do.
#include <gtest/gtest.h>

#include "demo_process.hpp"
#include "runner/run/registry_check.hpp"

namespace {

void does_nothing() {}

runner::CaseEntry entry(std::string_view name, runner::CaseFunction function = &does_nothing) {
    runner::CaseEntry e;
    e.name = name;
    e.function = function;
    return e;
}

TEST(RegistryCheck, NamesTheFirstFaultyCase) {
    struct Row {
        const char* what;
        std::vector<runner::CaseEntry> registry;
        std::optional<std::string> fault;
    };
    const std::vector<Row> rows = {
        {"empty", {}, std::nullopt},
        {"sound", {entry("a"), entry("b"), entry("a::b")}, std::nullopt},
        {"no function", {entry("a"), entry("lost", nullptr)}, "case `lost` has no function to run"},
        {"no function, even when ignored",
         {[] {
             auto e = entry("later", nullptr);
             e.ignore = true;
             return e;
         }()},
         "case `later` has no function to run"},
        {"same name apart",
         {entry("twin"), entry("other"), entry("twin")},
         "two cases are named `twin`; each case needs a name of its own"},
    };
    for (const Row& row : rows) EXPECT_EQ(runner::registry_fault(row.registry), row.fault) << row.what;
}

// Listing and running alike stop with status 101 before any case, instead
// of crashing at the case (no function) or reporting two as one (a name
// twice).
TEST(RegistryCheck, RunStopsBeforeAnyCase) {
    struct Row {
        const char* fault;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"no-function", "case `passes_quietly` has no function to run"},
        {"duplicate", "two cases are named `passes_quietly`"},
    };
    for (const Row& row : rows) {
        for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--list"}}) {
            const auto run = run_demo(args, {{"DEMO_REGISTRY_FAULT", row.fault}});
            EXPECT_EQ(run.exit_code, 101) << row.fault;
            EXPECT_EQ(run.out, "") << row.fault;
            EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
        }
    }
}

}  // namespace
