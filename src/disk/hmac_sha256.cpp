/*
 * Hashes a byte stream in 64-byte blocks and builds a keyed digest from two such hashes. Sha256
 * carries its chaining state and at most 63 unhashed bytes from one Add to the next, so how the
 * input is cut into pieces does not change the digest. HmacSha256 feeds a key-derived pad to its
 * inner hash on construction, takes the message through Add, and wraps the inner digest in a
 * second hash in Finish. Finish comes last and once per object, since nothing resets the state.
 */
#include "disk/hmac_sha256.h"

#include <cstring>

namespace kv {

namespace {

constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};
constexpr std::array<std::uint32_t, 8> kInitial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr std::size_t kBlockBytes = 64;

// n must stay within 1 to 31: with 0 the left shift would be by 32, which is undefined for this
// type.
constexpr std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

Sha256::Sha256() : state_(kInitial) {}

void Sha256::Block(const std::uint8_t* block) {
  std::array<std::uint32_t, 64> w{};
  for (std::size_t i = 0; i < 16; ++i) {
    // The first byte is the highest, whatever the machine's byte order: 61 62 63 80 becomes
    // 0x61626380.
    w[i] = (std::uint32_t{block[4 * i]} << 24) | (std::uint32_t{block[4 * i + 1]} << 16) |
           (std::uint32_t{block[4 * i + 2]} << 8) | std::uint32_t{block[4 * i + 3]};
  }
  for (std::size_t i = 16; i < 64; ++i) {
    const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::array<std::uint32_t, 8> v = state_;
  for (std::size_t i = 0; i < 64; ++i) {
    const std::uint32_t s1 = Rotr(v[4], 6) ^ Rotr(v[4], 11) ^ Rotr(v[4], 25);
    const std::uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
    const std::uint32_t t1 = v[7] + s1 + choice + kRound[i] + w[i];
    const std::uint32_t s0 = Rotr(v[0], 2) ^ Rotr(v[0], 13) ^ Rotr(v[0], 22);
    const std::uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
    const std::uint32_t t2 = s0 + majority;
    // The right side is built in full from the old v before the assignment, so no element is
    // overwritten while still needed.
    v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
  }
  for (std::size_t i = 0; i < 8; ++i) state_[i] += v[i];
}

void Sha256::Add(std::span<const std::uint8_t> bytes) {
  total_bytes_ += bytes.size();
  while (!bytes.empty()) {
    // Whole blocks are hashed in place only when nothing is pending; otherwise they would overtake
    // earlier bytes. With 10 pending and 100 added, 54 fill the block and 46 stay pending.
    if (pending_size_ == 0 && bytes.size() >= kBlockBytes) {
      Block(bytes.data());
      bytes = bytes.subspan(kBlockBytes);
      continue;
    }
    const std::size_t n = std::min(kBlockBytes - pending_size_, bytes.size());
    std::memcpy(pending_.data() + pending_size_, bytes.data(), n);
    pending_size_ += n;
    bytes = bytes.subspan(n);
    if (pending_size_ == kBlockBytes) {
      Block(pending_.data());
      pending_size_ = 0;
    }
  }
}

Digest Sha256::Finish() {
  // Taken before the padding, because Add counts padding bytes too.
  const std::uint64_t bits = total_bytes_ * 8;
  const std::uint8_t one = 0x80;
  Add(std::span(&one, 1));
  // Zeros run until 56 bytes are pending, leaving room for the length. A 59-byte message has 60
  // pending after the marker, so 4 zeros close that block and 56 more start another.
  const std::uint8_t zero = 0;
  while (pending_size_ != kBlockBytes - 8) Add(std::span(&zero, 1));
  std::array<std::uint8_t, 8> length{};
  for (std::size_t i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  // These 8 bytes complete the block, so state_ is final from here.
  Add(length);
  Digest digest{};
  for (std::size_t i = 0; i < 8; ++i) {
    for (std::size_t b = 0; b < 4; ++b) {
      digest[4 * i + b] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * b));
    }
  }
  return digest;
}

HmacSha256::HmacSha256(std::span<const std::uint8_t> key) {
  std::array<std::uint8_t, kBlockBytes> block{};
  if (key.size() > kBlockBytes) {
    Sha256 hashed;
    hashed.Add(key);
    const Digest digest = hashed.Finish();
    std::memcpy(block.data(), digest.data(), digest.size());
  } else if (!key.empty()) {
    // A key of up to 64 bytes keeps the zeros behind it; a 100-byte key becomes 32 digest bytes
    // and 32 zeros.
    std::memcpy(block.data(), key.data(), key.size());
  }
  std::array<std::uint8_t, kBlockBytes> inner_pad{};
  for (std::size_t i = 0; i < kBlockBytes; ++i) {
    inner_pad[i] = static_cast<std::uint8_t>(block[i] ^ 0x36);
    outer_pad_[i] = static_cast<std::uint8_t>(block[i] ^ 0x5c);
  }
  inner_.Add(inner_pad);
}

Digest HmacSha256::Finish() {
  const Digest inner = inner_.Finish();
  Sha256 outer;
  outer.Add(outer_pad_);
  outer.Add(inner);
  return outer.Finish();
}

bool SameDigest(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) return false;
  // Differences gather by OR with no early exit: 0x12 against 0x13 leaves 0x01 set, and no later
  // byte can clear it.
  std::uint8_t differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    differ = static_cast<std::uint8_t>(differ | (a[i] ^ b[i]));
  return differ == 0;
}

}  // namespace kv
