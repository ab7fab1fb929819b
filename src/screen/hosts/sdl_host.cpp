#include "screen/hosts/sdl_host.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "screen/cp437.h"
#include "screen/errors.h"
#include "screen/hosts/host_failure.h"
#include "screen/hosts/numbered_screenshot.h"
#include "screen/hosts/png_writer.h"
#include "screen/page.h"

namespace kv {

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char kWindowTitle[] = "KAVRUN2";
constexpr char kTitleSeparator[] = " \u2014 ";
constexpr char kPlainTitleSeparator[] = " - ";
// How long the title tells of a screenshot.
constexpr std::chrono::seconds kTitleNoticeTime{3};
// The EGA monitor showed its 640 × 350 pixels on a 4 : 3 tube.
constexpr int kShownWidth = 640;
constexpr int kShownHeight = 480;
constexpr int kMinimumWidth = kShownWidth / 4;
constexpr int kMinimumHeight = kShownHeight / 4;

constexpr milliseconds kFrameInterval{16};
constexpr int kPollWaitMs = 10;
// WaitKey sleeps in long slices: nothing but an event can change what it waits for.
constexpr int kIdleWaitMs = 250;

constexpr std::chrono::microseconds kPauseStep{30};
// A pause that follows the previous one this closely continues its timeline, so that the time
// lost to sleeping late, drawing and presenting between short pauses is made up.
constexpr milliseconds kPauseCarry{20};

constexpr int kSampleRate = 44100;
constexpr std::int16_t kToneAmplitude = 2000;  // a quiet square wave; the PC speaker was loud
constexpr int kHighestTone = kSampleRate / 2;

int MsUntil(SteadyClock::time_point when, SteadyClock::time_point now) {
  const auto left = std::chrono::duration_cast<milliseconds>(when - now).count();
  return static_cast<int>(std::max<decltype(left)>(left, 0));
}

// The largest multiple of 640 × 480 that fits an area, at least 1.
int FittingScale(int width, int height) {
  return std::max(1, std::min(width / kShownWidth, height / kShownHeight));
}

// The largest 4 : 3 rectangle centred in the window; what is left are black bars.
SDL_Rect Letterbox(int width, int height) {
  SDL_Rect rect{0, 0, width, height};
  if (width * kShownHeight > height * kShownWidth) {
    rect.w = height * kShownWidth / kShownHeight;
    rect.x = (width - rect.w) / 2;
  } else {
    rect.h = width * kShownHeight / kShownWidth;
    rect.y = (height - rect.h) / 2;
  }
  return rect;
}

std::optional<char> KeypadDigit(SDL_Scancode code) {
  switch (code) {
    case SDL_SCANCODE_KP_0: return '0';
    case SDL_SCANCODE_KP_1: return '1';
    case SDL_SCANCODE_KP_2: return '2';
    case SDL_SCANCODE_KP_3: return '3';
    case SDL_SCANCODE_KP_4: return '4';
    case SDL_SCANCODE_KP_5: return '5';
    case SDL_SCANCODE_KP_6: return '6';
    case SDL_SCANCODE_KP_7: return '7';
    case SDL_SCANCODE_KP_8: return '8';
    case SDL_SCANCODE_KP_9: return '9';
    default: return std::nullopt;
  }
}

// The key text of a key that types no character, or the empty text. Printable keys arrive as
// text input instead, in the keyboard layout's characters.
Key KeyDownText(SDL_Scancode code) {
  if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12) {
    return keys::FunctionKey(1 + (code - SDL_SCANCODE_F1));
  }
  switch (code) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return keys::kEnter;
    case SDL_SCANCODE_BACKSPACE: return keys::kBackspace;
    case SDL_SCANCODE_TAB: return keys::kTab;
    case SDL_SCANCODE_ESCAPE: return keys::kEsc;
    case SDL_SCANCODE_UP: return keys::kUp;
    case SDL_SCANCODE_DOWN: return keys::kDown;
    case SDL_SCANCODE_LEFT: return keys::kLeft;
    case SDL_SCANCODE_RIGHT: return keys::kRight;
    case SDL_SCANCODE_HOME: return keys::kHome;
    case SDL_SCANCODE_END: return keys::kEnd;
    case SDL_SCANCODE_PAGEUP: return keys::kPgUp;
    case SDL_SCANCODE_PAGEDOWN: return keys::kPgDn;
    case SDL_SCANCODE_INSERT: return keys::kIns;
    case SDL_SCANCODE_DELETE: return keys::kDel;
    default: return {};
  }
}

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The displays the environment names, for a message: "DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0".
std::string NamedDisplays() {
  std::string names;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (!IsSet(name)) continue;
    if (!names.empty()) names += " or ";
    names += std::string(name) + "=" + std::getenv(name);
  }
  return names;
}

