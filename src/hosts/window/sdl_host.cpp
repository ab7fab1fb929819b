#include "hosts/window/sdl_host.h"

#include <SDL.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "disk/errors.h"
#include "ega/cp437.h"
#include "ega/page.h"
#include "ega/palette.h"
#include "hosts/common/host_failure.h"
#include "hosts/common/window_title.h"
#include "hosts/native/numbered_screenshot.h"
#include "hosts/native/png_writer.h"
#include "window_icon_pixels.h"

namespace kv {

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the title tells of a screenshot.
constexpr std::chrono::seconds kTitleNoticeTime{3};
// The EGA monitor showed its 640 × 350 pixels on a 4 : 3 tube.
constexpr int kShownWidth = 640;
constexpr int kShownHeight = 480;
constexpr int kMinimumWidth = kShownWidth / 4;
constexpr int kMinimumHeight = kShownHeight / 4;

constexpr milliseconds kFrameInterval{16};
// With nothing to show and no key, a key poll sleeps on the event queue: only an event, or
// something the host itself must do, can change what the program finds. It still wakes now and
// then, so that a program loop that reads the clock sees it move.
constexpr int kIdleWaitMs = 1000;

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

// How long an X display may take to answer before the window is given up.
constexpr int kDisplayAnswerMs = 5000;

// A socket connected (or connecting) to the X display that DISPLAY names, or -1 when it names
// none this check knows or nothing listens there (SDL then fails at once with its own message).
int ConnectToDisplay(const std::string& display) {
  const std::size_t colon = display.rfind(':');
  if (display.empty() || display[0] == '/' || colon == std::string::npos) return -1;
  std::string host = display.substr(0, colon);
  const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return -1;
  if (host.empty() || host == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + number;
    // The abstract socket first, as Xlib tries it, then the file.
    for (const bool abstract : {true, false}) {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return -1;
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::size_t offset = abstract ? 1 : 0;
      path.copy(address.sun_path + offset, sizeof address.sun_path - 1 - offset);
      const auto length =
          static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
      if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return fd;
      close(fd);
    }
    return -1;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(6000 + std::stoi(number));
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (const addrinfo* at = found; at != nullptr && fd < 0; at = at->ai_next) {
    fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
    if (fd >= 0 && connect(fd, at->ai_addr, at->ai_addrlen) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  return fd;
}

// Whether the X display answers a connection request within the time allowed. A display that
// accepts the connection and then says nothing would hold SDL, and the program, for as long as
// the peer keeps the connection open.
bool DisplayAnswers(const std::string& display) {
  const int fd = ConnectToDisplay(display);
  if (fd < 0) return true;
  // The connection setup of the X protocol 11.0, little-endian, with no authorisation.
  const unsigned char request[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  bool answered = false;
  if (write(fd, request, sizeof request) == static_cast<ssize_t>(sizeof request)) {
    pollfd wait{fd, POLLIN, 0};
    answered = poll(&wait, 1, kDisplayAnswerMs) > 0;
  }
  close(fd);
  return answered;
}

HostFailure CannotOpen(const std::string& why) {
  return HostFailure("cannot open a window: " + why + "; use --headless");
}

// Gives the window the program's icon for the task bar and the window switcher. The pixels are
// built in, so that a window reads no file for them; without them the desktop shows its own.
void SetWindowIcon(SDL_Window* window) {
  std::vector<std::uint32_t> argb(kWindowIconPixels.size());
  for (std::size_t n = 0; n < argb.size(); ++n) {
    argb[n] = 0xFF000000U | kEgaPalette[kWindowIconPixels[n]];
  }
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
      argb.data(), kWindowIconSize, kWindowIconSize, 32,
      kWindowIconSize * static_cast<int>(sizeof(std::uint32_t)), SDL_PIXELFORMAT_ARGB8888);
  if (icon == nullptr) return;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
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
    if (x11 && !DisplayAnswers(std::getenv("DISPLAY"))) {
      if (!wayland) {
        throw CannotOpen("no display answers at " + NamedDisplays() + " within " +
                         std::to_string(kDisplayAnswerMs / 1000) + " s");
      }
      SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
    }
  }
  // The window surface, not a GL renderer: a fraction of the memory, threads and start-up time.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // A paint program has no reason to switch off the desktop's compositor, as SDL asks by default.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
#ifdef SDL_HINT_APP_NAME
  SDL_SetHint(SDL_HINT_APP_NAME,
              std::string(kProgramTitle).c_str());  // names the program in the sound mixer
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
  SDL_Window* window = SDL_CreateWindow(std::string(WindowTitle(ProgramMode::kStarting)).c_str(),
                                        SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        kShownWidth * scale, kShownHeight * scale, flags);
  if (window == nullptr) {
    const std::string error = SDL_GetError();
    SDL_Quit();
    throw CannotOpen(error);
  }
  SetWindowIcon(window);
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
  // A pause ends the run when the window is closed during it.
  void Pause(long steps) override;
  void ModeEntered(ProgramMode mode) override;

 protected:
  Key NextPolledKey() override;
  Key NextWaitedKey() override;
  // Keeps the window alive until a moment: events taken, frames shown. Returns early when the
  // window is closed.
  void WaitUntil(SessionTime end) override;
  void Sound(int hertz, double seconds) override;

 private:
  void FitWindowToDesktop();
  // A key if one is waiting, or if one comes before the host has something else to do.
  std::optional<Key> NextKey();
  // Takes every event waiting, queueing keys.
  void PumpEvents();
  // Sleeps until an event comes or timeout_ms pass, then takes every event waiting.
  void WaitForEvents(int timeout_ms);
  void HandleEvent(const SDL_Event& event);
  void HandleKeyDown(const SDL_KeyboardEvent& key);
  void HandleText(const char* utf8);
  void ThrowIfClosed() const;
  std::optional<Key> TakeKey();

  // Takes what the screen changed into shown_, noting the part that differs from the window.
  void TakeChanges();
  // How long until something must be shown; nullopt when nothing waits to be shown.
  std::optional<int> MsUntilPresent(SteadyClock::time_point now) const;
  // How long the host may sleep on the event queue from now, at most limit_ms.
  int MsUntilDue(SteadyClock::time_point now, int limit_ms) const;
  // Shows what changed when the window needs it and a display frame has passed.
  void PresentIfDue();
  void Present();
  // The scaling for a window surface; false when it cannot be drawn.
  bool PrepareScaling(SDL_Surface& window_surface);
  // Converts and scales the page rectangle [left, right] × [top, bottom] of shown_ into the
  // window; gives the window rectangle it covers.
  SDL_Rect DrawScaled(SDL_Surface& window_surface, int left, int top, int right, int bottom);
  void ToggleFullscreen();
  // F12: the shown page into the current folder, told of in the title.
  void SaveScreenshot();
  void ShowTitleNotice(const std::string& notice);
  void RestoreTitleIfDue();
  void SetTitle(std::string_view title);

  bool OpenAudio();

  SDL_Window* window_ = nullptr;
  // The page as the window shows it (or is about to: see pending_); only what differs from the
  // frame is converted, scaled and sent.
  Pixels shown_{};
  Rect pending_{kScreenWidth, kScreenHeight, -1, -1};  // changed in shown_, not yet drawn
  bool compare_all_ = true;   // a new frame: its dirty rows say nothing about shown_
  bool window_stale_ = true;  // the window needs a whole repaint: first show, exposure, resize
  // The nearest-neighbour scaling of the page into the letterbox: the page pixel of each window
  // column and row, and the first window column and row of each page pixel (one more at the end).
  SDL_Rect scaled_rect_{0, 0, 0, 0};
  Uint32 scaled_format_ = 0;
  std::vector<int> column_source_, row_source_, column_first_, row_first_;
  std::array<Uint32, 16> colours_{};
  // For a window surface that is not 32 bits a pixel: drawn here, then blitted.
  SDL_Surface* staging_ = nullptr;
  bool fit_pending_ = false;  // the default scale is checked against the window's frame once
  SteadyClock::time_point last_present_{};
  std::optional<SteadyClock::time_point> title_notice_end_;
  std::string_view mode_title_ = WindowTitle(ProgramMode::kStarting);

  std::deque<Key> keys_;
  // A keypad digit is queued at its key press; the text input that NumLock adds is not.
  std::optional<char32_t> keypad_text_;
  bool closed_ = false;

  bool audio_tried_ = false;
  SDL_AudioDeviceID audio_ = 0;
  double tone_phase_ = 0.0;
  std::vector<std::int16_t> samples_;
};

SdlHost::SdlHost(const HostOptions& options, KeyStream replay_keys, SDL_Window* window)
    : HostBase(options, std::move(replay_keys), SystemClocks()), window_(window) {
  SDL_SetWindowMinimumSize(window_, kMinimumWidth, kMinimumHeight);
  fit_pending_ = options.scale <= 0 && !options.fullscreen;
  if (options.fullscreen) SDL_ShowCursor(SDL_DISABLE);
  SDL_StartTextInput();
}

SdlHost::~SdlHost() {
  if (audio_ != 0) SDL_CloseAudioDevice(audio_);
  SDL_FreeSurface(staging_);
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
  compare_all_ = true;
}

Key SdlHost::NextPolledKey() { return NextKey().value_or(Key()); }

Key SdlHost::NextWaitedKey() {
  for (;;) {
    if (auto key = NextKey()) return *key;
  }
}

std::optional<Key> SdlHost::NextKey() {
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
  // pump costs a round of X11 calls.
  WaitForEvents(MsUntilDue(SteadyClock::now(), kIdleWaitMs));
  ThrowIfClosed();
  PresentIfDue();
  return TakeKey();
}

void SdlHost::FlushKeys() {
  PumpEvents();
  keys_.clear();
}

void SdlHost::Pause(long steps) {
  HostBase::Pause(steps);
  ThrowIfClosed();
}

void SdlHost::Sound(int hertz, double seconds) {
  if (Options().mute || hertz <= 0 || hertz >= kHighestTone || !OpenAudio()) return;
  const auto count = static_cast<std::size_t>(std::lround(seconds * kSampleRate));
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

void SdlHost::WaitUntil(SessionTime end_time) {
  // The session's time is the steady clock's (SystemClocks).
  const SteadyClock::time_point end(std::chrono::duration_cast<SteadyClock::duration>(end_time));
  for (;;) {
    PumpEvents();
    if (closed_) return;
    PresentIfDue();
    const auto now = SteadyClock::now();
    // Less than a millisecond left is not slept: a pause carries it into the next one.
    const int left_ms = MsUntil(end, now);
    if (left_ms < 1) return;
    WaitForEvents(MsUntilDue(now, left_ms));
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

void SdlHost::TakeChanges() {
  const Frame* shown = AttachedFrame();
  Frame::Rows rows = shown != nullptr ? shown->TakeDirty() : Frame::Rows{};
  if (compare_all_) rows = {0, kScreenHeight - 1};
  compare_all_ = false;
  if (rows.top > rows.bottom) return;
  // The frame's own pixels while the screen lives; ShownPixels would copy them first.
  const std::uint8_t* const source =
      shown != nullptr && shown->pixels != nullptr ? shown->pixels : ShownPixels().data();
  for (int y = rows.top; y <= rows.bottom; ++y) {
    const std::uint8_t* const now = source + y * kScreenWidth;
    std::uint8_t* const was = &At(shown_, 0, y);
    if (std::memcmp(now, was, kScreenWidth) == 0) continue;
    int left = 0;
    while (now[left] == was[left]) ++left;
    int right = kScreenWidth - 1;
    while (now[right] == was[right]) --right;
    std::memcpy(was + left, now + left, static_cast<std::size_t>(right - left + 1));
    pending_ = {std::min(pending_.left, left), std::min(pending_.top, y),
                std::max(pending_.right, right), std::max(pending_.bottom, y)};
  }
}

std::optional<int> SdlHost::MsUntilPresent(SteadyClock::time_point now) const {
  if (window_stale_) return 0;
  if (pending_.left > pending_.right) return std::nullopt;
  return MsUntil(last_present_ + kFrameInterval, now);
}

int SdlHost::MsUntilDue(SteadyClock::time_point now, int limit_ms) const {
  int ms = std::min(limit_ms, MsUntilPresent(now).value_or(limit_ms));
  if (title_notice_end_) ms = std::min(ms, MsUntil(*title_notice_end_, now));
  return std::max(1, ms);
}

void SdlHost::PresentIfDue() {
  RestoreTitleIfDue();
  TakeChanges();
  const auto until = MsUntilPresent(SteadyClock::now());
  if (until && *until == 0) Present();
}

void SdlHost::Present() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr || !PrepareScaling(*surface)) return;
  SDL_Surface& target = staging_ != nullptr ? *staging_ : *surface;
  if (window_stale_) {
    SDL_FillRect(&target, nullptr, SDL_MapRGB(target.format, 0, 0, 0));
    DrawScaled(target, 0, 0, kScreenWidth - 1, kScreenHeight - 1);
    if (staging_ != nullptr) SDL_BlitSurface(staging_, nullptr, surface, nullptr);
    SDL_UpdateWindowSurface(window_);
  } else if (pending_.left <= pending_.right) {
    SDL_Rect rect =
        DrawScaled(target, pending_.left, pending_.top, pending_.right, pending_.bottom);
    if (staging_ != nullptr) {
      SDL_Rect to = rect;
      SDL_BlitSurface(staging_, &rect, surface, &to);
    }
    SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
  }
  pending_ = {kScreenWidth, kScreenHeight, -1, -1};
  window_stale_ = false;
  last_present_ = SteadyClock::now();
}

namespace {

// For each of target pixels, the source pixel a nearest-neighbour stretch copies there: a 16.16
// fixed-point step, starting half a step in, as SDL's own stretch does.
std::vector<int> NearestSources(int source, int target) {
  std::vector<int> sources(static_cast<std::size_t>(target));
  if (source == target) {
    for (int i = 0; i < target; ++i) sources[static_cast<std::size_t>(i)] = i;
    return sources;
  }
  const std::int64_t step = (std::int64_t{source} << 16) / target;
  std::int64_t position = step / 2;
  for (int& at : sources) {
    at = static_cast<int>(position >> 16);
    position += step;
  }
  return sources;
}

// The first target pixel of each source pixel, and the target's size after the last.
std::vector<int> FirstTargets(const std::vector<int>& sources, int source) {
  std::vector<int> first(static_cast<std::size_t>(source) + 1, static_cast<int>(sources.size()));
  for (int i = static_cast<int>(sources.size()) - 1; i >= 0; --i) {
    first[static_cast<std::size_t>(sources[static_cast<std::size_t>(i)])] = i;
  }
  // A source pixel that no target pixel shows starts where the next one does.
  for (int s = source - 1; s >= 0; --s) {
    first[static_cast<std::size_t>(s)] =
        std::min(first[static_cast<std::size_t>(s)], first[static_cast<std::size_t>(s) + 1]);
  }
  return first;
}

}  // namespace

bool SdlHost::PrepareScaling(SDL_Surface& window_surface) {
  const SDL_Rect rect = Letterbox(window_surface.w, window_surface.h);
  const bool direct = window_surface.format->BytesPerPixel == 4;
  const Uint32 format = direct ? window_surface.format->format : Uint32{SDL_PIXELFORMAT_RGB888};
  const bool same_rect = rect.x == scaled_rect_.x && rect.y == scaled_rect_.y &&
                         rect.w == scaled_rect_.w && rect.h == scaled_rect_.h;
  const bool staging_fits = direct ? staging_ == nullptr
                                   : staging_ != nullptr && staging_->w == window_surface.w &&
                                         staging_->h == window_surface.h;
  if (same_rect && format == scaled_format_ && staging_fits) return true;
  SDL_FreeSurface(staging_);
  staging_ = nullptr;
  if (!direct) {
    staging_ = SDL_CreateRGBSurfaceWithFormat(0, window_surface.w, window_surface.h, 32, format);
    if (staging_ == nullptr) return false;
  }
  SDL_PixelFormat* pixel_format = SDL_AllocFormat(format);
  if (pixel_format == nullptr) return false;
  for (int n = 0; n < 16; ++n) {
    const std::uint32_t rgb = kEgaPalette[n];
    colours_[static_cast<std::size_t>(n)] =
        SDL_MapRGB(pixel_format, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  }
  SDL_FreeFormat(pixel_format);
  column_source_ = NearestSources(kScreenWidth, rect.w);
  row_source_ = NearestSources(kScreenHeight, rect.h);
  column_first_ = FirstTargets(column_source_, kScreenWidth);
  row_first_ = FirstTargets(row_source_, kScreenHeight);
  scaled_rect_ = rect;
  scaled_format_ = format;
  window_stale_ = true;
  return true;
}

SDL_Rect SdlHost::DrawScaled(SDL_Surface& surface, int left, int top, int right, int bottom) {
  const int x0 = column_first_[static_cast<std::size_t>(left)];
  const int x1 = column_first_[static_cast<std::size_t>(right) + 1];
  const int y0 = row_first_[static_cast<std::size_t>(top)];
  const int y1 = row_first_[static_cast<std::size_t>(bottom) + 1];
  const SDL_Rect covered{scaled_rect_.x + x0, scaled_rect_.y + y0, x1 - x0, y1 - y0};
  if (x1 <= x0 || y1 <= y0) return covered;
  const bool locked = SDL_MUSTLOCK(&surface);
  if (locked && SDL_LockSurface(&surface) != 0) return covered;
  auto* const base = static_cast<std::uint8_t*>(surface.pixels);
  const auto row_at = [&](int y) {
    return reinterpret_cast<Uint32*>(base + static_cast<std::ptrdiff_t>(scaled_rect_.y + y) *
                                                surface.pitch) +
           scaled_rect_.x;
  };
  const auto bytes = static_cast<std::size_t>(x1 - x0) * sizeof(Uint32);
  for (int y = y0; y < y1; ++y) {
    Uint32* const out = row_at(y);
    const int source_y = row_source_[static_cast<std::size_t>(y)];
    if (y > y0 && row_source_[static_cast<std::size_t>(y) - 1] == source_y) {
      // The same page row as the window row above: a copy of it.
      std::memcpy(out + x0, row_at(y - 1) + x0, bytes);
      continue;
    }
    const std::uint8_t* const source = &At(shown_, 0, source_y);
    for (int x = x0; x < x1; ++x) {
      out[x] = colours_[source[column_source_[static_cast<std::size_t>(x)]] & 0x0F];
    }
  }
  if (locked) SDL_UnlockSurface(&surface);
  return covered;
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

// The mode's title stays behind a notice until the notice's time is up.
void SdlHost::ModeEntered(ProgramMode mode) {
  mode_title_ = WindowTitle(mode);
  if (!title_notice_end_) SetTitle(mode_title_);
}

void SdlHost::ShowTitleNotice(const std::string& notice) {
  SetTitle(std::string(kProgramTitle) + std::string(kTitleSeparator) + notice);
  title_notice_end_ = SteadyClock::now() + kTitleNoticeTime;
}

void SdlHost::RestoreTitleIfDue() {
  if (!title_notice_end_ || SteadyClock::now() < *title_notice_end_) return;
  title_notice_end_.reset();
  SetTitle(mode_title_);
}

// X11 converts a title by the C library's locale, which this program leaves at "C", where a
// character beyond ASCII breaks the title; so a UTF-8 locale is lent for such a title, and
// without one the dash becomes a hyphen. An ASCII title is left to the "C" locale, which keeps
// it readable to X clients that read titles by their own locale.
void SdlHost::SetTitle(std::string_view title) {
  const bool ascii = std::all_of(title.begin(), title.end(),
                                 [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
  if (ascii) {
    SDL_SetWindowTitle(window_, std::string(title).c_str());
    return;
  }
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  const bool utf8 = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  std::string shown(title);
  if (!utf8) {
    for (std::size_t at = shown.find(kTitleSeparator); at != std::string::npos;
         at = shown.find(kTitleSeparator, at)) {
      shown.replace(at, kTitleSeparator.size(), kPlainTitleSeparator);
    }
  }
  SDL_SetWindowTitle(window_, shown.c_str());
  std::setlocale(LC_CTYPE, saved.c_str());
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
