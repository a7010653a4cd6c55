// SipHash with a configurable number of compression and finalization rounds
// (2-4 is the published reference; the shuffle uses 1-3).
#pragma once

#include <cstdint>
#include <string_view>

namespace runner {

class SipHasher {
  public:
    SipHasher(int compression_rounds, int finalization_rounds, std::uint64_t key0, std::uint64_t key1);
    void write(std::string_view bytes);
    void write_u64_le(std::uint64_t value);
    std::uint64_t finish() const;

  private:
    void compress(std::uint64_t block);
    static void round(std::uint64_t v[4]);

    int c_rounds_;
    int d_rounds_;
    std::uint64_t v_[4];
    std::uint64_t tail_ = 0;
    int tail_size_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace runner