HostFailure CannotOpen(const std::string& why) {
  return HostFailure("cannot open a window: " + why + "; use --headless");
}

// Opens SDL's video and the window, or throws. Without a display SDL falls back on drivers that
// show nothing (offscreen, dummy): the program would then wait unseen for keys that never come.
// A driver the user names in SDL_VIDEODRIVER is taken as asked.
SDL_Window* OpenWindow(const HostOptions& options) {
  const bool driver_named = IsSet("SDL_VIDEODRIVER");
  if (!driver_named) {
    const bool x11 = IsSet("DISPLAY");
    const bool wayland = IsSet("WAYLAND_DISPLAY");
    if (!x11 && !wayland) throw CannotOpen("no display (DISPLAY and WAYLAND_DISPLAY are not set)");
    // Only the kinds of display the environment names, so that no other is probed and a
    // missing one fails with its own message.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland");
  }
  // The window surface, not a GL renderer: a fraction of the memory, threads and start-up time.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // A paint program has no reason to switch off the desktop's compositor, as SDL asks by default.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
#ifdef SDL_HINT_APP_NAME
  SDL_SetHint(SDL_HINT_APP_NAME, kWindowTitle);  // names the program in the sound mixer
#endif
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    const std::string error = SDL_GetError();
    throw CannotOpen(
        driver_named ? error : "no display answers at " + NamedDisplays() + " (" + error + ")");
  }
  const std::string_view driver = SDL_GetCurrentVideoDriver();
  if (!driver_named && (driver == "offscreen" || driver == "dummy" || driver == "evdev")) {
    SDL_Quit();
    throw CannotOpen("no display answers at " + NamedDisplays());
  }
  SDL_Rect usable{0, 0, kShownWidth, kShownHeight};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
  const int scale = options.scale > 0 ? options.scale : FittingScale(usable.w, usable.h);
  Uint32 flags = SDL_WINDOW_RESIZABLE;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Window* window =
      SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                       kShownWidth * scale, kShownHeight * scale, flags);
  if (window == nullptr) {
    const std::string error = SDL_GetError();
    SDL_Quit();
    throw CannotOpen(error);
  }
  return window;
}

class SdlHost final : public HostBase {
 public:
  // Takes over the window and SDL with it.
  SdlHost(const HostOptions& options, KeyStream replay_keys, SDL_Window* window);
  ~SdlHost() override;
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  void AttachFrame(const Frame* frame) override;
  void FlushKeys() override;
  void Pause(long steps) override;
  void Tone(int hertz, double seconds) override;

 protected:
  Key NextPolledKey() override;
  Key NextWaitedKey() override;
  double ElapsedSeconds() const override;

 private:
  void FitWindowToDesktop();
  // A key if one is waiting or comes within wait_ms (less when a frame falls due sooner).
  std::optional<Key> NextKey(int wait_ms);
  // Takes every event waiting, queueing keys.
  void PumpEvents();
  // Sleeps until an event comes or timeout_ms pass, then takes every event waiting.
  void WaitForEvents(int timeout_ms);
  void HandleEvent(const SDL_Event& event);
  void HandleKeyDown(const SDL_KeyboardEvent& key);
  void HandleText(const char* utf8);
  // Keeps the window alive until a moment: events taken, frames shown. Returns early when the
  // window is closed.
  void WaitUntil(SteadyClock::time_point end);
  void ThrowIfClosed() const;
  std::optional<Key> TakeKey();

  bool PictureChanged() const;
  // How long until a changed picture may be shown; nullopt when nothing waits to be shown.
  std::optional<int> MsUntilPresent(SteadyClock::time_point now) const;
  // Shows the picture when the window needs it or it changed and a display frame has passed.
  void PresentIfDue();
  void Present();
  bool PreparePicture(const SDL_PixelFormat& window_format);
  void ToggleFullscreen();
  // F12: the shown page into the current folder, told of in the title.
  void SaveScreenshot();
  void ShowTitleNotice(const std::string& notice);
  void RestoreTitleIfDue();

  bool OpenAudio();

