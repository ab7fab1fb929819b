#pragma once

#include <string_view>

#include "pc/screen.h"

namespace kv {

// Copy the work page to the backup page, print a line, count the steps, copy it back.
inline constexpr long kTimedMessageSteps = 30500;
void TimedMessage(Screen& screen, int row, int column, std::string_view text,
                  long steps = kTimedMessageSteps);

}  // namespace kv
