#include "soak/generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace kv::soak {

namespace {

// The program's texts that the session waits for, as the transcript shows them.
constexpr std::string_view kXQuestion = "Enter X Coordinate:";
constexpr std::string_view kYQuestion = "Enter Y Coordinate:";
constexpr std::string_view kColourQuestion = "Enter Starting Color:";
constexpr std::string_view kBorderQuestion = "Give Border Color:";
constexpr std::string_view kFillQuestion = "Give Fill Color:";
constexpr std::string_view kLoadQuestion = "Do you wish to load in a previous picture. (Y/N)";
constexpr std::string_view kChoiceLine =
    "Hit F to load a full screen picture.  Hit P to enter a partial screen picture.\n";
constexpr std::string_view kFullLoadPrompt =
    "The name of the .PLT file without the extension. Hit X to exit.";
constexpr std::string_view kFullLoadFailure =
    "          An error has occured\n1) Is it a valid filename?\n";
constexpr std::string_view kPartialLoadPrompt =
    "Enter picture name and extension (if not default) or X to exit.";
constexpr std::string_view kPictureXPrompt = "Enter x coor. of picture.";
constexpr std::string_view kPictureYPrompt = "Enter y coor. of picture.";

constexpr std::string_view kWarningEnd = "Hit any key to continue\n";
constexpr std::string_view kChooserLine =
    "Press N for next color or Y to use current color in box.\n";
constexpr std::string_view kQuitQuestion = "Are you sure";

constexpr std::string_view kCircleColourPrompt = "Circle Color or 999 to exit";
constexpr std::string_view kRadiusPrompt = "Radius or 999 to exit";
constexpr std::string_view kRadiusTooSmall =
    "Please enter a radius of 1 OR larger.Letters are NOT accepted.";
constexpr std::string_view kOverflow = "Overflow";
constexpr int kRadiusBlanks = 64;
// The fill tool's message line, then the blank row before each of its prompts.
constexpr std::string_view kFillMessage =
    "Please enter a Border and Fill color between (0-15) or X to Exit.     \n"
    "                                                                      \n";
constexpr std::string_view kBorderPrompt = "Border color";
constexpr std::string_view kFillPrompt = "Fill color";
constexpr std::string_view kPointSaved = "The ,L, coordinates have been saved.\n";
constexpr std::string_view kPointAlreadySaved = "You have already defined this point.\n";
constexpr std::string_view kNoFirstPoint =
    "You must use the ,L, command to define the first coordinates.\n";
constexpr std::string_view kChoicePrompt = "Press ,B, for a box or ,L, for a line. X to exit";
constexpr std::string_view kBoxPrompt = "Input box color";
constexpr std::string_view kLinePrompt = "Line Color";
constexpr std::string_view kSprayPrompt = "Enter color number (0-15) or X to keep the same color";
constexpr std::string_view kTopLeftAlreadySaved = "This corner has already been saved.\n";
constexpr std::string_view kTopLeftSaved = " You have saved the top-left corner\n";
constexpr std::string_view kLowerRightRefused =
    "This corner has already been saved or the top-left corner hasn't.\n";
constexpr std::string_view kLowerRightNotBelow =
    "This corner must be to the lower-left of your first saved corner\n";
constexpr std::string_view kLowerRightSaved =
    " You have given the lower right corner and can now save your picture.\n";
constexpr std::string_view kCornersFirst =
    " You must first save the TOP LEFT corner and TOP RIGHT corner.\n";
constexpr std::string_view kRegionNamePrompt = "Picture name or X to exit";
constexpr std::string_view kRegionSaved = "Done!!! Your picture has been saved!!";
constexpr std::string_view kTooBig =
    "Sorry But your picture is too big to save as a partial screen picture!";
constexpr std::string_view kFullNamePrompt = "Enter the file name with no extension or X to exit";
constexpr std::string_view kPathNotFound = "Path not found";
constexpr std::string_view kBadFileName = "Bad file name";
constexpr std::string_view kSubscriptOutOfRange = "Subscript out of range";
constexpr std::string_view kIllegalFunctionCall = "Illegal function call";

constexpr int kWarningAbove = 180;
constexpr int kLineLimit = 255;
// Tool mode's cursor reaches one column and one row past the canvas; drawing mode's stays
// within 1-647 and 1-347.
constexpr int kToolLastX = 638;
constexpr int kToolLastY = 348;
constexpr double kMostWords = 30000;

// splitmix64: small, and the same numbers on every platform and standard library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
  int Between(int low, int high) { return low + Below(high - low + 1); }  // both included
  bool Chance(int percent) { return Below(100) < percent; }
  template <typename T, std::size_t N>
  const T& Pick(const std::array<T, N>& items) {
    return items[static_cast<std::size_t>(Below(static_cast<int>(N)))];
  }
  // One of the two letter cases of a command.
  std::string_view Case(std::string_view lower, std::string_view upper) {
    return Chance(70) ? lower : upper;
  }

 private:
  std::uint64_t state_;
};

struct ColourAnswer {
  std::string_view item;
  int number;  // the colour number it gives
};
// Answers the colour answer check accepts: "0", or a value strictly between 0 and 16.
constexpr std::array<ColourAnswer, 24> kGoodColours = {{
    {"0", 0},   {"1", 1},   {"2", 2},   {"3", 3},    {"4", 4},     {"5", 5},
    {"6", 6},   {"7", 7},   {"8", 8},   {"9", 9},    {"10", 10},   {"11", 11},
    {"12", 12}, {"13", 13}, {"14", 14}, {"15", 15},  {"15.7", 16}, {"15.5", 16},
    {"0.4", 0}, {"2.5", 2}, {"3.5", 4}, {"1abc", 1}, {"7 x", 7},   {"&HA", 10},
}};
constexpr std::array<std::string_view, 10> kBadColours = {"16",  "-1", "abc", "",     "00",
                                                          "0.0", "-0", "99",  "16.2", "x1"};

struct RadiusAnswer {
  std::string_view item;
  std::string_view message;  // shown for a refused answer
};
constexpr std::array<std::string_view, 16> kGoodRadii = {
    "1",  "2",   "3",   "5",     "8",    "13",    "21",    "40",
    "77", "150", "300", "999.0", "12.5", "32767", "30000", "&H20"};