  SDL_Window* window_ = nullptr;
  SDL_Surface* picture_ = nullptr;  // the page at 640 × 350 in the window's pixel format
  std::array<Uint32, 16> colours_{};
  bool picture_stale_ = true;  // the picture does not hold the shown page yet
  bool window_stale_ = true;   // the window needs a whole repaint: first show, exposure, resize
  bool fit_pending_ = false;   // the default scale is checked against the window's frame once
  std::uint64_t shown_generation_ = 0;
  SteadyClock::time_point last_present_{};
  std::optional<SteadyClock::time_point> title_notice_end_;

  std::deque<Key> keys_;
  // A keypad digit is queued at its key press; the text input that NumLock adds is not.
  std::optional<char32_t> keypad_text_;
  bool closed_ = false;

  const SteadyClock::time_point start_ = SteadyClock::now();
  SteadyClock::time_point pause_end_{};

  bool audio_tried_ = false;
  SDL_AudioDeviceID audio_ = 0;
  SteadyClock::time_point tone_end_{};
  double tone_phase_ = 0.0;
  std::vector<std::int16_t> samples_;
};

SdlHost::SdlHost(const HostOptions& options, KeyStream replay_keys, SDL_Window* window)
    : HostBase(options, std::move(replay_keys)), window_(window) {
  SDL_SetWindowMinimumSize(window_, kMinimumWidth, kMinimumHeight);
  fit_pending_ = options.scale <= 0 && !options.fullscreen;
  if (options.fullscreen) SDL_ShowCursor(SDL_DISABLE);
  SDL_StartTextInput();
}

SdlHost::~SdlHost() {
  if (audio_ != 0) SDL_CloseAudioDevice(audio_);
  SDL_FreeSurface(picture_);
  SDL_DestroyWindow(window_);
  SDL_Quit();
}

// The default scale fits the usable area. The window manager's frame is known once the window
// is shown: then the title bar must fit too, so that the window can still be moved. Thin side
// borders may stick out, or a 1280-pixel wide desktop would get the smallest window.
void SdlHost::FitWindowToDesktop() {
  fit_pending_ = false;
  int top = 0, left = 0, bottom = 0, right = 0;
  SDL_Rect usable{};
  const int display = SDL_GetWindowDisplayIndex(window_);
  if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0) return;
  if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) return;
  if (top + bottom == 0) return;
  int width = 0, height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  const int scale = FittingScale(usable.w, usable.h - top - bottom);
  if (scale * kShownWidth >= width) return;
  SDL_SetWindowSize(window_, scale * kShownWidth, scale * kShownHeight);
  SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                        SDL_WINDOWPOS_CENTERED_DISPLAY(display));
}

void SdlHost::AttachFrame(const Frame* frame) {
  HostBase::AttachFrame(frame);
  picture_stale_ = true;
}

double SdlHost::ElapsedSeconds() const {
  return std::chrono::duration<double>(SteadyClock::now() - start_).count();
}

Key SdlHost::NextPolledKey() { return NextKey(kPollWaitMs).value_or(Key()); }

Key SdlHost::NextWaitedKey() {
  for (;;) {
    if (auto key = NextKey(kIdleWaitMs)) return *std::move(key);
  }
}

std::optional<Key> SdlHost::NextKey(int wait_ms) {
  ThrowIfClosed();
  if (ReplayLeft() || !keys_.empty()) {
    // A waiting key is taken at once, but the window still lives between keys.
    PumpEvents();
    ThrowIfClosed();
    PresentIfDue();
    return TakeKey();
  }
  PresentIfDue();
  // SDL takes the events already there before it sleeps, so no pumping of our own here: each
  // pump costs a round of X11 calls, and idle polling repeats this a hundred times a second.
  const auto until_present = MsUntilPresent(SteadyClock::now());
  WaitForEvents(std::max(1, std::min(wait_ms, until_present.value_or(wait_ms))));
  ThrowIfClosed();
  PresentIfDue();
  return TakeKey();
}

void SdlHost::FlushKeys() {
  PumpEvents();
  keys_.clear();
}

void SdlHost::Pause(long steps) {
  const auto now = SteadyClock::now();
  const auto start = now < pause_end_ + kPauseCarry ? pause_end_ : now;
  pause_end_ = start + std::max(steps, 0L) * kPauseStep;
  WaitUntil(pause_end_);
  ThrowIfClosed();
}

