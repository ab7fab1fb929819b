#pragma once

#include <string_view>

namespace kv {

// A typed colour answer is accepted when it is exactly "0" or its value lies strictly between 0
// and 16.
bool ColourAnswerAccepted(std::string_view answer);
// The colour number of an answer: its value rounded, halves to even (15.5 and up give 16).
int ColourNumber(std::string_view answer);

}  // namespace kv
