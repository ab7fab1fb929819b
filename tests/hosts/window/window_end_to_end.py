#!/usr/bin/python3
"""The window host end to end: a whole session typed into the real window.

A private Xvfb display, kavrun2 in its window (scale 1, muted) in a fresh folder, and xdotool
typing as a person would: the set-up questions, drawing with the digit row and the keypad, the
colour chooser, the Special Menu's circle, box and fill, a region save, a full-screen save with
its restart and title, and the load of the saved set. After every step the window is read back
with xwd, its 4 : 3 scaling undone, its RGB turned back into colour numbers, and the page must
equal, pixel for pixel, the headless host's screenshot of the same keys as a replay script; the
transcript so far must agree too, and the window's title must name the mode (read with xprop,
where it is installed). The wait after each step watches the screen and the transcript,
so pauses that take real time in the window need no fixed sleeps. The window draws only what
changed, so after each step an exposure (the window unmapped and mapped again) makes it redraw
whole, and the picture must stay the same. Then: SIGTERM ends a run as closing the window does
(status 0, the screenshot written), and a display that accepts the connection but never answers
fails within seconds.

    window_end_to_end.py --binary build/kavrun2 [--out DIR]

Exit status 0 when it passes, 1 when it fails, 77 (skip) when Xvfb, xdotool or xwd are missing,
except in CI (CI=true), where missing tools fail. On a mismatch the expected and the read-back
pages and their difference are written to DIR and their paths printed.
"""

import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xwindow as xw  # noqa: E402

SKIP = 77
STEP_TIMEOUT_S = 120  # a slow shared machine; a passing step takes a second or two
POLL_S = 0.1


class Key:
    """A named key, typed with `xdotool key`."""

    # The replay script's spelling of each key, the program's view of it.
    REPLAY = {
        "Return": "\n", "BackSpace": "{Backspace}", "Escape": "{Esc}", "Up": "{Up}",
        "Left": "{Left}", "F1": "{F1}",
        # The window keeps F12 for its screenshot; the program never sees it.
        "F12": "",
        # The keypad steers whatever NumLock says: with it off these are its digit keys.
        "KP_End": "1", "KP_Down": "2", "KP_Next": "3", "KP_Left": "4", "KP_Begin": "5",
        "KP_Right": "6", "KP_Home": "7", "KP_Up": "8", "KP_Prior": "9",
        "KP_Insert": "0",
        # With NumLock on: the digit's key press and its text input must make one key.
        "KP_1": "1", "KP_3": "3", "KP_5": "5", "KP_6": "6",
        "KP_Enter": "\n",
    }

    def __init__(self, *names):
        self.names = names

    def replay(self):
        return "".join(self.REPLAY[name] for name in self.names)


class Resize:
    """The window resized from outside, as a window manager would; no key for the program."""

    def __init__(self, width, height):
        self.width = width
        self.height = height

    def replay(self):
        return ""


def line(text):
    """Text typed at a prompt, then Enter."""
    return [text, Key("Return")]


# The window's title names the mode the program is in.
STARTING = "KAVRUN2"
DRAWING = "KAVRUN2 \u2014 drawing"
SPECIAL_MENU = "KAVRUN2 \u2014 Special Menu"

