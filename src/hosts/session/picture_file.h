#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace kv {

// The answers the host types for a picture file given on the command line (what the desktop's
// "Open with" runs), so that the program loads it as the user would have: the set-up answers,
// "y" to the load question, the load that fits the file with its name and, for a partial
// picture, the position of the canvas's top-left corner. Then the keyboard is the user's.
inline constexpr std::string_view kSetUpAnswers = "300\n150\n14\n15\n1\n";
inline constexpr std::string_view kLoadAnswer = "y\n";
// 0.5 is the lowest answer the position questions take, and it rounds to column (row) 0.
inline constexpr std::string_view kCornerAnswers = "0.5\n0.5\n";

struct PictureOpening {
  std::string folder;  // where the program is to start: the file's folder, "" for the current one
  std::string script;  // the replay script of the answers, file name included
};

// The opening of the picture at path, judged by its name alone: what to type, or why the program
// could not load it as typed — a message naming the file. A .spn file is a partial picture, a
// .plt or a plane file (.0 to .3) a full-screen set, whatever their letter case; the name typed
// (a partial picture's whole name, a set's base name) must come back unchanged from the
// program's line input and its name rules.
std::variant<PictureOpening, std::string> PlanPictureOpening(std::string_view path);

// Why the picture at path cannot be read (a message naming it), or "" when it can: a regular
// file that opens for reading.
std::string PictureUnreadable(const std::string& path);

}  // namespace kv
