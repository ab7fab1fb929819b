/*
 * Checks the 14-row glyph table kFont and the code page 437 conversions against shapes and
 * characters written out by hand. Picture turns a glyph into text so that a mismatch can be read,
 * and IsBlank tells an empty glyph from one with ink. The conversion tests pin Cp437Glyph to its
 * characters, then feed its results to UnicodeToCp437, and end with whole strings in Cp437ToUtf8.
 * The tests share no mutable state, so they can run in any order.
 */
#include "ega/font.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ega/cp437.h"

namespace kv {
namespace {

using Glyph = std::array<std::uint8_t, 14>;

// A glyph as rows of '#' (ink) and '.', leftmost pixel first, so that a failure shows the shape.
std::vector<std::string> Picture(std::uint8_t code) {
  std::vector<std::string> rows;
  for (const std::uint8_t bits : kFont[code]) {
    std::string row;
    // The mask walks from bit 7 down to bit 0 as c grows, so 0x42 becomes ".#....#.".
    for (int c = 0; c < 8; ++c) row += (bits & (0x80 >> c)) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

bool IsBlank(const Glyph& glyph) {
  for (const std::uint8_t bits : glyph)
    if (bits != 0) return false;
  return true;
}

TEST(FontTest, BlanksAreEmpty) {
  for (const int code : {0x00, 0x20, 0xFF}) EXPECT_TRUE(IsBlank(kFont[code])) << "byte " << code;
}

TEST(FontTest, LettersAndDigitsKeepTheirShape) {
  // The slash of the zero runs from bottom left to top right: a mirrored or shifted table shows.
  const std::vector<std::tuple<std::uint8_t, std::vector<std::string>>> cases = {
      {'A',
       {"........", "........", "..####..", ".#....#.", ".#....#.", ".#....#.", ".#....#.",
        ".######.", ".#....#.", ".#....#.", ".#....#.", ".#....#.", "........", "........"}},
      {'0',
       {"........", "........", "..####..", ".#....#.", ".#....#.", ".#...##.", ".#..#.#.",
        ".#.#..#.", ".##...#.", ".#....#.", ".#....#.", "..####..", "........", "........"}},
  };
  for (const auto& [code, picture] : cases) EXPECT_EQ(Picture(code), picture) << code;
}

TEST(FontTest, BlockElementsFillTheirPartOfTheCell) {
  // Bit 7 is the leftmost pixel and row 0 the top one; the blocks pin both down.
  Glyph full{}, left{}, right{}, upper{}, lower{};
  // The 14 rows split evenly: row 6 is the last of the upper half and row 7 the first of the
  // lower, so the two halves meet without a gap or an overlap.
  for (int r = 0; r < 14; ++r) {
    full[r] = 0xFF;
    left[r] = 0xF0;
    right[r] = 0x0F;
    upper[r] = r < 7 ? 0xFF : 0x00;
    lower[r] = r < 7 ? 0x00 : 0xFF;
  }
  const std::vector<std::tuple<std::uint8_t, Glyph>> cases = {
      {0xDB, full}, {0xDD, left}, {0xDE, right}, {0xDF, upper}, {0xDC, lower}};
  // A uint8_t would be streamed as a character, so int{code} is needed to print the byte's number.
  for (const auto& [code, glyph] : cases) EXPECT_EQ(kFont[code], glyph) << "byte " << int{code};
}

TEST(FontTest, DoubleHorizontalIsTwoLinesAcrossTheCell) {
  std::vector<int> lines;
  for (int r = 0; r < 14; ++r) {
    // A row has to be inked across all eight pixels to count as a line. A row such as 0x7E, which
    // would leave gaps between neighbouring cells, falls to the else branch and fails there.
    if (kFont[0xCD][r] == 0xFF) {
      lines.push_back(r);
    } else {
      EXPECT_EQ(kFont[0xCD][r], 0) << "row " << r;
    }
  }
  // This has to stop the test when it fails, since the next check reads lines[0] and lines[1]. A
  // difference of 2 means, for example, rows 5 and 7 with row 6 blank.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1] - lines[0], 2) << "the two lines have one blank row between them";
  EXPECT_NE(kFont[0xCD], kFont[0xC4]) << "═ must not be drawn as ─";
}

TEST(FontTest, EveryPrintableByteHasInk) {
  for (int code = 0x21; code <= 0xFE; ++code) {
    if (code == 0x7F) continue;
    EXPECT_FALSE(IsBlank(kFont[code])) << "byte " << code;
  }
}

TEST(FontTest, DifferentCharactersHaveDifferentGlyphs) {
  // Fonts with too few glyphs draw ═ as ─ or ▲ as ↑; none of those stand-ins may get in.
  std::map<Glyph, int> first_code;
  // Bytes 0x00, 0x20 and 0xFF share the blank glyph, so the range leaves out the two ends and the
  // loop skips 0x20.
  for (int code = 0x01; code <= 0xFE; ++code) {
    if (code == 0x20) continue;
    // emplace keeps the entry already there when the glyph is a duplicate, so it->second is the
    // earlier byte and the message names both.
    const auto [it, inserted] = first_code.emplace(kFont[code], code);
    EXPECT_TRUE(inserted) << "byte " << code << " looks like byte " << it->second;
  }
}

TEST(Cp437Test, TableShowsTheDisplaysCharacters) {
  const std::u32string symbols = U"☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
  const std::u32string upper_half =
      U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
      U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
      U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
  // The loops below index these strings by byte, so a wrong length has to stop the test first:
  // byte 0x1F reads symbols[30] and byte 0xFF reads upper_half[127].
  ASSERT_EQ(symbols.size(), 31u);
  ASSERT_EQ(upper_half.size(), 128u);
  EXPECT_EQ(Cp437Glyph(0x00), U' ');
  for (int code = 0x01; code <= 0x1F; ++code)
    EXPECT_EQ(Cp437Glyph(code), symbols[code - 0x01]) << "byte " << code;
  for (int code = 0x20; code <= 0x7E; ++code)
    EXPECT_EQ(Cp437Glyph(code), static_cast<char32_t>(code)) << "byte " << code;
  EXPECT_EQ(Cp437Glyph(0x7F), U'⌂');
  for (int code = 0x80; code <= 0xFF; ++code)
    EXPECT_EQ(Cp437Glyph(code), upper_half[code - 0x80]) << "byte " << code;
}

TEST(Cp437Test, EveryByteRoundTrips) {
  // Byte 0 shows the same blank as byte 0x20, so the blank leads back to 0x20.
  EXPECT_EQ(UnicodeToCp437(Cp437Glyph(0x00)), 0x20);
  // Passing for all 255 bytes also means that no two of them show the same character. Byte 0xFF
  // keeps apart from 0x20 because it shows U+00A0 and not the plain space.
  for (int code = 0x01; code <= 0xFF; ++code)
    EXPECT_EQ(UnicodeToCp437(Cp437Glyph(code)), code) << "byte " << code;
}

TEST(Cp437Test, UnicodeToCp437) {
  // Control codes lead to the byte of the same value as well as the symbol shown for it, so U+007F
  // and ⌂ both give 0x7F. Above that the value does not carry over: U+0080 has no byte, although
  // byte 0x80 exists and shows Ç. The Greek β is refused too, as byte 0xE1 stands for ß.
  const std::vector<std::tuple<char32_t, std::optional<std::uint8_t>>> cases = {
      {U'\0', 0x00},
      {U'\a', 0x07},
      {U'\r', 0x0D},
      {U'\x1B', 0x1B},
      {U'\x7F', 0x7F},
      {U'~', 0x7E},
      {U'☺', 0x01},
      {U'▼', 0x1F},
      {U'⌂', 0x7F},
      {U'Ç', 0x80},
      {U'é', 0x82},
      {U'═', 0xCD},
      {U'\u00A0', 0xFF},
      {U'€', std::nullopt},
      {U'β', std::nullopt},
      {U'\u0080', std::nullopt},
      {U'\uFFFD', std::nullopt},
      {U'\U0001F600', std::nullopt},
  };
  for (const auto& [ch, code] : cases)
    EXPECT_EQ(UnicodeToCp437(ch), code) << "U+" << std::hex << static_cast<std::uint32_t>(ch);
}

TEST(Cp437Test, Cp437ToUtf8) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the zero byte inside the last text, and the expected string needs its
  // explicit length of 8 for the same reason: built from the pointer alone, it would end after
  // "a".
  const std::vector<std::tuple<std::string_view, std::string>> cases = {
      {""sv, ""},
      {"Hello, 42!"sv, "Hello, 42!"},
      {"caf\x82"sv, "café"},
      {"\xC9\xCD\xBB"sv, "╔═╗"},
      {"\xE1\xFF"sv, "ß\u00A0"},
      // Control characters stay what they are in a transcript.
      {"a\0b\r\n\x07\x1B\x7F"sv, std::string("a\0b\r\n\x07\x1B\x7F", 8)},
  };
  for (const auto& [text, utf8] : cases) EXPECT_EQ(Cp437ToUtf8(text), utf8);
}

}  // namespace
}  // namespace kv