# The session, step by step: what is typed, a name for the screen it leaves and the title then.
# Every step ends where the program waits for a key or a line, so that the headless run of the
# same keys stops at the same screen.
SESSION = [
    ("title", [], STARTING),
    ("set-up answers", ["105", Key("BackSpace", "BackSpace"), "00", Key("Return"),
                        *line("100"), *line("4"), *line("1"), *line("0")], STARTING),
    ("blank canvas", line("n"), DRAWING),
    ("drawing with digits and keypad",
     ["6" * 40, "3" * 20, Key(*["KP_Next"] * 10, *["KP_Right"] * 10), Key("KP_3", "KP_6"),
      # Keys drawing mode has no use for do nothing.
      Key("Up", "Left", "F1", "Escape"), "2" * 30], DRAWING),
    ("colour chooser", ["c" + "n" * 5], DRAWING),
    ("drawing in the chosen colour", ["n" * 9 + "y", "9" * 25, "8" * 20, "4" * 30, "7" * 10],
     DRAWING),
    # Wider than 4 : 3, so black bars left and right, and a picture scaled by a fraction.
    ("special menu in a wide window", [Resize(900, 500), "s", "6" * 30, "2" * 30], SPECIAL_MENU),
    ("circle", ["c", *line("12"), *line("40")], SPECIAL_MENU),
    ("box", ["l", "3" * 15, "k", *line("b"), *line("10")], SPECIAL_MENU),
    ("fill", ["7" * 5, "p", *line("10"), *line("13")], SPECIAL_MENU),
    ("region save", ["7" * 60, "n", "3" * 50, "m", "b", *line("part")], SPECIAL_MENU),
    # Taller than 4 : 3: bars above and below.
    ("full-screen save and restart", [Resize(700, 640), "f", *line("whole")], STARTING),
    ("set-up answers after the restart, back at scale 1",
     [Resize(xw.SHOWN_WIDTH, xw.SHOWN_HEIGHT),
      *line("200"), Key("KP_1", "KP_5", "KP_Insert", "KP_Enter"), *line("15"), *line("2"),
      "1", Key("KP_Enter"), *line("Y")], STARTING),
    ("loaded set", ["F", *line("whole")], DRAWING),
    ("drawing on the loaded picture", ["1" * 20, Key(*["KP_End"] * 10), "q"], DRAWING),
    ("going on after the quit question", [*line("n"), "3" * 10], DRAWING),
]
QUIT = ["Q", *line("y")]
SAVED_FILES = ["part.spn", "whole.0", "whole.1", "whole.2", "whole.3", "whole.plt"]


def replay_script(tokens):
    return "".join(t if isinstance(t, str) else t.replay() for t in tokens)


def type_keys(display, window, tokens):
    for token in tokens:
        if isinstance(token, Resize):
            display.run(["xdotool", "windowsize", str(window), str(token.width),
                         str(token.height)])
        elif isinstance(token, Key):
            display.run(["xdotool", "key", "--delay", "15", *token.names])
        else:
            display.run(["xdotool", "type", "--delay", "15", "--", token])