constexpr std::array<RadiusAnswer, 9> kBadRadii = {{
    {"0.9", kRadiusTooSmall},
    {"-5", kRadiusTooSmall},
    {"abc", kRadiusTooSmall},
    {"", kRadiusTooSmall},
    {"0", kRadiusTooSmall},
    {"40000", kOverflow},
    {"32768", kOverflow},
    {"32767.5", kOverflow},
    {"1e40", kOverflow},
}};

// Lines that PromptLine refuses with "Redo from start": more than one item.
constexpr std::array<std::string_view, 5> kTwoItems = {"1,2", "a,", "\"a\" b", ",", "x,x"};

// Keys that change nothing where they are typed.
constexpr std::array<std::string_view, 21> kIdleDrawingKeys = {
    "0",      "a",    "b",     "d",  "x",     "z",      "Y",     "n",      "N",  "k", "{Up}",
    "{Down}", "{F1}", "{Esc}", "\n", "{Tab}", "{Home}", "{Del}", "{PgDn}", "{{", "}"};
constexpr std::array<std::string_view, 22> kIdleToolKeys = {
    "0", "5", "a", "d", "e", "g", "h",    "i",     "j",  "o",     "r",
    "t", "v", "w", "x", "z", "X", "{Up}", "{F12}", "\n", "{Esc}", "{{"};
constexpr std::array<std::string_view, 9> kIdleChoiceKeys = {"z",    "n",  "q", "1",   "s",
                                                             "{Up}", "\n", "y", "{F3}"};
constexpr std::array<std::string_view, 10> kAnyKeys = {"a",     "s",    "q", "1", "\n",
                                                       "{Esc}", "{F5}", "y", "f", "c"};
constexpr std::array<std::string_view, 7> kChooserIdleKeys = {"1", "s",      "q", "c",
                                                              "x", "{Left}", "\n"};

// Region-save names as typed, and the full-screen sets' base names; letters beyond ASCII and a
// "{" must reach the disk and come back as typed.
constexpr std::array<std::string_view, 11> kRegionNames = {
    "p0", "p1", "p2", "p3", "p4", "p5", "q0.dat", "q1.pic", "a.b.c", "\u00fc1", "b{2"};
constexpr std::array<std::string_view, 5> kFullNames = {"f0", "f1", "f2", "f3", "g\u00f6"};
// Names of pictures never saved; "q0" misses the extension of q0.dat.
constexpr std::array<std::string_view, 6> kMissingNames = {"nothere", "gone.spn", "",
                                                           "p9",      "q0",       "F9"};

struct Step {
  int dx = 0;
  int dy = 0;
};
// The keypad: where digits 1 to 9 move the cursor (y grows downwards).
constexpr std::array<Step, 9> kDigitSteps = {
    {{-1, 1}, {0, 1}, {1, 1}, {-1, 0}, {0, 0}, {1, 0}, {-1, -1}, {0, -1}, {1, -1}}};
constexpr std::array<std::string_view, 9> kDigits = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};

int Sign(int v) { return (v > 0) - (v < 0); }

// The digit that steps by (dx, dy), each -1, 0 or 1.
int DigitFor(int dx, int dy) {
  for (int i = 0; i < 9; ++i) {
    if (kDigitSteps[i].dx == dx && kDigitSteps[i].dy == dy) return i + 1;
  }
  return 5;
}

// A colour number as the screen draws it.
int Drawn(int number) { return number > 15 ? 15 : number; }

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return lower;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& ch : upper) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return upper;
}

std::string DropDrive(std::string_view typed) {
  if (typed.size() >= 2 && typed[1] == ':' && (typed[0] == 'c' || typed[0] == 'C')) {
    typed.remove_prefix(2);
  }
  return std::string(typed);
}

std::string PartialHints(std::string_view name) {
  return "An error has occured.\n1) Is there actually a picture named \"" + std::string(name) +
         "\"\n2) Did you remember the file extention\n"
         "3) The picture might be to big move your x and y picture coors. up and right.\n";
}

enum class Mode { kDrawing, kTool };
// What the pixel under tool mode's cursor shows: PenColour (so that a save, which paints it in
// PenColour first, saves the page as shown), the white cursor, or either.
enum class CursorPixel { kPen, kWhite, kUnknown };

class SessionWriter {
 public:
  SessionWriter(std::uint64_t seed, std::size_t keys) : random_(seed), wanted_keys_(keys) {}

  Session Write() {
    StartProgram();
    while (session_.uses.size() < wanted_keys_) {
      if (mode_ == Mode::kDrawing) {
        DrawingAction();
      } else {
        ToolAction();
      }
    }
    if (mode_ == Mode::kTool) BackToDrawing();
    Poll(random_.Case("q", "Q"));
    Line(kQuitQuestion, random_.Case("y", "Y"));
    std::stable_sort(session_.checks.begin(), session_.checks.end(),
                     [](const Check& a, const Check& b) { return a.key < b.key; });
    return std::move(session_);
  }

 private:
  // Keys, and the checks that fall on them.

  std::uint32_t NextKey() const { return static_cast<std::uint32_t>(session_.uses.size()); }

  void Key(std::string_view script_text, KeyUse use) {
    const std::uint32_t key = NextKey();
    if (pending_tail_) {
      session_.checks.push_back({key, CheckKind::kTranscriptEnds, *pending_tail_});
      pending_tail_.reset();
    }
    for (const std::uint32_t from : pending_same_) {
      session_.checks.push_back({from, CheckKind::kSameFrameAt, key});
    }
    pending_same_.clear();
    for (Check check : pending_checks_) {
      check.key = key;
      session_.checks.push_back(check);
    }
    pending_checks_.clear();
    session_.script += script_text;
    session_.uses.push_back(use);
  }

  void Poll(std::string_view key) { Key(key, KeyUse::kPoll); }

  std::uint32_t Intern(std::string_view text) {
    const auto [at, added] = text_index_.try_emplace(
        std::string(text), static_cast<std::uint32_t>(session_.texts.size()));
    if (added) session_.texts.emplace_back(text);
    return at->second;
  }

