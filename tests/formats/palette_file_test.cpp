/*
 * Checks how sixteen palette numbers are written as text and read back. The first test compares
 * PaletteText with exact text and passes the result to ReadPalette; the second gives the reader
 * texts with other separators, blanks and fields. The reader yields all sixteen numbers or
 * nullopt, never a shorter palette.
 */
#include "formats/palette_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kv {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes AsBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(PaletteTest, WrittenAsCompactLinesWithCrLf) {
  const PaletteTable zeros{};
  std::string expected;
  for (int i = 0; i < 16; ++i) expected += "0\r\n";
  EXPECT_EQ(PaletteText(zeros), expected);
  // Sixteen lines of three bytes each: the digit, CR and LF.
  EXPECT_EQ(PaletteText(zeros).size(), 48u);

  PaletteTable some{};
  some[0] = 1.5f;
  some[1] = -2.0f;
  some[2] = 63.0f;
  some[16] = 99.0f;  // past the 16 that are written
  const std::string text = PaletteText(some);
  // The lines take 5, 4 and 4 bytes, so 15 bytes end between the CR and the LF of the fourth line.
  EXPECT_EQ(text.substr(0, 15), "1.5\r\n-2\r\n63\r\n0\r");
  EXPECT_EQ(text.find("99"), std::string::npos);
  PaletteNumbers expected_numbers{};
  expected_numbers[0] = 1.5f;
  expected_numbers[1] = -2.0f;
  expected_numbers[2] = 63.0f;
  EXPECT_EQ(ReadPalette(AsBytes(text)), std::optional(expected_numbers));
}

TEST(PaletteTest, ReaderVerdicts) {
  std::string sixteen_lines, fifteen_lines, commas;
  for (int i = 0; i < 16; ++i) {
    sixteen_lines += std::to_string(i) + "\r\n";
    if (i < 15) fifteen_lines += std::to_string(i) + "\r\n";
    // No comma follows the last number, so the end of the text has to end the sixteenth field.
    commas += std::to_string(i) + (i < 15 ? "," : "");
  }
  PaletteNumbers counting{};
  for (int i = 0; i < 16; ++i) counting[static_cast<std::size_t>(i)] = static_cast<float>(i);
  const PaletteNumbers zeros{};
  PaletteNumbers blank_split{};  // "1 2 3 …": a blank ends a number
  for (int i = 0; i < 16; ++i) blank_split[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);

  std::string blanks;
  for (int i = 1; i <= 16; ++i) blanks += "  " + std::to_string(i) + " ";
  std::string unix_lines, words, empty_fields;
  for (int i = 0; i < 16; ++i) {
    unix_lines += std::to_string(i) + "\n";
    words += "abc\r\n";
  }
  // Fifteen commas make fifteen empty fields; the "0" added in the table is the sixteenth.
  for (int i = 0; i < 15; ++i) empty_fields += ",";

  // A field that holds no number still counts, as 0, but blanks and blank lines after the
  // fifteenth number do not make a sixteenth. A number too large for a float refuses the whole
  // text, even with sixteen good ones after it.
  const struct {
    const char* what;
    std::string text;
    std::optional<PaletteNumbers> numbers;
  } cases[] = {
      {"sixteen lines", sixteen_lines, counting},
      {"one line of commas", commas, counting},
      {"commas and a line end", commas + "\r\n", counting},
      {"LF alone ends a line", unix_lines, counting},
      {"blanks around numbers", blanks, blank_split},
      {"text after the 16th is not read", sixteen_lines + "junk,,,\x1a", counting},
      {"fields that are no number read as 0", words, zeros},
      {"empty fields between commas read as 0", empty_fields + "0", zeros},
      {"fifteen lines", fifteen_lines, std::nullopt},
      {"fifteen and blanks", fifteen_lines + "   ", std::nullopt},
      {"fifteen and blank lines", fifteen_lines + "\r\n  \r\n", std::nullopt},
      {"empty", "", std::nullopt},
      {"a number no single holds", "1E999\r\n" + sixteen_lines, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadPalette(AsBytes(c.text)), c.numbers) << c.what;
}

}  // namespace
}  // namespace kv