void SdlHost::Tone(int hertz, double seconds) {
  // One tone at a time, as from the speaker: the next waits for the sounding one to end.
  WaitUntil(tone_end_);
  if (seconds <= 0.0) return;
  tone_end_ = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                       std::chrono::duration<double>(seconds));
  if (options().mute || hertz <= 0 || hertz >= kHighestTone || !OpenAudio()) return;
  const auto count = static_cast<std::size_t>(seconds * kSampleRate + 0.5);
  const double step = static_cast<double>(hertz) / kSampleRate;
  samples_.resize(count);
  for (auto& sample : samples_) {
    sample = tone_phase_ < 0.5 ? kToneAmplitude : static_cast<std::int16_t>(-kToneAmplitude);
    tone_phase_ += step;
    if (tone_phase_ >= 1.0) tone_phase_ -= 1.0;
  }
  SDL_QueueAudio(audio_, samples_.data(), static_cast<Uint32>(count * sizeof(std::int16_t)));
}

// Opened at the first tone, since most runs sound none. Without a sound device the dummy
// driver takes the samples, so a tone never fails.
bool SdlHost::OpenAudio() {
  if (audio_tried_) return audio_ != 0;
  audio_tried_ = true;
  SDL_AudioSpec wanted{};
  wanted.freq = kSampleRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = 512;
  const auto open = [&] {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (audio_ != 0) return true;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  };
  if (!open()) {
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
    if (!open()) return false;
  }
  SDL_PauseAudioDevice(audio_, 0);
  return true;
}

void SdlHost::PumpEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) HandleEvent(event);
}

void SdlHost::WaitForEvents(int timeout_ms) {
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, timeout_ms)) {
    HandleEvent(event);
    PumpEvents();
  }
}

void SdlHost::WaitUntil(SteadyClock::time_point end) {
  for (;;) {
    PumpEvents();
    if (closed_) return;
    PresentIfDue();
    const auto now = SteadyClock::now();
    // Less than a millisecond left is not slept: a pause carries it into the next one.
    const int left_ms = MsUntil(end, now);
    if (left_ms < 1) return;
    WaitForEvents(std::max(1, std::min(left_ms, MsUntilPresent(now).value_or(left_ms))));
  }
}

void SdlHost::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: closed_ = true; break;
    case SDL_KEYDOWN: HandleKeyDown(event.key); break;
    case SDL_TEXTINPUT: HandleText(event.text.text); break;
    case SDL_WINDOWEVENT:
      if (fit_pending_) FitWindowToDesktop();
      switch (event.window.event) {
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED: window_stale_ = true; break;
        default: break;
      }
      break;
    default: break;
  }
}

void SdlHost::HandleKeyDown(const SDL_KeyboardEvent& key) {
  // The text input of a key press follows its key event at once; any other key press means the
  // keypad digit's text is not coming (NumLock off).
  keypad_text_.reset();
  const SDL_Scancode code = key.keysym.scancode;
  const Uint16 mods = key.keysym.mod;
  if ((code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER) && (mods & KMOD_ALT)) {
    if (key.repeat == 0) ToggleFullscreen();
    return;
  }
  // F12 belongs to the window; a replay can still type it to the program.
  if (code == SDL_SCANCODE_F12) {
    if (key.repeat == 0) SaveScreenshot();
    return;
  }
  if ((code == SDL_SCANCODE_PAUSE || code == SDL_SCANCODE_SCROLLLOCK) && (mods & KMOD_CTRL)) {
    keys_.push_back(keys::kBreak);
    return;
  }
  // The program is steered with the keypad, so its digits count whatever NumLock says.
  if (const auto digit = KeypadDigit(code)) {
    keys_.emplace_back(std::string_view(&*digit, 1));
    keypad_text_ = static_cast<char32_t>(*digit);
    return;
  }
  const Key text = KeyDownText(code);
  if (!text.Empty()) keys_.push_back(text);
}

void SdlHost::HandleText(const char* utf8) {
  const std::string_view text = utf8;
  for (std::size_t at = 0; at < text.size();) {
    // A malformed sequence stands for U+FFFD, which no key has, and decoding goes on after it.
    const Utf8Char decoded = DecodeUtf8(text, at);
    at += decoded.length == 0 ? 1 : decoded.length;
    const char32_t ch = decoded.length == 0 ? U'\uFFFD' : decoded.ch;
    if (keypad_text_ == ch) {
      keypad_text_.reset();
      continue;
    }
    keypad_text_.reset();
    // A zero byte would read as the first half of a key without a character code.
    const auto code = UnicodeToCp437(ch);
    const char byte = static_cast<char>(code.value_or(0));
    if (byte != 0) keys_.emplace_back(std::string_view(&byte, 1));
  }
}

void SdlHost::ThrowIfClosed() const {
  if (closed_) throw HostStop();
}

