#!/usr/bin/python3
"""The measurements of bench/window_measure.sh, which builds x_probe and calls this.

For each program, under one private Xvfb display, one after the other:
- start-up: from just before exec to the first mapped window, its first non-black pixel and its
  settled first screen (median of several starts);
- idle CPU: % of one core over a quiet stretch with no key, for the program and for the X server;
- key to pixel: a pair of keys that change the window back and forth, each press timed from the
  key until a pixel that it changes differs, sent as an XTEST event (what xdotool sends) and by
  running `xdotool key` (its own start-up included); median and worst;
- peak RSS (VmHWM) and thread count at the end.
Then again on a 1920 × 1080 display with each program filling the screen (kavrun2 --fullscreen,
the others' windows sized to the screen): key to pixel by XTEST, and the CPU a burst of keys at
40 a second costs (% of one core, the program and the X server).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "hosts", "window"))
import xwindow as xw  # noqa: E402

FRAME_MS = 1000 / 60
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


FULL_WIDTH, FULL_HEIGHT = 1920, 1080
BURST_RATE = 40


class Program:
    """How to start one program, bring it to the state measured, and a key pair for latency."""

    def __init__(self, name, command, keys, prepare=None, note="", full_command=None):
        self.name = name
        self.command = command
        self.keys = keys
        self.prepare = prepare or (lambda display, window, folder: None)
        self.note = note
        # Started so on the full-screen display; None: the same command.
        self.full_command = full_command


def prepare_kavrun2(display, window, folder):
    """Answers the set-up questions, so that the program idles in drawing mode at (100, 100)."""
    display.focus(window)
    for answer in ("100", "100", "4", "1", "0", "n"):
        display.run(["xdotool", "type", "--delay", "15", answer])
        display.run(["xdotool", "key", "Return"])
    deadline = time.monotonic() + 60
    transcript = os.path.join(folder, "transcript.txt")
    while time.monotonic() < deadline:
        with open(transcript, encoding="utf-8", errors="replace") as file:
            if "(Y/N)? n\n" in file.read():
                return
        time.sleep(0.1)
    raise xw.Failure("kavrun2 did not reach drawing mode")


def prepare_grafx2(display, window, folder):
    display.focus(window)
    display.run(["xdotool", "key", "Escape"])  # closes the credits box of a first start


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as file:
        fields = file.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime of every thread


def wakeups(pid):
    """Context switches of every thread of the process: each sleep that ended counts one."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as file:
                for line in file:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except FileNotFoundError:
            pass
    return total


def status_fields(pid):
    out = {}
    with open(f"/proc/{pid}/status") as file:
        for line in file:
            key, _, value = line.partition(":")
            out[key] = value.strip()
    return out


