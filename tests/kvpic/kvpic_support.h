#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kvpic/cli.h"
#include "kvpic/picture.h"
#include "pc/screen.h"
#include "pictures/loads.h"
#include "pictures/picture_support.h"
#include "program/shared_values.h"
#include "program/tool_state.h"
#include "tools/tools.h"

namespace kv::kvpic {

// Where two pictures differ shows best as their sizes and the first pixels.
inline void PrintTo(const Picture& picture, std::ostream* out) {
  *out << picture.width << " x " << picture.height << " {";
  for (std::size_t i = 0; i < picture.colours.size() && i < 24; ++i) {
    *out << (i == 0 ? "" : " ") << int{picture.colours[i]};
  }
  *out << (picture.colours.size() > 24 ? " ...}" : "}");
}

}  // namespace kv::kvpic

namespace kv::testing {

struct KvpicRun {
  int status = -1;
  std::string out;
  std::string err;
};

// kvpic in this process, as its command line would run it.
inline KvpicRun Kvpic(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = kvpic::RunKvpic(args, out, err);
  return {status, out.str(), err.str()};
}

// Colours at random, so that a swapped, shifted or skipped pixel shows.
inline kvpic::Picture PatternPicture(int width, int height, unsigned seed) {
  kvpic::Picture picture(width, height);
  std::mt19937 generator(seed);
  for (auto& colour : picture.colours) colour = static_cast<std::uint8_t>(generator() % 16);
  return picture;
}

inline kvpic::Picture PictureOfPage(const Pixels& page, int left, int top, int width, int height) {
  kvpic::Picture picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.At(x, y) = At(page, left + x, top + y);
  }
  return picture;
}

// The program on a fake PC: a framed canvas painted in every colour, with the text rows below it,
// ready for its region save, its full-screen save and its two loads.
class ProgramPC {
 public:
  ProgramPC() {
    screen_.SelectPages(0, 0);
    screen_.SetViewport(1, 1, 638, 348, 0, 1);
    std::mt19937 generator(11);
    for (int y = 0; y < 348; ++y) {
      for (int x = 0; x < 638; ++x) screen_.SetPixel(x, y, static_cast<int>(generator() % 16));
    }
    screen_.LocateText(24, 3);
    screen_.PrintText("text below the canvas");
    screen_.MutablePage(0)[0] = 9;
    screen_.CopyPage(0, 1);
    shared_.BorderColour = "1";
    shared_.FillColour = "0";
  }

  // Region save of the rectangle between two canvas corners, as "n", "m" and "b" make it; returns
  // its pixels.
  kvpic::Picture RegionSave(int x1, int y1, int x2, int y2, const std::string& name) {
    CursorTo(x1, y1);
    RegionSaveTopLeft(screen_, shared_, state_);
    CursorTo(x2, y2);
    RegionSaveLowerRight(screen_, shared_, state_);
    host_.Type(name + "\n");
    kv::RegionSave(screen_, shared_, state_);
    return PictureOfPage(screen_.Page(0), x1 + 1, y1 + 1, x2 - x1 + 1, y2 - y1 + 1);
  }

  // The full-screen save of the work page under a base name; returns the page.
  kvpic::Picture FullSave(const std::string& base) {
    CursorTo(600, 300);
    host_.Type(base + "\n");
    FullScreenSave(screen_, shared_, state_);
    return PictureOfPage(screen_.Page(0), 0, 0, kScreenWidth, kScreenHeight);
  }

  // The partial load of a file, as at the start of a run, at the position 0.4, 0.4, which is
  // canvas (0, 0); returns the pixels there, or nullopt when the load gave its hints.
  std::optional<kvpic::Picture> PartialLoad(const std::string& name, int width, int height) {
    // The cursor pixel set after the load stays clear of every picture the tests place.
    shared_.CursorX = 637;
    shared_.CursorY = 347;
    shared_.PenColour = 0;
    shared_.PictureX = 0;
    shared_.PictureY = 0;
    return InNewRun(name + "\n0.4\n0.4\n", LoadPartialPicture, 1, 1, width, height);
  }

  // The full-screen load of a set, as at the start of a run; returns the page it shows.
  std::optional<kvpic::Picture> FullLoad(const std::string& base) {
    return InNewRun(base + "\n", LoadFullScreenPicture, 0, 0, kScreenWidth, kScreenHeight);
  }

 private:
  // A load comes only at the start of a run, which has a screen of its own: page 0 shown, cleared,
  // no viewport. (On the canvas of this one, a plane file shorter than a plane would leave the
  // border's bits beyond it.) Returns the rectangle of the page shown after the load, or nullopt
  // when the load gave its failure and asked again.
  std::optional<kvpic::Picture> InNewRun(const std::string& keys,
                                         bool (*load)(Screen&, SharedValues&), int left, int top,
                                         int width, int height) {
    const auto run = std::make_unique<Screen>(host_);
    run->SelectPages(0, 0);
    host_.Type(keys);
    try {
      load(*run, shared_);
    } catch (const HostStop&) {
      return std::nullopt;
    }
    return PictureOfPage(run->Page(0), left, top, width, height);
  }

  // The cursor stands on a point with its own colour under it, so that saving shows no cursor.
  void CursorTo(int x, int y) {
    shared_.CursorX = static_cast<std::int16_t>(x);
    shared_.CursorY = static_cast<std::int16_t>(y);
    shared_.PenColour = static_cast<std::int16_t>(screen_.ReadPixel(x, y));
  }

  PictureHost host_;
  Screen screen_{host_};
  SharedValues shared_;
  ToolState state_;
};

}  // namespace kv::testing