class Headless:
    """The headless host's screen and transcript for a replay of keys."""

    def __init__(self, binary, work):
        self.binary = binary
        self.work = work
        self.runs = 0

    def run(self, script):
        self.runs += 1
        folder = os.path.join(self.work, f"headless-{self.runs:02d}")
        os.makedirs(folder)
        with open(os.path.join(folder, "keys.txt"), "w", encoding="utf-8") as file:
            file.write(script)
        result = subprocess.run(
            [self.binary, "--headless", "--replay", "keys.txt", "--screenshot", "shown.png",
             "--transcript", "transcript.txt"],
            cwd=folder, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        if result.returncode != 0:
            raise xw.Failure(f"the headless run in {folder} exited {result.returncode}: "
                             + result.stderr.decode(errors="replace"))
        with open(os.path.join(folder, "transcript.txt"), "rb") as file:
            transcript = file.read()
        return folder, xw.read_png(os.path.join(folder, "shown.png")), transcript


def read_bytes(path):
    try:
        with open(path, "rb") as file:
            return file.read()
    except FileNotFoundError:
        return b""


class Session:
    def __init__(self, display, process, window, folder, out):
        self.display = display
        self.process = process
        self.window = window
        self.folder = folder
        self.out = out
        self.size = (xw.SHOWN_WIDTH, xw.SHOWN_HEIGHT)  # --scale 1

    def transcript(self):
        """The transcript as far as written: bytes, since a line may be cut anywhere while the
        window's run is still writing it."""
        return read_bytes(os.path.join(self.folder, "transcript.txt"))

    def wait_for(self, name, expected_page, expected_transcript, expected_title):
        """Waits until the window shows the expected page and title and the transcript has come
        as far as the expected one: every step ends with the program waiting for a key, by which
        time what it printed, the prompt included, stands in the file."""
        capture = None
        title = None
        deadline = time.monotonic() + STEP_TIMEOUT_S
        while True:
            if self.process.poll() is not None:
                raise xw.Failure(f"{name}: the program ended ({self.process.returncode}) "
                                 "while the session went on" + self.program_output())
            written = self.transcript()
            if not expected_transcript.startswith(written):
                self.fail_transcript(name, expected_transcript, written)
            if written == expected_transcript:
                capture = self.display.capture(self.window)
                if (capture.width, capture.height) == self.size:
                    page, faults = xw.page_from_window(capture)
                    if not faults and page.pixels == expected_page.pixels:
                        title = self.display.title(self.window)
                        if title is None or title == expected_title:
                            self.check_whole_redraw(name, capture)
                            return
            if time.monotonic() > deadline:
                break
            time.sleep(POLL_S)
        if capture is None:
            self.fail_transcript(name, expected_transcript, written)
        if title is not None:
            raise xw.Failure(f"{name}: the window's title is {title!r}, not {expected_title!r}")
        self.fail_picture(name, expected_page, capture)

    def check_whole_redraw(self, name, capture):
        """An exposure redraws the whole window; it must show what the partial updates left."""
        self.display.run(["xdotool", "windowunmap", "--sync", str(self.window)])
        self.display.run(["xdotool", "windowmap", "--sync", str(self.window)])
        self.display.focus(self.window)
        deadline = time.monotonic() + STEP_TIMEOUT_S
        while True:
            again = self.display.capture(self.window)
            if again.pixels == capture.pixels:
                return
            if time.monotonic() > deadline:
                break
            time.sleep(POLL_S)
        expected, _ = xw.page_from_window(capture)
        self.fail_picture(name + " (redrawn whole after an exposure)", expected, again)

    def program_output(self):
        out = read_bytes(os.path.join(self.folder, "kavrun2.out")).decode(errors="replace").strip()
        return f"\nits output:\n{out}" if out else ""

    def artifact(self, name, suffix):
        stem = "".join(c if c.isalnum() else "-" for c in name)
        return os.path.join(self.out, f"{stem}-{suffix}")

    def fail_transcript(self, name, expected, written):
        expected_path = self.artifact(name, "expected-transcript.txt")
        written_path = self.artifact(name, "window-transcript.txt")
        with open(expected_path, "wb") as file:
            file.write(expected)
        with open(written_path, "wb") as file:
            file.write(written)
        at = next((i for i, (a, b) in enumerate(zip(expected, written)) if a != b),
                  min(len(expected), len(written)))
        raise xw.Failure(
            f"{name}: the window's transcript differs from the headless one at character {at}: "
            f"expected {expected[at:at + 40]!r}, window {written[at:at + 40]!r}\n"
            f"  expected: {expected_path}\n  window:   {written_path}")

    def fail_picture(self, name, expected_page, capture):
        page, faults = xw.page_from_window(capture)
        count, first = xw.differing(expected_page, page)
        paths = {
            "expected": self.artifact(name, "expected.png"),
            "window": self.artifact(name, "window.png"),
            "diff": self.artifact(name, "diff.png"),
            "window as shown": self.artifact(name, "window-rgb.png"),
        }
        xw.write_indexed_png(paths["expected"], expected_page)
        xw.write_indexed_png(paths["window"], page)
        xw.write_indexed_png(paths["diff"], xw.diff_image(expected_page, page))
        xw.write_rgb_png(paths["window as shown"], capture)
        lines = [f"{name}: after {STEP_TIMEOUT_S} s the window does not show the headless "
                 f"host's page ({capture.width} x {capture.height} window)"]
        if (capture.width, capture.height) != self.size:
            lines.append("  the window is not {} x {} as it was resized to".format(*self.size))
        if first is not None:
            x, y, e, a = first
            lines.append(f"  {count} of {xw.WIDTH * xw.HEIGHT} page pixels differ; the first at "
                         f"({x}, {y}): expected colour {e}, window {a}")
        lines += ["  " + fault for fault in faults]
        lines += [f"  {what}: {path}" for what, path in paths.items()]
        raise xw.Failure("\n".join(lines))


def check_window_icon(display, window):
    """The window carries the program's icon, built in from its 64 px grid in icons/."""
    icon = display.icon(window)
    if icon is None:
        print("note: no xprop, so the window's icon is not checked", flush=True)
        return
    grid = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "icons",
                        "kavrun2-64.txt")
    with open(grid) as file:
        rows = [line.strip() for line in file if line.strip() and not line.startswith("#")]
    expected = [0xFF000000 | xw.EGA_PALETTE[int(digit, 16)] for row in rows for digit in row]
    if not icon:
        raise xw.Failure("the window has no icon of its own")
    width, height, pixels = icon
    if (width, height) != (64, 64) or pixels != expected:
        wrong = sum(a != b for a, b in zip(pixels, expected))
        raise xw.Failure(f"the window's icon is {width} x {height} px with {wrong} pixels unlike "
                         "icons/kavrun2-64.txt")
    print("ok: the window's icon is the program's, as drawn in icons/kavrun2-64.txt", flush=True)