std::optional<Key> SdlHost::TakeKey() {
  if (ReplayLeft()) return NextReplayKey();
  if (keys_.empty()) return std::nullopt;
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

bool SdlHost::PictureChanged() const {
  const Frame* shown = frame();
  return picture_stale_ || (shown != nullptr && shown->generation != shown_generation_);
}

std::optional<int> SdlHost::MsUntilPresent(SteadyClock::time_point now) const {
  if (window_stale_) return 0;
  if (!PictureChanged()) return std::nullopt;
  return MsUntil(last_present_ + kFrameInterval, now);
}

void SdlHost::PresentIfDue() {
  RestoreTitleIfDue();
  const auto until = MsUntilPresent(SteadyClock::now());
  if (until && *until == 0) Present();
}

void SdlHost::Present() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr || !PreparePicture(*surface->format)) return;
  if (PictureChanged()) {
    const Frame* shown = frame();
    shown_generation_ = shown != nullptr ? shown->generation : 0;
    picture_stale_ = false;
    // The frame's own pixels while the screen lives; ShownPixels would copy them first.
    const std::uint8_t* source =
        shown != nullptr && shown->pixels != nullptr ? shown->pixels : ShownPixels().data();
    auto* row = static_cast<std::uint8_t*>(picture_->pixels);
    for (int y = 0; y < kScreenHeight; ++y, row += picture_->pitch, source += kScreenWidth) {
      auto* out = reinterpret_cast<Uint32*>(row);
      for (int x = 0; x < kScreenWidth; ++x) out[x] = colours_[source[x] & 0x0F];
    }
  }
  const SDL_Rect picture_rect = Letterbox(surface->w, surface->h);
  SDL_Rect target = picture_rect;  // SDL_BlitScaled clips the rectangle it is given
  if (window_stale_) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  SDL_BlitScaled(picture_, nullptr, surface, &target);
  if (window_stale_) {
    SDL_UpdateWindowSurface(window_);
  } else {
    SDL_UpdateWindowSurfaceRects(window_, &picture_rect, 1);
  }
  window_stale_ = false;
  last_present_ = SteadyClock::now();
}

// Keeps the picture in the window's own format, so that the scaled blit is a plain stretch.
bool SdlHost::PreparePicture(const SDL_PixelFormat& window_format) {
  const Uint32 format =
      window_format.BytesPerPixel == 4 ? window_format.format : Uint32{SDL_PIXELFORMAT_RGB888};
  if (picture_ != nullptr && picture_->format->format == format) return true;
  SDL_FreeSurface(picture_);
  picture_ = SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 32, format);
  if (picture_ == nullptr) return false;
  SDL_SetSurfaceBlendMode(picture_, SDL_BLENDMODE_NONE);
  for (int n = 0; n < 16; ++n) {
    const std::uint32_t rgb = kEgaPalette[n];
    colours_[n] = SDL_MapRGB(picture_->format, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  }
  picture_stale_ = true;
  return true;
}

void SdlHost::ToggleFullscreen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
  window_stale_ = true;
}

void SdlHost::SaveScreenshot() {
  const NumberedScreenshot shot = WriteNumberedScreenshot({}, ShownPixels());
  ShowTitleNotice(shot.error.empty() ? "saved " + shot.name : shot.error);
}

// X11 converts a title by the C library's locale, which this program leaves at "C", where a
// character beyond ASCII breaks the title; so a UTF-8 locale is lent for the call.
void SdlHost::ShowTitleNotice(const std::string& notice) {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  const bool utf8 = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  const std::string title =
      std::string(kWindowTitle) + (utf8 ? kTitleSeparator : kPlainTitleSeparator) + notice;
  SDL_SetWindowTitle(window_, title.c_str());
  std::setlocale(LC_CTYPE, saved.c_str());
  title_notice_end_ = SteadyClock::now() + kTitleNoticeTime;
}

void SdlHost::RestoreTitleIfDue() {
  if (!title_notice_end_ || SteadyClock::now() < *title_notice_end_) return;
  title_notice_end_.reset();
  SDL_SetWindowTitle(window_, kWindowTitle);
}

}  // namespace

}  // namespace kv

extern "C" kv::HostBase* Kavrun2OpenWindow(const kv::HostOptions& options,
                                           kv::KeyStream& replay_keys) {
  // Checked here too: the loader takes the entry point by name alone.
  static_assert(std::is_same_v<decltype(&Kavrun2OpenWindow), kv::WindowModuleEntry>);
  SDL_Window* window = kv::OpenWindow(options);
  try {
    return new kv::SdlHost(options, std::move(replay_keys), window);
  } catch (...) {
    SDL_DestroyWindow(window);
    SDL_Quit();
    throw;
  }
}