  // The transcript ends with the text when the next key is asked for.
  void ExpectTail(std::string_view text) { pending_tail_ = Intern(text); }
  // The page shown when key `from` was asked for is shown again when the next key is.
  void ExpectSameFrameFrom(std::uint32_t from) { pending_same_.push_back(from); }
  void CheckNextKey(CheckKind kind, std::uint32_t arg) {
    pending_checks_.push_back({0, kind, arg});
  }

  // Typing.

  // The keys that type an item so that the line holds exactly it: as it is, or with blanks
  // around, in quotes, or with mistakes mended by Backspace or Esc.
  std::vector<std::string> Typed(std::string_view item) {
    const std::vector<std::string> chars = Plain(item);
    const auto half = chars.begin() + static_cast<std::ptrdiff_t>(chars.size() / 2);
    std::vector<std::string> keys;
    const auto type = [&keys](std::string_view text) { AppendPlain(keys, text); };
    const auto type_part = [&keys](auto first, auto last) { keys.insert(keys.end(), first, last); };
    const int style = random_.Below(100);
    if (style < 63) {
      type(item);
    } else if (style < 70) {
      type("  ");
      type(item);
    } else if (style < 77) {
      type(item);
      type(" ");
    } else if (style < 84) {
      type("\"");
      type(item);
      type("\"");
    } else if (style < 93) {
      // Mistakes mended with Backspace; now and then a run long enough to wrap onto the next row
      // and scroll the text window before it is rubbed out again.
      const int mistakes = random_.Chance(20) ? random_.Between(80, 160) : random_.Between(1, 3);
      type_part(chars.begin(), half);
      for (int i = 0; i < mistakes; ++i) type(random_.Chance(50) ? "k" : "7");
      for (int i = 0; i < mistakes; ++i) keys.push_back("{Backspace}");
      type_part(half, chars.end());
    } else if (style < 97) {
      type("oops");
      keys.push_back("{Esc}");
      type(item);
    } else {
      // Keys without a character code do not edit the line.
      type_part(chars.begin(), half);
      keys.push_back(random_.Chance(50) ? "{Left}" : "{F2}");
      type_part(half, chars.end());
    }
    return keys;
  }

  // The keys of the text, one a character: a UTF-8 sequence as the script holds it, "{" written
  // "{{".
  static void AppendPlain(std::vector<std::string>& keys, std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
      std::size_t length = 1;
      while (at + length < text.size() &&
             (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) {
        ++length;
      }
      const std::string_view ch = text.substr(at, length);
      keys.push_back(ch == "{" ? "{{" : std::string(ch));
      at += length;
    }
  }
  static std::vector<std::string> Plain(std::string_view text) {
    std::vector<std::string> keys;
    AppendPlain(keys, text);
    return keys;
  }