def check_screenshot_notice(display, window):
    """F12's notice takes the title for its few seconds; then the mode's title is back."""
    if display.title(window) is None:
        return
    type_keys(display, window, [Key("F12")])
    deadline = time.monotonic() + STEP_TIMEOUT_S
    notice = STARTING + " \u2014 saved kavrun2-0001.png"
    seen = []
    for wanted in (notice, DRAWING):
        while (title := display.title(window)) != wanted:
            if not seen or seen[-1] != title:
                seen.append(title)
            if time.monotonic() > deadline:
                raise xw.Failure(f"after F12 the window's title was {seen!r}, never {wanted!r}")
            time.sleep(POLL_S)
    print("ok: F12's notice in the title, then the mode's title again", flush=True)


def stops_on_sigterm(binary, work):
    """SIGTERM ends a window's run as closing the window does: status 0, outputs written."""
    folder = os.path.join(work, "sigterm")
    os.makedirs(folder)
    with xw.Display() as display:
        process = subprocess.Popen(
            [binary, "--scale", "1", "--mute", "--screenshot", "shown.png",
             "--timelapse", "lapse.png"], cwd=folder,
            env=display.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, preexec_fn=xw.die_with_parent)
        try:
            display.find_window("KAVRUN2", process, timeout=60)
            process.terminate()
            status = process.wait(timeout=STEP_TIMEOUT_S)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
    shot = os.path.isfile(os.path.join(folder, "shown.png"))
    lapse = os.path.join(folder, "lapse.png")
    animated = False
    if os.path.isfile(lapse):
        with open(lapse, "rb") as png:
            animated = b"acTL" in png.read(200)
    if status != 0 or not shot or not animated:
        raise xw.Failure(f"after SIGTERM the program exited {status}"
                         + ("" if shot else " without its screenshot")
                         + ("" if animated else " without its time-lapse"))
    print("ok: SIGTERM ends the run with status 0, its screenshot and its time-lapse", flush=True)


