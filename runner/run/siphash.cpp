/*
 * Hashes a byte stream in 8-byte blocks, gathered in tail_ and mixed into v_ when full; finish()
 * adds the partial block and the length. How input is split over write calls does not change the
 * result.
 */
#include "runner/run/siphash.hpp"

namespace runner {
namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

}  // namespace

SipHasher::SipHasher(int compression_rounds, int finalization_rounds, std::uint64_t key0, std::uint64_t key1)
    : c_rounds_(compression_rounds),
      d_rounds_(finalization_rounds),
      v_{key0 ^ 0x736f6d6570736575ULL, key1 ^ 0x646f72616e646f6dULL, key0 ^ 0x6c7967656e657261ULL,
         key1 ^ 0x7465646279746573ULL} {}

void SipHasher::round(std::uint64_t v[4]) {
    v[0] += v[1];
    v[1] = rotl(v[1], 13);
    v[1] ^= v[0];
    v[0] = rotl(v[0], 32);
    v[2] += v[3];
    v[3] = rotl(v[3], 16);
    v[3] ^= v[2];
    v[0] += v[3];
    v[3] = rotl(v[3], 21);
    v[3] ^= v[0];
    v[2] += v[1];
    v[1] = rotl(v[1], 17);
    v[1] ^= v[2];
    v[2] = rotl(v[2], 32);
}

void SipHasher::compress(std::uint64_t block) {
    v_[3] ^= block;
    for (int i = 0; i < c_rounds_; ++i) round(v_);
    v_[0] ^= block;
}

void SipHasher::write(std::string_view bytes) {
    for (const char c : bytes) {
        // Where char is signed, the unsigned char cast stops a byte such as 0xFF from
        // sign-extending over the rest of the block.
        tail_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (8 * tail_size_);
        if (++tail_size_ == 8) {
            compress(tail_);
            tail_ = 0;
            tail_size_ = 0;
        }
    }
    length_ += bytes.size();
}

void SipHasher::write_u64_le(std::uint64_t value) {
    char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    write(std::string_view(bytes, 8));
}

std::uint64_t SipHasher::finish() const {
    // Works on a copy, so more bytes can be written afterwards.
    std::uint64_t v[4] = {v_[0], v_[1], v_[2], v_[3]};
    // tail_ holds at most 7 bytes here, leaving the top byte for the length modulo 256: after 17
    // bytes, one is in tail_ and the top byte is 17.
    const std::uint64_t block = ((length_ & 0xFF) << 56) | tail_;
    v[3] ^= block;
    for (int i = 0; i < c_rounds_; ++i) round(v);
    v[0] ^= block;
    v[2] ^= 0xFF;
    for (int i = 0; i < d_rounds_; ++i) round(v);
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

}  // namespace runner