  void TypeLine(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) Key(key, KeyUse::kLine);
    Key("\n", KeyUse::kLine);
  }

  // Answers the prompt with a line that holds the item. Now and then a line of two items comes
  // first, which the prompt refuses with "Redo from start". `before` is what the transcript
  // shows just before the prompt, where the session knows it.
  void Line(std::string_view prompt, std::string_view item, std::string_view before = {},
            bool number = false) {
    const std::string asked = std::string(prompt) + "? ";
    ExpectTail(std::string(before) + asked);
    if (random_.Chance(3)) {
      std::string refused(random_.Pick(kTwoItems));
      std::string why = "Redo from start\n";
      if (number && random_.Chance(50)) {
        refused = random_.Chance(50) ? "abc" : "1e39";
        if (refused == "1e39") why = "Overflow\n" + why;
      }
      // Typed as it stands: quotes around it would make one item of it.
      TypeLine(Plain(refused));
      ExpectTail(why + asked);
    }
    TypeLine(Typed(item));
  }

  // A line longer than a line may be: the first 255 characters stay, the rest only beep.
  void LongLine(std::string_view prompt, char ch) {
    ExpectTail(std::string(prompt) + "? ");
    TypeLine(std::vector<std::string>(kLineLimit + 45, std::string(1, ch)));
  }

  // Start-up.

  // Asks a set-up question until the answer passes.
  template <std::size_t N>
  void SetUpAnswer(std::string_view question, const std::array<std::string_view, N>& bad,
                   std::string_view good) {
    const int refusals = random_.Chance(25) ? random_.Between(1, 2) : 0;
    for (int i = 0; i < refusals; ++i) {
      if (random_.Chance(10)) {
        LongLine(question, '9');
      } else {
        Line(question, random_.Pick(bad));
      }
    }
    Line(question, good);
  }

  // An accepted coordinate answer and its rounded value: mostly anywhere, often at the edges.
  std::pair<std::string, int> Coordinate(int last) {
    const int kind = random_.Below(100);
    if (kind < 60) {
      const int v = random_.Between(1, last);
      return {std::to_string(v), v};
    }
    if (kind < 80) {
      const std::array<int, 5> edges = {1, 2, last - 1, last, last == 647 ? 638 : 346};
      const int v = random_.Pick(edges);
      return {std::to_string(v), v};
    }
    if (kind < 90) {
      // Halves go to the even neighbour: 0.5 gives 0 and last + 0.5 gives last + 1.
      const std::array<std::pair<std::string_view, int>, 4> halves = {
          {{"0.5", 0}, {"1.5", 2}, {"100.5", 100}, {"", 0}}};
      const auto& half = random_.Pick(halves);
      if (half.first.empty()) return {std::to_string(last) + ".5", last + 1};
      return {std::string(half.first), half.second};
    }
    const std::array<std::pair<std::string_view, int>, 4> others = {
        {{"1 2", 12}, {"&H40", 64}, {"5e1", 50}, {"+7", 7}}};
    const auto& other = random_.Pick(others);
    return {std::string(other.first), other.second};
  }

  const ColourAnswer& SetUpColour(std::string_view question) {
    const ColourAnswer& colour = random_.Pick(kGoodColours);
    SetUpAnswer(question, kBadColours, colour.item);
    return colour;
  }

  void StartProgram() {
    CheckNextKey(CheckKind::kProgramStart, static_cast<std::uint32_t>(session_.stats.starts));
    ++session_.stats.starts;
    entries_ = 0;
    restart_at_ = random_.Chance(25) ? random_.Between(6, kWarningAbove - 1)
                                     : random_.Between(kWarningAbove + 2, kWarningAbove + 60);

    constexpr std::array<std::string_view, 8> kBadX = {"0",  "648", "abc", "",
                                                       "-3", "700", "0.0", "1e3"};
    constexpr std::array<std::string_view, 6> kBadY = {"0", "348", "abc", "", "-1", "400"};
    const auto [x_item, x] = Coordinate(647);
    SetUpAnswer(kXQuestion, kBadX, x_item);
    const auto [y_item, y] = Coordinate(347);
    SetUpAnswer(kYQuestion, kBadY, y_item);
    x_ = x;
    y_ = y;
    pen_ = Drawn(SetUpColour(kColourQuestion).number);
    border_ = Drawn(SetUpColour(kBorderQuestion).number);
    fill_ = Drawn(SetUpColour(kFillQuestion).number);

    constexpr std::array<std::string_view, 6> kBadLoadAnswers = {"yes", "no", "", "q", "1", "yy"};
    // Once there are pictures to load, most starts load one.
    const bool load = random_.Chance(partial_files_.empty() && full_sets_.empty() ? 40 : 75);
    const std::string_view answer = load ? random_.Case("y", "Y") : random_.Case("n", "N");
    const int refusals = random_.Chance(20) ? random_.Between(1, 2) : 0;
    for (int i = 0; i < refusals; ++i) Line(kLoadQuestion, random_.Pick(kBadLoadAnswers));
    Line(kLoadQuestion, answer);
    if (!load) {
      EnterOnBlankCanvas();
      return;
    }
    ChoiceLoop();
  }

  void EnterOnBlankCanvas() {
    CanvasRecord canvas;
    canvas.fill = fill_;
    canvas.border = border_;
    CheckNextKey(CheckKind::kShowsCanvas, static_cast<std::uint32_t>(session_.canvases.size()));
    session_.canvases.push_back(canvas);
    DrawingEntry(std::nullopt);
  }

  void ChoiceLoop() {
    ExpectTail(kChoiceLine);
    for (;;) {
      const int choice = random_.Below(100);
      if (choice < 25) {
        Poll(random_.Pick(kIdleChoiceKeys));
      } else if (choice < 55) {
        Poll(random_.Case("f", "F"));
        if (FullLoad()) return;
      } else if (choice < 90) {
        Poll(random_.Case("p", "P"));
        // A declined partial load still ends in drawing mode, on a blank canvas.
        if (!PartialLoad()) EnterOnBlankCanvas();
        return;
      } else {
        Poll(random_.Case("x", "X"));
        EnterOnBlankCanvas();
        return;
      }
    }
  }

  // The full-screen load; false when the user leaves it at its name prompt.
  bool FullLoad() {
    std::string before;
    for (;;) {
      const int choice = random_.Below(100);
      if (choice < 50 && !full_sets_.empty()) {
        auto set = full_sets_.begin();
        std::advance(set, random_.Below(static_cast<int>(full_sets_.size())));
        std::string typed = set->first;
        if (random_.Chance(25)) typed = Upper(typed);
        if (random_.Chance(15)) typed = "c:" + typed;
        Line(kFullLoadPrompt, typed, before);
        ++session_.stats.full_loads;
        CheckNextKey(CheckKind::kShowsFullPicture, set->second);
        DrawingEntry(std::nullopt);
        return true;
      }
      if (choice < 75) {
        ExpectTail(before + std::string(kFullLoadPrompt) + "? ");
        if (random_.Chance(30)) {
          // The one blank is an answer only in quotes: a bare blank is skipped.
          TypeLine({"\"", " ", "\""});
        } else {
          TypeLine(Typed(random_.Case("x", "X")));
        }
        return false;
      }
      Line(kFullLoadPrompt, random_.Pick(kMissingNames), before);
      ++session_.stats.failed_loads;
      before = kFullLoadFailure;
    }
  }

  // The partial load; false when the user leaves it at its name prompt.
  bool PartialLoad() {
    std::string before;
    for (;;) {
      const int choice = random_.Below(100);
      if (choice < 15) {
        Line(kPartialLoadPrompt, random_.Case("x", "X"), before);
        return false;
      }
      if (choice < 35 || partial_files_.empty()) {
        const std::string_view name = random_.Pick(kMissingNames);
        Line(kPartialLoadPrompt, name, before);
        ++session_.stats.failed_loads;
        before = PartialHints(name);
        continue;
      }
      auto file = partial_files_.begin();
      std::advance(file, random_.Below(static_cast<int>(partial_files_.size())));
      const std::string name = LoadName(file->first);
      Line(kPartialLoadPrompt, name, before);
      const SaveRecord& saved = session_.saves[file->second];
      const int width = saved.right - saved.left + 1;
      const int height = saved.bottom - saved.top + 1;
      // Both questions until the position passes its test, which does not yet ask for a fit.
      const bool fit = random_.Chance(80);
      int px = 0;
      int py = 0;
      for (;;) {
        const bool in_range = random_.Chance(85);
        std::string x_item;
        std::string y_item;
        if (!in_range) {
          constexpr std::array<std::string_view, 5> kOutside = {"0", "648", "", "-5", "700"};
          x_item = random_.Pick(kOutside);
          y_item = random_.Chance(50) ? "348" : "10";
        } else if (fit) {
          px = random_.Between(0, std::max(0, 638 - width));
          py = random_.Between(0, std::max(0, 348 - height));
          x_item = px == 0 ? (random_.Chance(50) ? "0.3" : "0.5") : std::to_string(px);
          y_item = py == 0 ? "0.4" : std::to_string(py);
        } else {
          px = random_.Between(std::max(1, 639 - width), 647);
          py = random_.Between(1, 347);
          x_item = std::to_string(px);
          y_item = std::to_string(py);
          if (random_.Chance(20)) {
            x_item = "647.9";  // passes the test, rounds to 648
            px = 648;
          }
        }
        Line(kPictureXPrompt, x_item, {}, true);
        Line(kPictureYPrompt, y_item, {}, true);
        if (in_range) break;
      }
      if (px + width <= 638 && py + height <= 348) {
        ++session_.stats.partial_loads;
        CanvasRecord canvas;
        canvas.fill = fill_;
        canvas.border = border_;
        canvas.placed = true;
        canvas.save = file->second;
        canvas.x = px;
        canvas.y = py;
        canvas.cursor = x_ >= 0 && x_ <= 637 && y_ >= 0 && y_ <= 347;
        canvas.cursor_x = x_;
        canvas.cursor_y = y_;
        canvas.cursor_colour = pen_;
        CheckNextKey(CheckKind::kShowsCanvas, static_cast<std::uint32_t>(session_.canvases.size()));
        session_.canvases.push_back(canvas);
        DrawingEntry(std::nullopt);
        return true;
      }
      ++session_.stats.failed_loads;
      before = PartialHints(name);
    }
  }

  // A name that the disk finds the saved file by: typed as saved, with or without the default
  // extension, in other letter case, or with the drive.
  std::string LoadName(const std::string& file) {
    std::string name = file;
    const std::string_view extension = ".spn";
    if (name.size() > extension.size() &&
        name.compare(name.size() - extension.size(), extension.size(), extension) == 0 &&
        random_.Chance(60)) {
      name.resize(name.size() - extension.size());
    }
    if (random_.Chance(20)) name = Upper(name);
    if (random_.Chance(10)) name = "C:" + name;
    return name;
  }

  // Drawing mode.

  void DrawingEntry(std::optional<std::uint32_t> same_as) {
    ++entries_;
    ++session_.stats.mode_entries;
    mode_ = Mode::kDrawing;
    if (entries_ > kWarningAbove) {
      // Two keys go past the warning, whatever they are.
      ExpectTail(kWarningEnd);
      Poll(random_.Pick(kAnyKeys));
      ExpectTail(kWarningEnd);
      Poll(random_.Pick(kAnyKeys));
      ++session_.stats.warnings;
    }
    if (same_as) ExpectSameFrameFrom(*same_as);
  }

  void DrawingMove(int digit) {
    const Step step = kDigitSteps[static_cast<std::size_t>(digit - 1)];
    const int tx = x_ + step.dx;
    const int ty = y_ + step.dy;
    if (tx > 0 && tx < 648 && ty > 0 && ty < 348) {
      x_ = tx;
      y_ = ty;
    }
    Poll(kDigits[static_cast<std::size_t>(digit - 1)]);
  }

  int StrokeLength() {
    const int kind = random_.Below(100);
    if (kind < 75) return random_.Between(1, 12);
    if (kind < 97) return random_.Between(13, 60);
    return random_.Between(100, 700);  // to the edge and on against it
  }

  void DrawingAction() {
    const int action = random_.Below(100);
    if (action < 30) {
      const int digit = random_.Between(1, 9);
      for (int i = StrokeLength(); i > 0; --i) DrawingMove(digit);
    } else if (action < 38) {
      for (int i = random_.Between(1, 20); i > 0; --i) DrawingMove(random_.Between(1, 9));
    } else if (action < 43) {
      ChooseColour();
    } else if (action < 45) {
      QuitAnsweredNo();
    } else if (action < 48) {
      const std::uint32_t mark = NextKey();
      for (int i = random_.Between(1, 4); i > 0; --i) Poll(random_.Pick(kIdleDrawingKeys));
      ExpectSameFrameFrom(mark);
    } else {
      Poll(random_.Case("s", "S"));
      ToolEntry();
    }
  }

  void ChooseColour() {
    const std::uint32_t mark = NextKey();
    Poll(random_.Case("c", "C"));
    ExpectTail(kChooserLine);
    for (int i = random_.Between(0, 20); i > 0; --i) {
      Poll(random_.Chance(75) ? random_.Case("n", "N") : random_.Pick(kChooserIdleKeys));
    }
    Poll(random_.Case("y", "Y"));
    ExpectSameFrameFrom(mark);
  }

  void QuitAnsweredNo() {
    const std::uint32_t mark = NextKey();
    Poll(random_.Case("q", "Q"));
    if (random_.Chance(5)) {
      LongLine(kQuitQuestion, 'n');
    } else {
      constexpr std::array<std::string_view, 8> kNotYes = {"n",   "N",    "",   "no",
                                                           "yes", "nope", "Yy", "q"};
      Line(kQuitQuestion, random_.Pick(kNotYes));
    }
    ExpectSameFrameFrom(mark);
  }

  // Tool mode.

  void ToolEntry() {
    ++entries_;
    ++session_.stats.mode_entries;
    mode_ = Mode::kTool;
    point_marked_ = false;
    corners_ = Corners::kAwaitTopLeft;
    // Entry paints the cursor pixel in PenColour.
    cursor_pixel_ = CursorPixel::kPen;
  }

  void BackToDrawing() {
    const std::uint32_t mark = NextKey();
    Poll(random_.Case("q", "Q"));
    DrawingEntry(mark);
  }

  // The save paints the cursor pixel in PenColour: then the page shown is the page saved.
  bool Settled() const {
    return x_ >= kToolLastX || y_ >= kToolLastY || cursor_pixel_ == CursorPixel::kPen;
  }

  bool ToolMove(int digit) {
    const Step step = kDigitSteps[static_cast<std::size_t>(digit - 1)];
    const int tx = x_ + step.dx;
    const int ty = y_ + step.dy;
    Poll(kDigits[static_cast<std::size_t>(digit - 1)]);
    if (digit == 5) return false;  // no key of tool mode
    if (tx < 0 || tx > kToolLastX || ty < 0 || ty > kToolLastY) return false;
    x_ = tx;
    y_ = ty;
    cursor_pixel_ = CursorPixel::kWhite;
    return true;
  }

  void ToolMoveTo(int tx, int ty) {
    while (x_ != tx || y_ != ty) {
      if (!ToolMove(DigitFor(Sign(tx - x_), Sign(ty - y_)))) return;  // stuck past the edge
    }
  }

  void ToolAction() {
    if (entries_ >= restart_at_) {
      FullSaveAndRestart();
      return;
    }
    const int action = random_.Below(100);
    if (action < 12) {
      constexpr std::array<int, 8> kMoves = {1, 2, 3, 4, 6, 7, 8, 9};
      const int digit = random_.Pick(kMoves);
      for (int i = StrokeLength(); i > 0; --i) ToolMove(digit);
    } else if (action < 17) {
      for (int i = random_.Between(1, 12); i > 0; --i) ToolMove(random_.Between(1, 9));
    } else if (action < 24) {
      Circle(false);
    } else if (action < 29) {
      Fill();
    } else if (action < 36) {
      LineOrBox();
    } else if (action < 39) {
      Poll(random_.Case("u", "U"));
      cursor_pixel_ = CursorPixel::kUnknown;
    } else if (action < 45) {
      Spray();
    } else if (action < 51) {
      RegionSave();
    } else if (action < 53) {
      FullSaveWithoutRestart();
    } else if (action < 56) {
      const std::uint32_t mark = NextKey();
      for (int i = random_.Between(1, 4); i > 0; --i) Poll(random_.Pick(kIdleToolKeys));
      ExpectSameFrameFrom(mark);
    } else {
      BackToDrawing();
    }
  }

  // A colour prompt answered with refusals first, then the given answer.
  void ColourLine(std::string_view prompt, std::string_view good, std::string_view before = {}) {
    const int refusals = random_.Chance(20) ? random_.Between(1, 2) : 0;
    for (int i = 0; i < refusals; ++i) {
      if (random_.Chance(8)) {
        LongLine(prompt, '8');
      } else {
        Line(prompt, random_.Pick(kBadColours), before);
      }
    }
    Line(prompt, good, before);
  }

  void Circle(bool must_draw) {
    const bool settled = Settled();
    const std::uint32_t mark = NextKey();
    Poll(random_.Case("c", "C"));
    if (!must_draw && random_.Chance(10)) {
      ColourLine(kCircleColourPrompt, "999");
      CircleCancelled(mark, settled);
      return;
    }
    ColourLine(kCircleColourPrompt, random_.Pick(kGoodColours).item);
    const int refusals = random_.Chance(30) ? random_.Between(1, 3) : 0;
    std::string before;
    for (int i = 0; i < refusals; ++i) {
      const RadiusAnswer& bad = random_.Pick(kBadRadii);
      if (random_.Chance(5)) {
        LongLine(kRadiusPrompt, '5');
        before = std::string(kOverflow) + "\n";
      } else {
        Line(kRadiusPrompt, bad.item, before);
        before = std::string(bad.message) + "\n";
      }
      before += std::string(kRadiusBlanks, ' ') + "\n";
    }
    if (!must_draw && random_.Chance(8)) {
      Line(kRadiusPrompt, "999", before);
      CircleCancelled(mark, settled);
      return;
    }
    Line(kRadiusPrompt, random_.Pick(kGoodRadii), before);
    cursor_pixel_ = CursorPixel::kPen;
  }

  // "999" puts the picture back and starts tool mode anew, which paints the cursor pixel.
  void CircleCancelled(std::uint32_t mark, bool settled) {
    ++session_.stats.circle_cancels;
    ToolEntry();
    if (settled) ExpectSameFrameFrom(mark);
  }

  void Fill() {
    const std::uint32_t mark = NextKey();
    Poll(random_.Case("p", "P"));
    if (random_.Chance(12)) {
      ColourLine(kBorderPrompt, random_.Case("x", "X"), kFillMessage);
      ExpectSameFrameFrom(mark);
      return;
    }
    const ColourAnswer& border = random_.Pick(kGoodColours);
    ColourLine(kBorderPrompt, border.item, kFillMessage);
    if (random_.Chance(10)) {
      ColourLine(kFillPrompt, random_.Case("x", "X"));
      ExpectSameFrameFrom(mark);
      return;
    }
    ColourLine(kFillPrompt, random_.Pick(kGoodColours).item);
    // Starting on the white cursor, any border but white lets the fill paint the cursor pixel in
    // the fill colour, which becomes PenColour.
    cursor_pixel_ = cursor_pixel_ == CursorPixel::kWhite && Drawn(border.number) != 15
                        ? CursorPixel::kPen
                        : CursorPixel::kUnknown;
  }

  void MarkPoint() {
    const std::uint32_t mark = NextKey();
    Poll(random_.Case("l", "L"));
    ExpectTail(point_marked_ ? kPointAlreadySaved : kPointSaved);
    point_marked_ = true;
    ExpectSameFrameFrom(mark);
  }

  void DrawToPoint() {
    const std::uint32_t mark = NextKey();
    Poll(random_.Case("k", "K"));
    if (!point_marked_) {
      ExpectTail(kNoFirstPoint);
      ExpectSameFrameFrom(mark);
      return;
    }
    point_marked_ = false;
    constexpr std::array<std::string_view, 5> kNotChoices = {"box", "q", "", "1", "bb"};
    for (int i = random_.Chance(20) ? random_.Between(1, 2) : 0; i > 0; --i) {
      Line(kChoicePrompt, random_.Pick(kNotChoices));
    }
    constexpr std::array<std::string_view, 6> kChoices = {"b", "B", "l", "L", "x", "X"};
    const std::string_view choice = random_.Pick(kChoices);
    Line(kChoicePrompt, choice);
    if (choice == "x" || choice == "X") {
      ExpectSameFrameFrom(mark);
      return;
    }
    const bool box = choice == "b" || choice == "B";
    ColourLine(box ? kBoxPrompt : kLinePrompt, random_.Pick(kGoodColours).item);
    // The line or box ends at the cursor, in the colour that becomes PenColour.
    cursor_pixel_ = CursorPixel::kPen;
  }

  void LineOrBox() {
    const int kind = random_.Below(100);
    if (kind < 12) {
      DrawToPoint();
      return;
    }
    MarkPoint();
    if (kind < 22) MarkPoint();
    if (random_.Chance(80)) {
      constexpr std::array<int, 8> kMoves = {1, 2, 3, 4, 6, 7, 8, 9};
      const int digit = random_.Pick(kMoves);
      for (int i = StrokeLength(); i > 0; --i) ToolMove(digit);
    }
    if (random_.Chance(90)) DrawToPoint();
  }

  void Spray() {
    if (random_.Chance(60)) {
      const std::uint32_t mark = NextKey();
      Poll(random_.Case("s", "S"));
      const std::string_view answer =
          random_.Chance(15) ? random_.Case("x", "X") : random_.Pick(kGoodColours).item;
      ColourLine(kSprayPrompt, answer);
      ExpectSameFrameFrom(mark);
    }
    for (int i = random_.Between(1, 8); i > 0; --i) Poll(random_.Case("y", "Y"));
    // A dot on the cursor pixel paints it in the spray colour and makes that PenColour.
    if (cursor_pixel_ == CursorPixel::kWhite) cursor_pixel_ = CursorPixel::kUnknown;
  }

  // Region save.

  enum class Corners { kAwaitTopLeft, kAwaitLowerRight, kReady };

  void TopLeftKey() {
    const std::uint32_t mark = NextKey();
    Poll(random_.Case("n", "N"));
    if (corners_ != Corners::kAwaitTopLeft) {
      ExpectTail(kTopLeftAlreadySaved);
    } else {
      top_left_x_ = x_;
      top_left_y_ = y_;
      corners_ = Corners::kAwaitLowerRight;
      ExpectTail(kTopLeftSaved);
    }
    ExpectSameFrameFrom(mark);
  }

  void LowerRightKey() {
    const std::uint32_t mark = NextKey();
    Poll(random_.Case("m", "M"));
    if (corners_ != Corners::kAwaitLowerRight) {
      ExpectTail(kLowerRightRefused);
    } else {
      lower_right_x_ = x_;
      lower_right_y_ = y_;
      if (x_ + y_ < top_left_x_ + top_left_y_) {
        ExpectTail(kLowerRightNotBelow);
      } else {
        corners_ = Corners::kReady;
        ExpectTail(kLowerRightSaved);
      }
    }
    ExpectSameFrameFrom(mark);
  }

  enum class NameKind { kGood, kExit, kRefused };

  void SaveKey(NameKind kind) {
    const std::uint32_t mark = NextKey();
    Poll(random_.Case("b", "B"));
    if (corners_ != Corners::kReady) {
      ExpectTail(kCornersFirst);
      ExpectSameFrameFrom(mark);
      return;
    }
    if (kind == NameKind::kExit) {
      Line(kRegionNamePrompt, random_.Case("x", "X"));
      corners_ = Corners::kAwaitTopLeft;
      ExpectSameFrameFrom(mark);
      return;
    }

    SaveRecord record;
    record.left = top_left_x_;
    record.top = top_left_y_;
    record.right = lower_right_x_;
    record.bottom = lower_right_y_;
    std::string message;
    if (kind == NameKind::kRefused) {
      const std::string base(random_.Pick(kRegionNames));
      const int how = random_.Chance(15) ? 2 : random_.Below(2);
      record.typed = how == 0 ? "nofolder\\" + base : how == 1 ? "e:" + base : std::string();
      message = how < 2 ? kPathNotFound : kBadFileName;
      if (how < 2) {
        Line(kRegionNamePrompt, record.typed);
      } else {
        // A name too long for the disk.
        LongLine(kRegionNamePrompt, 'z');
        record.typed = std::string(kLineLimit, 'z');
      }
    } else {
      record.typed = std::string(random_.Pick(kRegionNames));
      if (random_.Chance(10)) record.typed = (random_.Chance(50) ? "c:" : "C:") + record.typed;
      Line(kRegionNamePrompt, record.typed);
    }
    record.file = RegionSaveFile(record.typed);

    const int w = lower_right_x_ - top_left_x_;
    const int h = lower_right_y_ - top_left_y_;
    record.words = std::floor(w / 8.0 + 1.0) * h * 4.0 + 1.0;
    // The block CaptureRect makes of the two corners, whichever way round they are.
    const int width = std::abs(w) + 1;
    const int height = std::abs(h) + 1;
    const int row_bytes = (width + 7) / 8;
    const double block_bytes = 4.0 + 4.0 * row_bytes * height;
    const bool on_screen = std::max(top_left_x_, lower_right_x_) <= kToolLastX &&
                           std::max(top_left_y_, lower_right_y_) <= kToolLastY;
    if (record.words > kMostWords) {
      record.outcome = SaveOutcome::kTooBig;
      message = kTooBig;
      // The page goes back to how it was before "b", cursor and all.
      ExpectSameFrameFrom(mark);
      ++session_.stats.region_too_big;
    } else if (record.words < 0) {
      record.outcome = SaveOutcome::kRefusedCorners;
      message = kSubscriptOutOfRange;
    } else if (!on_screen || 2.0 * (record.words + 1.0) < block_bytes) {
      record.outcome = SaveOutcome::kRefusedCorners;
      message = kIllegalFunctionCall;
    } else if (kind == NameKind::kRefused) {
      record.outcome = SaveOutcome::kRefusedName;
    } else {
      record.outcome = SaveOutcome::kWritten;
      message = kRegionSaved;
    }
    record.message = message;
    ExpectTail(message + "\n");
    session_.checks.push_back(
        {NextKey() - 1, CheckKind::kRegionSave, static_cast<std::uint32_t>(session_.saves.size())});
    if (record.outcome == SaveOutcome::kWritten) {
      partial_files_[record.file] = static_cast<std::uint32_t>(session_.saves.size());
      ++session_.stats.region_written;
    } else if (record.outcome != SaveOutcome::kTooBig) {
      ++session_.stats.region_refused;
    }
    // Corners stay only for another try: too big, or a name the disk refused.
    if (record.outcome == SaveOutcome::kWritten || record.outcome == SaveOutcome::kRefusedCorners) {
      corners_ = Corners::kAwaitTopLeft;
    }
    // Every outcome but "too big" leaves the cursor pixel painted in PenColour.
    if (record.outcome != SaveOutcome::kTooBig) cursor_pixel_ = CursorPixel::kPen;
    session_.saves.push_back(std::move(record));
  }

  // A rectangle to save, as its corner differences: mostly one that fits, sometimes one just
  // at or past the size limit.
  std::pair<int, int> GoodSize() {
    const int kind = random_.Below(100);
    if (kind < 10) return {random_.Between(0, 7), random_.Between(1, 200)};  // one byte wide
    if (kind < 20) return {random_.Between(0, 300), 1};                      // two rows
    if (kind < 25) {
      // 7499 bytes of plane rows, the most a partial picture holds.
      constexpr std::array<std::pair<int, int>, 5> kLimits = {
          {{319, 187}, {7, 347}, {637, 93}, {638, 92}, {55, 347}}};
      return random_.Pick(kLimits);
    }
    return {random_.Between(0, 160), random_.Between(1, 120)};
  }

  void RegionSave() {
    const int kind = random_.Below(100);
    if (kind < 6) {
      // Out of order.
      const int key = random_.Below(3);
      if (key == 0) LowerRightKey();
      if (key == 1) SaveKey(NameKind::kGood);
      if (key == 2) TopLeftKey();
      return;
    }
    int w = 0;
    int h = 0;
    NameKind name = NameKind::kGood;
    bool sum_fails = false;
    if (kind < 62) {
      std::tie(w, h) = GoodSize();
    } else if (kind < 70) {
      // Too big: B × h above 7499; 60 bytes × 125 rows is exactly 7500.
      if (random_.Chance(30)) {
        w = random_.Between(472, 479);
        h = 125;
      } else {
        w = random_.Between(300, 637);
        h = random_.Between(7500 / (w / 8 + 1) + 1, 347);
      }
    } else if (kind < 82) {
      sum_fails = true;
      w = -random_.Between(1, 40);
      h = -random_.Between(0, 40);
    } else if (kind < 90) {
      // The sums pass but no picture: left of the first corner, or on or above its row.
      const int how = random_.Below(4);
      if (how == 0) std::tie(w, h) = std::pair{-random_.Between(1, 8), random_.Between(8, 40)};
      if (how == 1) std::tie(w, h) = std::pair{-random_.Between(9, 30), random_.Between(31, 60)};
      if (how == 2) std::tie(w, h) = std::pair{random_.Between(0, 50), 0};
      if (how == 3) std::tie(w, h) = std::pair{random_.Between(10, 50), -random_.Between(1, 9)};
    } else if (kind < 95) {
      std::tie(w, h) = GoodSize();
      name = NameKind::kExit;
    } else {
      std::tie(w, h) = GoodSize();
      name = NameKind::kRefused;
    }
    w = std::clamp(w, -kToolLastX, kToolLastX);
    h = std::clamp(h, -kToolLastY, kToolLastY);
    // Mostly near the cursor, so that the way there is short.
    const int left_low = std::max(0, -w);
    const int left_high = kToolLastX - std::max(0, w);
    const int top_low = std::max(0, -h);
    const int top_high = kToolLastY - std::max(0, h);
    const bool near = random_.Chance(90);
    const int left = near ? std::clamp(x_ + random_.Between(-40, 40), left_low, left_high)
                          : random_.Between(left_low, left_high);
    const int top = near ? std::clamp(y_ + random_.Between(-40, 40), top_low, top_high)
                         : random_.Between(top_low, top_high);
    ToolMoveTo(left, top);
    TopLeftKey();
    ToolMoveTo(left + w, top + h);
    LowerRightKey();
    if (sum_fails && random_.Chance(50)) {
      std::tie(w, h) = GoodSize();
      ToolMoveTo(std::min(left + w, kToolLastX), std::min(top + h, kToolLastY));
      LowerRightKey();
    }
    SaveKey(name);
    // After "too big", a second try: the same again, or giving up with "x".
    if (corners_ == Corners::kReady && random_.Chance(60)) {
      SaveKey(random_.Chance(50) ? NameKind::kExit : NameKind::kGood);
    }
  }

  // Full-screen save.

  void FullSaveWithoutRestart() {
    const std::uint32_t mark = NextKey();
    Poll(random_.Case("f", "F"));
    const int how = random_.Chance(10) ? 3 : random_.Below(3);
    if (how == 0) {
      Line(kFullNamePrompt, random_.Case("x", "X"));
    } else {
      const std::string base(random_.Pick(kFullNames));
      if (how == 3) {
        LongLine(kFullNamePrompt, 'z');
        ExpectTail(std::string(kBadFileName) + "\n");
      } else {
        Line(kFullNamePrompt, how == 1 ? "nofolder\\" + base : "e:" + base);
        ExpectTail(std::string(kPathNotFound) + "\n");
      }
      ++session_.stats.full_refused;
    }
    // The page before the prompt comes back, the cursor pixel as it was.
    ExpectSameFrameFrom(mark);
  }

  void FullSaveAndRestart() {
    // Only when the page shown is the page saved is the picture known exactly.
    if (!Settled()) Circle(true);
    SaveRecord record;
    record.full = true;
    record.typed = std::string(random_.Pick(kFullNames));
    if (random_.Chance(10)) record.typed = "c:" + record.typed;
    record.file = Lower(DropDrive(record.typed));
    record.message = "Your picture has been saved!";
    const auto index = static_cast<std::uint32_t>(session_.saves.size());
    session_.checks.push_back({NextKey(), CheckKind::kFullSave, index});
    Poll(random_.Case("f", "F"));
    Line(kFullNamePrompt, record.typed);
    full_sets_[record.file] = index;
    ++session_.stats.full_written;
    session_.saves.push_back(std::move(record));
    StartProgram();
  }

  Random random_;
  std::size_t wanted_keys_;
  Session session_;
  std::unordered_map<std::string, std::uint32_t> text_index_;
  std::optional<std::uint32_t> pending_tail_;
  std::vector<std::uint32_t> pending_same_;
  std::vector<Check> pending_checks_;

  // The program as the session has brought it: mode, entries, cursor, start-up answers.
  Mode mode_ = Mode::kDrawing;
  int entries_ = 0;
  int restart_at_ = 0;
  int x_ = 0;
  int y_ = 0;
  int pen_ = 0;
  int border_ = 0;
  int fill_ = 0;
  // This entry of tool mode.
  bool point_marked_ = false;
  Corners corners_ = Corners::kAwaitTopLeft;
  int top_left_x_ = 0;
  int top_left_y_ = 0;
  int lower_right_x_ = 0;
  int lower_right_y_ = 0;
  CursorPixel cursor_pixel_ = CursorPixel::kPen;
  // The pictures on disk: the region save or full save that last wrote each.
  std::map<std::string, std::uint32_t> partial_files_;
  std::map<std::string, std::uint32_t> full_sets_;
};

}  // namespace

std::string RegionSaveFile(const std::string& typed) {
  std::string file = DropDrive(typed);
  if (typed.find('.') == std::string::npos) file += ".spn";
  return Lower(file);
}

Session GenerateSession(std::uint64_t seed, std::size_t keys) {
  return SessionWriter(seed, keys).Write();
}

}  // namespace kv::soak
