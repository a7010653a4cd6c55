// The tools the suite starts inherit standard input, output and error and
// nothing else: no file the runner or the fixtures opened (the --logfile
// log, settings files, spools) leaks into them.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "selftests/suite/suite_process.hpp"

#ifndef _WIN32
#include <fcntl.h>
#endif

namespace suite_tests {
namespace {

#ifdef _WIN32
TEST(ChildDescriptors, OnlyTheStandardStreams) {
    GTEST_SKIP() << "the probe tool lists /proc/self/fd, which only Linux has";
}
#else

std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// Descriptors this test process inherited from whoever started it would
// pass on to the suite and its tools; they are not the suite's doing, so
// they are kept from the suite.
void close_inherited_descriptors_on_exec() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int descriptor = std::stoi(entry.path().filename().string());
        if (descriptor > 2) (void)::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    }
}

struct DescriptorRow {
    std::string label;
    bool with_logfile;
};

class ChildDescriptors : public testing::TestWithParam<DescriptorRow> {};

TEST_P(ChildDescriptors, OnlyTheStandardStreams) {
    close_inherited_descriptors_on_exec();
    const ScratchDirectory temp;
    const ScratchDirectory records;
    const std::filesystem::path probe_out = records.path() / "descriptors";
    std::vector<std::string> args = {"--test-threads", "2"};
    if (GetParam().with_logfile) {
        args.push_back("--logfile");
        args.push_back((records.path() / "results.log").string());
    }
    const ProgramRun run = run_suite(HOOK_CHAIN_DESCRIPTOR_PROBE_PATH, args,
                                     {temp.as_temp_directory(), {"DESCRIPTOR_PROBE_OUT", probe_out.string()}});

    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    const std::vector<std::string> lines = read_lines(probe_out);
    // Every case starts the tool at least once.
    EXPECT_GE(lines.size(), 7u);
    for (const std::string& line : lines) EXPECT_EQ(line, "0 1 2");
    if (GetParam().with_logfile) {
        EXPECT_FALSE(read_lines(records.path() / "results.log").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, ChildDescriptors,
                         testing::Values(DescriptorRow{"plain", false}, DescriptorRow{"logfile", true}),
                         [](const auto& info) { return info.param.label; });
#endif

}  // namespace
}  // namespace suite_tests
