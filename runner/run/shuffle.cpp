/*
 * Shuffles in place: the seed and a hash of the case names start a chain of hashes, and each draw
 * picks which remaining case takes the next position.
 */
#include "runner/run/shuffle.hpp"

#include <utility>

#include "runner/run/siphash.hpp"

namespace runner {
namespace {

SipHasher sip13() { return SipHasher(1, 3, 0, 0); }

std::uint64_t names_hash(const std::vector<CaseEntry>& cases) {
    SipHasher hasher = sip13();
    hasher.write_u64_le(cases.size());
    for (const auto& entry : cases) {
        hasher.write_u64_le(0);
        hasher.write(entry.name);
        hasher.write(std::string_view("\xFF", 1));
    }
    return hasher.finish();
}

class Generator {
  public:
    Generator(std::uint64_t seed, std::uint64_t names) : state_(seed), names_(names) {}
    std::uint64_t next() {
        SipHasher hasher = sip13();
        hasher.write_u64_le(state_);
        hasher.write_u64_le(names_);
        state_ = hasher.finish();
        return state_;
    }

  private:
    std::uint64_t state_;
    std::uint64_t names_;
};

}  // namespace

void shuffle_cases(std::vector<CaseEntry>& cases, std::uint64_t seed) {
    // Taken before any swap, since the hash depends on the order of the names.
    Generator generator(seed, names_hash(cases));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::size_t remaining = cases.size() - i;
        const std::uint64_t draw = generator.next();
        // With 5 cases and i = 2, a draw of 7 gives 7 % 3 = 1, so positions 2 and 3 swap.
        std::swap(cases[i], cases[i + static_cast<std::size_t>(draw % remaining)]);
    }
}

}  // namespace runner
