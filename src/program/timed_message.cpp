#include "program/timed_message.h"

namespace kv {

void TimedMessage(Screen& screen, int row, int column, std::string_view text, long steps) {
  screen.CopyPage(0, 1);
  screen.LocateText(row, column);
  screen.PrintLine(text);
  // No key is read during the count: keys typed meanwhile wait for the next passes.
  screen.Delay(steps);
  screen.CopyPage(1, 0);
}

}  // namespace kv