def fails_on_silent_display(binary):
    """A display that takes the connection and never answers: the clear message, exit 2."""
    listener = socket.socket()
    number = None
    for candidate in range(150, 250):
        try:
            listener.bind(("127.0.0.1", 6000 + candidate))
            number = candidate
            break
        except OSError:
            continue
    if number is None:
        raise xw.Failure("no free X display port for the silent display")
    listener.listen(4)
    env = dict(os.environ, DISPLAY=f"127.0.0.1:{number}")
    for variable in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
        env.pop(variable, None)
    try:
        started = time.monotonic()
        result = subprocess.run([binary, "--mute"], env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=60)
        took = time.monotonic() - started
    finally:
        listener.close()
    message = result.stderr.decode(errors="replace")
    if result.returncode != 2 or "cannot open a window" not in message \
            or "--headless" not in message:
        raise xw.Failure(f"a silent display gave exit {result.returncode}: {message.strip()}")
    print(f"ok: a silent display fails in {took:.1f} s: {message.strip()}", flush=True)


def run(binary, out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    work = tempfile.mkdtemp(prefix="kavrun2-window-")
    headless = Headless(binary, work)
    folder = os.path.join(work, "window")
    os.makedirs(folder)
    try:
        with xw.Display() as display:
            with open(os.path.join(folder, "kavrun2.out"), "wb") as output:
                process = subprocess.Popen(
                    [binary, "--scale", "1", "--mute", "--transcript", "transcript.txt"],
                    cwd=folder, env=display.env, stdin=subprocess.DEVNULL, stdout=output,
                    stderr=subprocess.STDOUT, preexec_fn=xw.die_with_parent)
            try:
                window = display.find_window("KAVRUN2", process, timeout=60)
                display.focus(window)
                session = Session(display, process, window, folder, out)
                typed = []
                if display.title(window) is None:
                    print("note: no xprop, so the window's title is not checked", flush=True)
                check_window_icon(display, window)
                for name, tokens, title in SESSION:
                    type_keys(display, window, tokens)
                    for token in tokens:
                        if isinstance(token, Resize):
                            session.size = (token.width, token.height)
                    typed += tokens
                    _, page, transcript = headless.run(replay_script(typed))
                    session.wait_for(name, page, transcript, title)
                    print(f"ok: {name}", flush=True)

                check_screenshot_notice(display, window)
                type_keys(display, window, QUIT)
                try:
                    status = process.wait(timeout=STEP_TIMEOUT_S)
                except subprocess.TimeoutExpired:
                    raise xw.Failure("the program did not end after the quit question")
                if status != 0:
                    raise xw.Failure(f"the program exited {status} after the quit question"
                                     + session.program_output())
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()

        headless_folder, _, transcript = headless.run(replay_script(typed + QUIT))
        written = session.transcript()
        if written != transcript:
            session.fail_transcript("whole session", transcript, written)
        for name in SAVED_FILES:
            path = os.path.join(folder, name)
            if not os.path.isfile(path):
                raise xw.Failure(f"the window's run did not save {name}")
            with open(path, "rb") as saved, open(os.path.join(headless_folder, name), "rb") as same:
                if saved.read() != same.read():
                    raise xw.Failure(f"{name} saved in the window differs from the headless one")
        print(f"ok: exit status 0 at the quit question; {', '.join(SAVED_FILES)} as headless")
        stops_on_sigterm(binary, work)
        fails_on_silent_display(binary)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--out", default=os.path.join(tempfile.gettempdir(),
                                                      "kavrun2-window-test"))
    args = parser.parse_args()
    missing = xw.missing_tools()
    if missing:
        message = "needs " + ", ".join(missing) + " (Debian: xvfb, xdotool, x11-apps)"
        if os.environ.get("CI") == "true":
            print("FAIL: " + message)
            return 1
        print("SKIP: " + message)
        return SKIP
    # Every program this test starts keeps its disk key under --out, not in the user's home.
    os.environ["XDG_STATE_HOME"] = os.path.join(os.path.abspath(args.out), "xdg-state")
    try:
        run(os.path.abspath(args.binary), os.path.abspath(args.out))
    except xw.Failure as failure:
        print(f"FAIL: {failure}")
        return 1
    print("PASS: the window showed every step as the headless host does")
    return 0


if __name__ == "__main__":
    sys.exit(main())
