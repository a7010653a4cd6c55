/*
 * Checks the SipHash hasher against known results and the seeded shuffle for being a complete,
 * repeatable and fixed reordering. The shuffle tests build cases that carry only a name, reorder
 * them in place with shuffle_cases and turn them back into plain strings to compare. They share
 * kNames as the starting order, so a change to that list also changes the pinned result.
 */
#include "runner/run/shuffle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "runner/run/siphash.hpp"

namespace {

// Published SipHash-2-4 reference vectors: key 00..0f, message 00..(n-1).
TEST(SipHash, MatchesTheReferenceVectorsWithTwoAndFourRounds) {
    // The lengths cross the hash's 8-byte block size: 7 leaves a partial block, 8 fills one
    // exactly, 9 starts a second and 63 is seven blocks plus 7 bytes.
    const std::pair<std::size_t, std::uint64_t> vectors[] = {
        {0, 0x726fdb47dd0e0e31ULL}, {1, 0x74f839c593dc67fdULL}, {2, 0x0d6c8009d9a94f5aULL},  {3, 0x85676696d7fb7e2dULL},
        {4, 0xcf2794e0277187b7ULL}, {5, 0x18765564cd99a68dULL}, {6, 0xcbc9466e58fee3ceULL},  {7, 0xab0200f58b01d137ULL},
        {8, 0x93f5f5799a932462ULL}, {9, 0x9e0082df0ba9e4b0ULL}, {63, 0x958a324ceb064572ULL},
    };
    // The key bytes 00 to 07 read as a little-endian number, so the first byte is the lowest; key1
    // holds 08 to 0f likewise.
    const std::uint64_t key0 = 0x0706050403020100ULL;
    const std::uint64_t key1 = 0x0f0e0d0c0b0a0908ULL;
    for (const auto& [length, expected] : vectors) {
        std::string message;
        for (std::size_t i = 0; i < length; ++i) message += static_cast<char>(i);
        runner::SipHasher whole(2, 4, key0, key1);
        whole.write(message);
        EXPECT_EQ(whole.finish(), expected) << "length " << length;
        // Feeding the bytes in pieces gives the same hash.
        runner::SipHasher pieces(2, 4, key0, key1);
        // One byte per call makes the hasher carry an unfinished block from one write to the next.
        for (const char c : message) pieces.write(std::string_view(&c, 1));
        EXPECT_EQ(pieces.finish(), expected) << "length " << length;
    }
}

std::vector<runner::CaseEntry> cases_named(const std::vector<std::string>& names) {
    // Static, so that the strings outlive the call for names that merely refer to them. Each call
    // overwrites it, and the tests here pass the same list every time.
    static std::vector<std::string> storage;
    storage = names;
    std::vector<runner::CaseEntry> cases;
    for (const auto& name : storage) {
        runner::CaseEntry entry;
        entry.name = name;
        cases.push_back(entry);
    }
    return cases;
}

std::vector<std::string> names_of(const std::vector<runner::CaseEntry>& cases) {
    std::vector<std::string> names;
    for (const auto& entry : cases) names.emplace_back(entry.name);
    return names;
}

const std::vector<std::string> kNames = {"a", "b", "c", "d", "e", "f", "g"};

TEST(Shuffle, IsAPermutationThatTheSeedReproduces) {
    auto first = cases_named(kNames);
    runner::shuffle_cases(first, 42);
    auto sorted = names_of(first);
    std::sort(sorted.begin(), sorted.end());
    // Works because kNames is itself in ascending order; a lost or repeated case would show as a
    // difference.
    EXPECT_EQ(sorted, kNames);
    auto second = cases_named(kNames);
    runner::shuffle_cases(second, 42);
    EXPECT_EQ(names_of(first), names_of(second));
}

TEST(Shuffle, DifferentSeedsGiveDifferentOrders) {
    std::vector<std::vector<std::string>> orders;
    for (std::uint64_t seed = 0; seed < 8; ++seed) {
        auto cases = cases_named(kNames);
        runner::shuffle_cases(cases, seed);
        orders.push_back(names_of(cases));
    }
    std::sort(orders.begin(), orders.end());
    // std::unique only removes neighbours, hence the sort before it. At least 5 of the 8 orders
    // must differ; a chance repeat is allowed.
    EXPECT_GT(std::unique(orders.begin(), orders.end()) - orders.begin(), 4);
}

// The order for a seed must never drift between releases: users replay
// failures with --shuffle-seed. Worked out independently of this code.
TEST(Shuffle, PinnedOrder) {
    auto cases = cases_named(kNames);
    runner::shuffle_cases(cases, 1);
    EXPECT_EQ(names_of(cases), (std::vector<std::string>{"b", "e", "f", "a", "d", "g", "c"}));
}

}  // namespace