def changing_pixel(display, window, keys):
    """A pixel of the window that each of the two keys changes, or None."""
    display.focus(window)
    before = display.capture(window)
    display.run(["xdotool", "key", keys[0]])
    time.sleep(0.7)
    middle = display.capture(window)
    display.run(["xdotool", "key", keys[1]])
    time.sleep(0.7)
    after = display.capture(window)
    if not (before.width == middle.width == after.width):
        return None
    candidates = [i for i, (a, b, c) in enumerate(zip(before.pixels, middle.pixels, after.pixels))
                  if a != b and b != c]
    if not candidates:
        return None
    # The one nearest the middle of the window: away from toolbars that may flicker on their own.
    cx, cy = before.width / 2, before.height / 2
    width = before.width
    best = min(candidates, key=lambda i: (i % width - cx) ** 2 + (i // width - cy) ** 2)
    return best % width, best // width


def latencies(probe, display, window, pixel, keys, presses, how):
    out = display.run([probe, "latency", str(window), str(pixel[0]), str(pixel[1]), keys[0],
                       keys[1], str(presses), how], timeout=presses * 5 + 30)
    values = out.decode().split()
    timed = [float(v) for v in values if v != "timeout"]
    return timed, len(values) - len(timed)


def stop(pid, probe_process):
    """Ends the program (the probe then ends too): asked first, then killed."""
    for signal in (15, 9):
        try:
            os.kill(pid, signal)
        except ProcessLookupError:
            pass
        try:
            probe_process.wait(timeout=10)
            return
        except subprocess.TimeoutExpired:
            pass


def start(program, command, probe, display):
    """Starts a program under the probe: (the probe's process, its facts, a fresh folder)."""
    folder = tempfile.mkdtemp(prefix=f"measure-{program.name}-")
    env = dict(display.env)
    env["HOME"] = folder  # a first start, with no settings from an earlier one
    process = subprocess.Popen([probe, "startup", "--", *command], cwd=folder,
                               env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True,
                               preexec_fn=xw.die_with_parent)
    info = {}
    for line in process.stdout:
        if line.strip() == "ready":
            break
        key, _, value = line.partition(" ")
        info[key] = value.strip()
    if "pid" not in info or float(info.get("frame_ms", -1)) < 0:
        process.kill()
        raise xw.Failure(f"{program.name} showed no window")
    return process, info, folder


def measure_full_screen(program, probe, display, xvfb_pid, args):
    """Key to pixel and the cost of a burst of keys with the program filling the screen."""
    row = {"name": program.name}
    process, info, folder = start(program, program.full_command or program.command, probe,
                                  display)
    pid, window = int(info["pid"]), int(info["window"])
    try:
        time.sleep(1)
        shown = display.capture(window)
        # Without a window manager a request for full screen may go unheard: the window is then
        # sized to the display as a window manager would.
        if (shown.width, shown.height) != (FULL_WIDTH, FULL_HEIGHT):
            display.run(["xdotool", "windowmove", str(window), "0", "0"])
            display.run(["xdotool", "windowsize", str(window), str(FULL_WIDTH), str(FULL_HEIGHT)])
            time.sleep(1)
        program.prepare(display, window, folder)
        time.sleep(2)
        capture = display.capture(window)
        row["size"] = f"{capture.width}x{capture.height}"
        pixel = changing_pixel(display, window, program.keys) if program.keys else None
        if pixel is not None:
            timed, lost = latencies(probe, display, window, pixel, program.keys, args.presses,
                                    "xtest")
            row["xtest"] = (statistics.median(timed) if timed else None,
                            max(timed) if timed else None, len(timed), lost)
        display.focus(window)
        count = int(BURST_RATE * args.burst_seconds)
        ticks, x_ticks = cpu_ticks(pid), cpu_ticks(xvfb_pid)
        t0 = time.monotonic()
        display.run([probe, "burst", program.keys[0], program.keys[1], str(BURST_RATE),
                     str(count)], timeout=args.burst_seconds * 3 + 30)
        time.sleep(0.5)  # the last keys drawn
        elapsed = time.monotonic() - t0
        row["burst_cpu"] = 100 * (cpu_ticks(pid) - ticks) / CLOCK_TICKS / elapsed
        row["burst_x_cpu"] = 100 * (cpu_ticks(xvfb_pid) - x_ticks) / CLOCK_TICKS / elapsed
    finally:
        stop(pid, process)
        shutil.rmtree(folder, ignore_errors=True)
    return row


def full_screen_table(rows, args):
    lines = [
        f"| program at {FULL_WIDTH}x{FULL_HEIGHT} | window | key to pixel ms, XTEST: median / "
        f"worst | CPU % at {BURST_RATE} keys/s (X server %) |",
        "|---|---|---|---|",
    ]
    for r in rows:
        if "xtest" in r:
            median, worst, n, lost = r["xtest"]
            latency = "-" if median is None else f"{median:.1f} / {worst:.1f}"
            if lost:
                latency += f" ({lost} of {n + lost} unchanged)"
        else:
            latency = "n/a"
        lines.append(f"| {r['name']} | {r['size']} | {latency} | {r['burst_cpu']:.2f} "
                     f"({r['burst_x_cpu']:.2f}) |")
    lines.append("")
    lines.append(f"- bursts of {BURST_RATE} keys a second for {args.burst_seconds:g} s, the "
                 "same key pair as the latency; a window that does not fill the display is "
                 "sized to it (no window manager)")
    return "\n".join(lines)


def measure(program, probe, display, xvfb_pid, args):
    row = {"name": program.name, "note": program.note}
    starts = []
    for attempt in range(args.starts):
        process, info, folder = start(program, program.command, probe, display)
        starts.append(info)
        pid = int(info["pid"])
        window = int(info["window"])
        if attempt + 1 < args.starts:
            stop(pid, process)
            shutil.rmtree(folder, ignore_errors=True)
            time.sleep(0.5)

    for key in ("mapped_ms", "frame_ms", "settled_ms"):
        row[key] = statistics.median(float(s[key]) for s in starts)
    try:
        program.prepare(display, window, folder)
        time.sleep(2)  # whatever the answers set going has ended
        ticks, x_ticks, woken = cpu_ticks(pid), cpu_ticks(xvfb_pid), wakeups(pid)
        t0 = time.monotonic()
        time.sleep(args.idle_seconds)
        elapsed = time.monotonic() - t0
        row["idle_cpu"] = 100 * (cpu_ticks(pid) - ticks) / CLOCK_TICKS / elapsed
        row["idle_wakeups"] = (wakeups(pid) - woken) / elapsed
        row["x_cpu"] = 100 * (cpu_ticks(xvfb_pid) - x_ticks) / CLOCK_TICKS / elapsed

        pixel = changing_pixel(display, window, program.keys) if program.keys else None
        if pixel is None:
            row["note"] += "; its keys changed no pixel both ways, so no latency"
        else:
            row["pixel"] = pixel
            for how in ("xtest", "xdotool"):
                timed, lost = latencies(probe, display, window, pixel, program.keys,
                                        args.presses, how)
                row[how] = (statistics.median(timed) if timed else None,
                            max(timed) if timed else None, len(timed), lost)
        status = status_fields(pid)
        row["rss_mib"] = int(status["VmHWM"].split()[0]) / 1024
        row["threads"] = int(status["Threads"])
    finally:
        stop(pid, process)
        shutil.rmtree(folder, ignore_errors=True)
    return row


def table(rows, args):
    def ms(v):
        return "-" if v is None else f"{v:.1f}"

    lines = [
        "| program | window mapped ms | first frame ms | settled ms | idle CPU % (X server %) "
        "| idle wakeups/s | key to pixel ms, XTEST: median / worst | xdotool key: median / worst "
        "| peak RSS MiB | threads |",
        "|---|---|---|---|---|---|---|---|---|---|",
    ]
    for r in rows:
        cells = [r["name"], ms(r["mapped_ms"]), ms(r["frame_ms"]), ms(r["settled_ms"]),
                 f"{r['idle_cpu']:.2f} ({r['x_cpu']:.2f})", f"{r['idle_wakeups']:.1f}"]
        for how in ("xtest", "xdotool"):
            if how in r:
                median, worst, n, lost = r[how]
                text = f"{ms(median)} / {ms(worst)}"
                if lost:
                    text += f" ({lost} of {n + lost} unchanged)"
                cells.append(text)
            else:
                cells.append("n/a")
        cells += [f"{r['rss_mib']:.1f}", str(r["threads"])]
        lines.append("| " + " | ".join(cells) + " |")
    notes = [f"- {r['name']}: {r['note']}" for r in rows if r["note"]]
    notes.append(f"- one display frame at 60 Hz is {FRAME_MS:.1f} ms; idle over "
                 f"{args.idle_seconds:g} s; {args.presses} presses; start-up is the median of "
                 f"{args.starts} starts, from just before exec")
    return "\n".join(lines + [""] + notes)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--kavrun2", required=True)
    parser.add_argument("--idle-seconds", type=float, default=10)
    parser.add_argument("--presses", type=int, default=20)
    parser.add_argument("--starts", type=int, default=3)
    parser.add_argument("--burst-seconds", type=float, default=10)
    args = parser.parse_args()

    programs = [Program(
        "kavrun2", [os.path.abspath(args.kavrun2), "--scale", "1", "--mute", "--transcript",
                    "transcript.txt"],
        ("6", "4"), prepare_kavrun2,
        "idle in drawing mode; keys 6 and 4 step the cursor right and left; first frame is the "
        "title's first credit line, settled is the title done and the first question shown",
        full_command=[os.path.abspath(args.kavrun2), "--fullscreen", "--mute", "--transcript",
                      "transcript.txt"])]
    if shutil.which("mtpaint"):
        programs.append(Program(
            "mtpaint", ["mtpaint"], ("minus", "equal"),
            note="idle on its new image; keys - and = zoom out to 50 % and back in"))
    if shutil.which("grafx2"):
        programs.append(Program(
            "grafx2", ["grafx2"], ("F10", "F10"), prepare_grafx2,
            "idle after its credits box is closed; F10 hides and shows its menu bar; settled "
            "is the credits box shown"))

    rows = []
    with xw.Display(extra_args=("-br",)) as display:
        for program in programs:
            print(f"measuring {program.name} ...", file=sys.stderr, flush=True)
            rows.append(measure(program, args.probe, display, display.process.pid, args))
    print(table(rows, args))
    full_rows = []
    with xw.Display(FULL_WIDTH, FULL_HEIGHT, extra_args=("-br",)) as display:
        for program in programs:
            print(f"measuring {program.name} at {FULL_WIDTH}x{FULL_HEIGHT} ...", file=sys.stderr,
                  flush=True)
            full_rows.append(measure_full_screen(program, args.probe, display,
                                                 display.process.pid, args))
    print()
    print(full_screen_table(full_rows, args))
    missing = [name for name in ("mtpaint", "grafx2") if not shutil.which(name)]
    if missing:
        print(f"- not measured, not installed: {', '.join(missing)}")


if __name__ == "__main__":
    try:
        main()
    except xw.Failure as failure:
        print(f"window_measure: {failure}", file=sys.stderr)
        sys.exit(1)
