/*
 * Checks SHA-256 and HMAC-SHA-256 against published vectors by comparing lowercase hex text. Each
 * SHA-256 message goes through two separate objects, one given it in a single Add and one given it
 * in pieces, so an error in carrying a partial block between calls shows up apart from an error in
 * the hash itself. The last test covers the comparison of digests.
 */
#include "disk/hmac_sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kv {
namespace {

// The copy converts each char modulo 256, so '\xcd' in a message becomes the byte 0xcd even where
// char is signed.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string Hex(const Digest& digest) {
  std::string out;
  // Two hex digits and the terminating null that snprintf writes.
  char pair[3];
  for (const std::uint8_t byte : digest) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    out += pair;
  }
  return out;
}

// FIPS 180-2's examples, and lengths around the padding's block edge.
TEST(Sha256Test, KnownDigests) {
  const struct {
    std::string message;
    std::string digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [message, digest] : cases) {
    Sha256 whole;
    whole.Add(Bytes(message));
    EXPECT_EQ(Hex(whole.Finish()), digest) << message.size() << " bytes";
    // The same message fed in uneven pieces.
    Sha256 pieces;
    const std::vector<std::uint8_t> bytes = Bytes(message);
    // Piece sizes run 1, 4, 13, 40, 24, 73 and stay within 1 to 97, so the loop always advances
    // and cuts fall at shifting offsets within a block. The empty message enters no iteration, so
    // Finish runs there without any Add.
    for (std::size_t at = 0, piece = 1; at < bytes.size();
         at += piece, piece = piece * 3 % 97 + 1) {
      pieces.Add(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
    }
    EXPECT_EQ(Hex(pieces.Finish()), digest) << message.size() << " bytes in pieces";
  }
}

// RFC 4231's test cases 1, 2, 4 and 6 (a key longer than a block).
TEST(HmacSha256Test, KnownCodes) {
  const struct {
    std::vector<std::uint8_t> key;
    std::string message;
    std::string code;
  } cases[] = {
      {std::vector<std::uint8_t>(20, 0x0b), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {Bytes("Jefe"), "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d,
        0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19},
       std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {std::vector<std::uint8_t>(131, 0xaa),
       "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& [key, message, code] : cases) {
    HmacSha256 mac(key);
    mac.Add(Bytes(message));
    EXPECT_EQ(Hex(mac.Finish()), code) << message;
  }
}

TEST(HmacSha256Test, SameDigestComparesEveryByte) {
  Digest a{};
  Digest b{};
  EXPECT_TRUE(SameDigest(a, b));
  // The difference sits in the last byte, so a comparison that stopped early would still report
  // equality.
  b[31] = 1;
  EXPECT_FALSE(SameDigest(a, b));
  // These 16 bytes are all zero, as in a, so the false result must come from the length.
  EXPECT_FALSE(SameDigest(a, std::span(b).first(16)));
}

}  // namespace
}  // namespace kv
