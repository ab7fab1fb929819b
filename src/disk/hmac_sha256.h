#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// SHA-256 and its HMAC, with which the disk signs what it writes for itself. Portable and small;
// the inputs here are a journal of a few hundred bytes, so speed is not the point.
namespace kv {

using Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  void Add(std::span<const std::uint8_t> bytes);
  Digest Finish();

 private:
  void Block(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_{};
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t total_bytes_ = 0;
};

// HMAC-SHA-256 over the pieces taken as one message.
class HmacSha256 {
 public:
  explicit HmacSha256(std::span<const std::uint8_t> key);
  void Add(std::span<const std::uint8_t> bytes) { inner_.Add(bytes); }
  Digest Finish();

 private:
  std::array<std::uint8_t, 64> outer_pad_{};
  Sha256 inner_;
};

// Whether two digests are equal, in a time that does not depend on where they first differ.
bool SameDigest(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace kv
