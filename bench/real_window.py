#!/usr/bin/env python3
"""The application's Release binary in a real window on a private X server (Xvfb), as a user
starts it. Three measurements:

  idle   What the window costs at rest. The program is started, its first presented frame awaited
         (for the piano roll the first lane's name is clicked and the slide-in left to finish),
         then its CPU time - user + system of all its threads, from /proc/<pid>/stat - is read
         over 10 s with no input. Cases: the built-in demo, the 11-track MIDI song of the scroll
         measurement and a score of 16 tracks × 2 000 notes, each in the overview and in the
         piano roll. The measurement starts once the render of what the first Space needs (begun
         in the background when the song is loaded) is over; the wait for it is quoted. The
         settled frame of each case is saved as a PNG (--frames) so what was measured can be
         looked at.
  start  Exec → first present: the wall time from just before the program is started to its
         first present, as the program marks it itself (VISTRAL_TIMING's "primer-present" line,
         written just before the present call). Ten starts each of the application on the demo,
         of the application with the SoundFont bank (MELVO_SF2, TimGM6mb) and of window_floor - a
         minimal SDL program that shows one window of the same size and writes the same mark -
         taken in turn, so drift of a busy machine touches all alike.

  scroll Wheel-scrolling the piano roll of an 11-track MIDI song (written by this script: 11
         tracks of 400 notes, format 1): the song is opened as the score (MELVO_SCORE_JSON), its
         first lane clicked, and once the slide-in is over the wheel turned over the roll - 120
         steps, up then down in runs of 10, 25 ms apart (xdotool) - while the program reports
         every two frames (VISTRAL_PERF=2: one "[vistral-perf] n=2" line per pair of frames, whose
         "total" mean and p95 are the two frames' mean and the larger one, so both frames' work,
         from the view to the present, is known). The present mode is immediate, so a present
         is the copy to the window, not also the wait for the next blank that paces frames under
         the default mode (--vsync keeps the default: the figures then include that wait).
         Quoted: frames, p50, p95 and max of that
         work in ms, per run and over all runs; the window after the scroll is saved as a PNG
         (--frames).

  play   Pressing Space on a real song: keep_on_rolling.mid from Debian's openttd-openmsx (11 tracks,
         195 s; the package is installed when missing), opened as the score (MELVO_SCORE_JSON), with
         oscillators and with the TimGM6mb bank (MELVO_SF2). The program runs on two cores (--cores,
         default the last two) with SDL's disk audio driver, which writes what the device plays
         into a file (SDL_AUDIODRIVER=disk, SDL_DISKAUDIOFILE). Each run is two sessions:
           opened, 5 s (10 s with the bank)   Space  "first press"; stopped 1 s after the sound
           Alt+] (the active track's volume), 5 s later   Space  "after an edit"; stopped
           2 s later   Space  "nothing changed"; stopped
         and a new start with Space as soon as the first frame is drawn ("at once"). Quoted per
         press, medians over the runs:
           first sound  wall time from sending Space to the first non-zero byte the driver wrote
                        after it (the file polled every 2 ms)
           busy         the longest time the program's UI thread could not take an event, from
                        Space to 1 s after the sound: a stretch in which it ran or waited for a core
                        without sleeping, from the scheduler's record of the program's cores
                        (perf sched, clock CLOCK_MONOTONIC; left out when perf cannot record)
           key wait     the longest wait of a probe key from xdotool to the UI thread over the same
                        stretch: Shift is sent every 25 ms and the program writes the instant it
                        handles each key (VISTRAL_DEBUG_KEY). It includes the X server, which runs
                        on the other cores with whatever else they run. The watchdog's "update
                        bloqueó el hilo de UI" lines (from 50 ms: VISTRAL_UI_SLOW_MS) give the
                        longest update of the session.
           RSS          from /proc/<pid>/status: before the first press, 1 s after its sound, and 1 s
                        after the sound of the third press.
         The bench itself, Xvfb and xdotool run on the other cores.

  export Pressing "wav" (Ctrl+R) while the window renders the song: keep_on_rolling.mid through the
         TimGM6mb bank, the press sent with Space right after the first lane is clicked (while
         "preparando la canción…" shows), and a 30-minute song of four pad tracks through the bank
         (written by this script), the press as soon as the render ahead of Space has begun (the
         program says so on standard error: MELVO_DEBUG_MEZCLA), and the same song's export alone:
         pressed once the program is at rest (that render over). The program runs on two cores (--cores) as for play. Quoted per run: the
         export's wall time from the press to the program's "wav →" line, the longest update the
         watchdog reported (VISTRAL_UI_SLOW_MS=50) and the longest wait of a probe key (Shift every
         25 ms) from the press to the export's end; and the longest time the render the press
         stopped (the render ahead) went on after it, from the program's own lines.

  quits  Quitting while the program renders, counted in the ThreadSanitizer build (--build
         build/tsan, made by scripts/build --tsan): keep_on_rolling.mid through the bank, --runs
         starts (20) of each of: Escape 0.05-2.5 s after Space (during the render the press waits
         for, or the render ahead of Space), the window's close 0.05-3 s after "wav" (during the
         export), and one start of --seconds (150) of Space and edits in the piano roll ended by
         the window's close. Pauses are drawn at random from --seed. Quoted per case: the quits
         whose standard error has a ThreadSanitizer report (run with scripts/tsan.supp, which
         leaves libgomp out), the reports in all, the exit codes other than 0 and the longest
         time from the quit's key to the program's end.

Each program runs pinned to one core (--core, default the last one; play: --cores), with SDL's
dummy audio driver (an output device that opens and pulls samples in real time, like a sound card;
play: the disk driver), private HOME, XDG folders and projects folder, and nothing on standard
input.

  python3 bench/real_window.py idle  [--build build/release] [--runs 3] [--seconds 10]
  python3 bench/real_window.py start [--build build/release] [--runs 10]
  python3 bench/real_window.py scroll [--build build/release] [--runs 3]
  python3 bench/real_window.py play  [--build build/release] [--runs 3] [--cores 6,7]
  python3 bench/real_window.py export [--build build/release] [--runs 3] [--cores 6,7]
  python3 bench/real_window.py quits --build build/tsan [--runs 20] [--seconds 150] [--cores 6,7]

Needs `scripts/build --bench` (the application and bench/window_floor, bench/write_big_score; quits:
the application alone) and Xvfb and xdotool (installed by scripts/deps for the window tests).
"""

import argparse
import ctypes
import ctypes.util
import os
import random
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

TITLE_PART = "piano roll"  # a regular expression for xdotool
# The first lane's name in the overview, which opens its piano roll: the large score has sections,
# whose ribbon pushes the lanes down.
FIRST_LANE = {"demo": (112, 96), "11tracks": (112, 96), "16x2000": (112, 120)}
MARK = "[vistral-timing] primer-present epoch_ms="
BANK = "/usr/share/sounds/sf2/TimGM6mb.sf2"


# ---- the X server ----------------------------------------------------------------------------

class Xvfb:
    def __init__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
            pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(w)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        if not number.strip():
            self.close()
            raise SystemExit("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def xdotool(display, *args):
    out = subprocess.run(["xdotool", *args], env={"DISPLAY": display, "PATH": os.environ.get("PATH", "")},
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
    return out.stdout.strip() if out.returncode == 0 else None


def find_window(display, name, limit=30.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        ids = xdotool(display, "search", "--name", name)
        if ids:
            return ids.split()[0]
        time.sleep(0.05)
    return None


def focused_window(p, server):
    """The program's window once its first frame is presented, with the keyboard focus."""
    if not p.wait_first_present():
        raise SystemExit("no first frame:\n" + "\n".join(p.lines))
    window = find_window(server.display, TITLE_PART)
    if window is None:
        raise SystemExit("the window was not found")
    xdotool(server.display, "windowfocus", "--sync", window)
    return window


# ---- frames as PNG ---------------------------------------------------------------------------

def capture_png(display, window, path):
    """The window's pixels as the X server holds them (xwd), written as a PNG."""
    raw = subprocess.run(["xwd", "-id", window, "-silent"], env={"DISPLAY": display},
                         capture_output=True, timeout=30).stdout
    if len(raw) < 100:
        return False
    (header_size, _version, _format, _depth, width, height, _xoff, byte_order, _unit, _bit_order, _pad, bpp,
     bytes_per_line, _class, red_mask, green_mask, blue_mask, _bits, _entries, ncolors) = struct.unpack(">20I", raw[:80])
    if bpp != 32:
        return False
    pixels = raw[header_size + ncolors * 12:]
    rows = []
    shift = {m: (m & -m).bit_length() - 1 for m in (red_mask, green_mask, blue_mask)}
    fmt = "<I" if byte_order == 0 else ">I"
    for y in range(height):
        line = pixels[y * bytes_per_line:y * bytes_per_line + width * 4]
        row = bytearray(b"\x00")
        for (v,) in struct.iter_unpack(fmt, line):
            row += bytes(((v & red_mask) >> shift[red_mask], (v & green_mask) >> shift[green_mask],
                          (v & blue_mask) >> shift[blue_mask]))
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)
    return True


# ---- one run of a program --------------------------------------------------------------------

class Program:
    """A program started on the display with a private environment; its standard error is read
    as it comes and the first-present mark taken from it."""

    def __init__(self, argv, display, home, core, extra_env=None):
        os.makedirs(os.path.join(home, "runtime"), mode=0o700, exist_ok=True)
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": display,
            "HOME": os.path.join(home, "home"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
            "MELVO_PROJ_DIR": os.path.join(home, "proyectos"),
            "SDL_VIDEODRIVER": "x11",
            "SDL_AUDIODRIVER": "dummy",
            "VISTRAL_TIMING": "1",
        }
        env.update(extra_env or {})
        self.lines = []
        self.arrived = []  # time.monotonic() as each line of `lines` was read
        self.mark = threading.Event()
        self.present_ms = None

        def pin():
            if core is not None:
                os.sched_setaffinity(0, core if isinstance(core, set) else {core})

        self.started_ms = time.time() * 1000.0
        self.proc = subprocess.Popen(argv, env=env, cwd=home, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, preexec_fn=pin, start_new_session=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.proc.stderr:
            line = raw.decode(errors="replace").rstrip("\n")
            self.arrived.append(time.monotonic())
            self.lines.append(line)
            if line.startswith(MARK) and self.present_ms is None:
                self.present_ms = int(line[len(MARK):])
                self.mark.set()

    def wait_first_present(self, limit=60.0):
        return self.mark.wait(limit)

    def rss_mib(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
        return float("nan")

    def cpu_seconds(self):
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        # utime and stime, fields 14 and 15 of the line (11 and 12 after the name).
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.reader.join(5)


# ---- the song of the scroll measurement -----------------------------------------------------

def vlq(n):
    """A MIDI variable-length quantity."""
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def chunk(kind, data):
    return kind + struct.pack(">I", len(data)) + data


def write_song_midi(path, tracks=11, notes=400, ppq=480):
    """A format-1 Standard MIDI File: a conductor track (120 bpm), then `tracks` tracks of `notes`
    notes, each on its own channel, in its own register and rhythm."""
    # A conductor track with the tempo, then the note tracks.
    conductor = vlq(0) + b"\xff\x51\x03" + (500000).to_bytes(3, "big") + vlq(0) + b"\xff\x2f\x00"
    body = [chunk(b"MThd", struct.pack(">HHH", 1, tracks + 1, ppq)), chunk(b"MTrk", conductor)]
    for t in range(tracks):
        events = bytearray()
        channel = t if t < 9 else t + 1  # channel 10 (index 9) is the drums
        step = ppq // (1 + t % 4)  # quarters, eighths, triplets, sixteenths
        length = max(step * 3 // 4, 1)
        for k in range(notes):
            pitch = 36 + (t * 5 + (k * 7) % 24) % 60
            gap = 0 if k == 0 else step - length
            events += vlq(gap) + bytes((0x90 | channel, pitch, 70 + (k * 13) % 50))
            events += vlq(length) + bytes((0x80 | channel, pitch, 0))
        events += vlq(0) + b"\xff\x2f\x00"
        body.append(chunk(b"MTrk", bytes(events)))
    with open(path, "wb") as f:
        f.write(b"".join(body))


# The smallest report interval the program takes is 2 frames; its "total mean/p95" of two frames
# is their mean and the larger of them, which gives both.
PERF = "[vistral-perf] n=2 "


def frame_totals_ms(lines):
    """The "total" of every frame the report lines cover (µs in the report), in ms."""
    out = []
    for line in lines:
        if not line.startswith(PERF):
            continue
        at = line.find("| total ")
        if at < 0:
            continue
        mean, larger = (float(v) for v in line[at + 8:].split(" ", 1)[0].split("/"))
        out += [larger / 1000.0, max(2.0 * mean - larger, 0.0) / 1000.0]
    return out


PHASES = ("view", "mount", "layout", "paint", "raster", "gpu", "present")


def phase_means_ms(lines):
    """The mean of each phase of the frames the report lines cover, in ms."""
    sums = {k: 0.0 for k in PHASES}
    count = 0
    for line in lines:
        if not line.startswith(PERF):
            continue
        words = line.split()
        for k in PHASES:
            if k in words:
                sums[k] += float(words[words.index(k) + 1].split("/")[0]) / 1000.0
        count += 1
    return {k: v / count for k, v in sums.items()} if count else {}


def percentile(sorted_values, q):
    """The value at index min(floor(q × n), n − 1), as the program's own report takes its p95."""
    return sorted_values[min(int(q * len(sorted_values)), len(sorted_values) - 1)]


# ---- the measurements -----------------------------------------------------------------------

def paths(build):
    # Absolute: each program starts in a folder of its own.
    build = os.path.abspath(build)
    app = os.path.join(build, "melvo", "melvo-app-vistral", "melvo")
    floor = os.path.join(build, "bench", "window_floor")
    writer = os.path.join(build, "bench", "write_big_score")
    for p in (app, floor, writer):
        if not os.access(p, os.X_OK):
            raise SystemExit(f"{p} is missing: run scripts/build --bench first")
    return app, floor, writer


def load_line():
    with open("/proc/loadavg") as f:
        load = f.read().split()[:3]
    return f"load average {' '.join(load)} on {os.cpu_count()} cores"


def wait_for_rest(p, limit=180.0):
    """Waits until the program uses under 5 % of a core over half a second; returns the wait in s."""
    t0 = time.monotonic()
    while time.monotonic() - t0 < limit:
        c0, w0 = p.cpu_seconds(), time.monotonic()
        time.sleep(0.5)
        if (p.cpu_seconds() - c0) / (time.monotonic() - w0) < 0.05:
            break
    return time.monotonic() - t0


def measure_idle(args):
    app, _floor, writer = paths(args.build)
    server = Xvfb()
    work = tempfile.mkdtemp(prefix="melvo-idle-bench-")
    try:
        big = os.path.join(work, "grande.json")
        subprocess.run([writer, big], check=True)
        song = os.path.join(work, "once_pistas.mid")
        write_song_midi(song)
        cases = [("demo", {}, False), ("demo", {}, True),
                 ("11tracks", {"MELVO_SCORE_JSON": song}, False), ("11tracks", {"MELVO_SCORE_JSON": song}, True),
                 ("16x2000", {"MELVO_SCORE_JSON": big}, False), ("16x2000", {"MELVO_SCORE_JSON": big}, True)]
        print(f"# idle CPU over {args.seconds:g} s, core {args.core}, {load_line()}")
        print(f"{'score':<8} {'view':<10} {'runs (% of a core)':<32} median")
        for name, env, roll in cases:
            shares = []
            renders = []
            for run in range(args.runs):
                home = os.path.join(work, f"{name}-{'roll' if roll else 'overview'}-{run}")
                p = Program([app], server.display, home, args.core, env)
                try:
                    if not p.wait_first_present():
                        raise SystemExit(f"no first frame for {name}:\n" + "\n".join(p.lines))
                    window = find_window(server.display, TITLE_PART)
                    if window is None:
                        raise SystemExit("the window was not found")
                    xdotool(server.display, "windowfocus", "--sync", window)
                    if roll:
                        # The overview's slide-in first: a press during it misses the moving lane
                        # and the case would measure the overview again.
                        time.sleep(args.settle)
                        x, y = FIRST_LANE[name]
                        xdotool(server.display, "mousemove", "--window", window, "--sync", str(x), str(y))
                        xdotool(server.display, "mousedown", "1")
                        time.sleep(0.07)
                        xdotool(server.display, "mouseup", "1")
                    # Past the start-up work, the slide-in of a new centre view and the settling of
                    # the pointer's hover.
                    time.sleep(args.settle)
                    # The render of what the first press of Space needs runs in the background once
                    # the song is loaded; rest begins when it is done.
                    renders.append(wait_for_rest(p))
                    if args.frames and run == 0:
                        os.makedirs(args.frames, exist_ok=True)
                        capture_png(server.display, window,
                                    os.path.join(args.frames, f"idle-{name}-{'roll' if roll else 'overview'}.png"))
                    t0 = time.monotonic()
                    c0 = p.cpu_seconds()
                    time.sleep(args.seconds)
                    c1 = p.cpu_seconds()
                    t1 = time.monotonic()
                    shares.append((c1 - c0) / (t1 - t0) * 100.0)
                finally:
                    p.stop()
            runs = " ".join(f"{s:.2f}" for s in shares)
            print(f"{name:<8} {'piano roll' if roll else 'overview':<10} {runs:<32} {statistics.median(shares):.2f} %"
                  f"   (waited {statistics.median(renders):.1f} s for the start-up render)", flush=True)
    finally:
        server.close()
        shutil.rmtree(work, ignore_errors=True)


def measure_start(args):
    app, floor, _writer = paths(args.build)
    server = Xvfb()
    work = tempfile.mkdtemp(prefix="melvo-start-bench-")
    try:
        programs = [("melvo", [app], {})]
        if os.path.exists(BANK):
            programs.append(("melvo + sf2", [app], {"MELVO_SF2": BANK}))
        programs.append(("window_floor", [floor], {}))
        times = {name: [] for name, _argv, _env in programs}
        # One start of each first, not counted: the page cache and the X server's first client.
        for run in range(args.runs + 1):
            for name, argv, env in programs:
                home = os.path.join(work, f"{name.replace(' ', '')}-{run}")
                p = Program(argv, server.display, home, args.core, env)
                try:
                    if not p.wait_first_present():
                        raise SystemExit(f"no first present from {name}:\n" + "\n".join(p.lines))
                    if run > 0:
                        times[name].append(p.present_ms - p.started_ms)
                finally:
                    p.stop()
                time.sleep(0.2)
        print(f"# exec → first present, {args.runs} starts each, core {args.core}, {load_line()}")
        for name, ms in times.items():
            ms.sort()
            print(f"{name:<13} median {statistics.median(ms):7.1f} ms  min {ms[0]:7.1f}  max {ms[-1]:7.1f}  "
                  f"all: {' '.join(f'{m:.0f}' for m in ms)}")
    finally:
        server.close()
        shutil.rmtree(work, ignore_errors=True)


def measure_scroll(args):
    app, _floor, _writer = paths(args.build)
    server = Xvfb()
    work = tempfile.mkdtemp(prefix="melvo-scroll-bench-")
    try:
        song = os.path.join(work, "once_pistas.mid")
        write_song_midi(song)
        print(f"# wheel scroll over the piano roll of an 11-track MIDI song, 120 steps 25 ms apart, "
              f"{'default present mode' if args.vsync else 'present mode immediate'}, core {args.core}, {load_line()}")
        print("# frame work (VISTRAL_PERF total, view → present) in ms")
        every = []
        for run in range(args.runs):
            home = os.path.join(work, f"scroll-{run}")
            env = {"MELVO_SCORE_JSON": song, "VISTRAL_PERF": "2"}
            if not args.vsync:
                env["VISTRAL_PRESENT_MODE"] = "immediate"
            p = Program([app], server.display, home, args.core, env)
            try:
                window = focused_window(p, server)
                # The overview's slide-in first: a press during it may miss the moving lane.
                time.sleep(args.settle)
                x, y = FIRST_LANE["demo"]
                xdotool(server.display, "mousemove", "--window", window, "--sync", str(x), str(y))
                xdotool(server.display, "mousedown", "1")
                time.sleep(0.07)
                xdotool(server.display, "mouseup", "1")
                time.sleep(args.settle)
                # Over the roll, away from the side panels.
                xdotool(server.display, "mousemove", "--window", window, "--sync", "620", "380")
                time.sleep(0.5)
                start = len(p.lines)
                for k in range(12):
                    button = "4" if k % 2 == 0 else "5"
                    xdotool(server.display, "click", "--repeat", "10", "--delay", "25", button)
                time.sleep(1.0)
                totals = frame_totals_ms(p.lines[start:])
                phases = phase_means_ms(p.lines[start:])
                if args.frames and run == 0:
                    os.makedirs(args.frames, exist_ok=True)
                    capture_png(server.display, window, os.path.join(args.frames, "scroll-roll.png"))
            finally:
                p.stop()
            if not totals:
                raise SystemExit("no frame was reported while scrolling:\n" + "\n".join(p.lines[-20:]))
            totals.sort()
            every += totals
            print(f"run {run}: {len(totals)} frames  p50 {percentile(totals, 0.5):6.1f}  "
                  f"p95 {percentile(totals, 0.95):6.1f}  max {totals[-1]:6.1f}   mean by phase: "
                  + " ".join(f"{k} {v:.1f}" for k, v in phases.items()), flush=True)
        every.sort()
        over = sum(1 for t in every if t > 33.0)
        print(f"all:   {len(every)} frames  p50 {percentile(every, 0.5):6.1f}  p95 {percentile(every, 0.95):6.1f}  "
              f"max {every[-1]:6.1f}  frames over 33 ms: {over}")
    finally:
        server.close()
        shutil.rmtree(work, ignore_errors=True)


# ---- pressing Space on a real song -------------------------------------------------------------

SONG = "/usr/share/games/openttd/baseset/openmsx/keep_on_rolling.mid"
KEY_MARK = "vistral-key: t="
STALL_MARK = "update bloqueó el hilo de UI "
PROBE_EVERY = 0.025


def ensure_song():
    if os.path.exists(SONG):
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends", "openttd-openmsx"],
                   env=env, check=True, stdout=subprocess.DEVNULL)
    if not os.path.exists(SONG):
        raise SystemExit(f"{SONG} is missing after installing openttd-openmsx")


class Probe:
    """Shift sent every 25 ms while it runs; every other key goes through `send`, never between a
    probe's press and release. The instants the probes were sent (epoch ms) are kept in order."""

    def __init__(self, display):
        self.display = display
        self.lock = threading.Lock()
        self.sent = []
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while self.running:
            with self.lock:
                t = time.time() * 1000.0
                if xdotool(self.display, "key", "shift") is not None:
                    self.sent.append(t)
            time.sleep(PROBE_EVERY)

    def send(self, *keys):
        with self.lock:
            t = time.time() * 1000.0
            xdotool(self.display, "key", *keys)
            return t

    def stop(self):
        self.running = False
        self.thread.join(5)


def handled_probes(lines):
    """The instants (epoch ms) the program handled each probe's press, in order."""
    out = []
    for line in lines:
        at = line.find(KEY_MARK)
        if at < 0 or "state=Pressed" not in line or "Shift" not in line:
            continue
        out.append(float(line[at + len(KEY_MARK):].split(" ", 1)[0]))
    return out


def longest_wait(sent, handled, t0, t1):
    """The longest time a probe sent within [t0, t1] waited to be handled, in ms."""
    n = min(len(sent), len(handled))
    waits = [handled[k] - sent[k] for k in range(n) if t0 <= sent[k] <= t1]
    return max(waits) if waits else float("nan")


class Sched:
    """The scheduler's switches on the program's cores while it lives (perf sched record), to tell
    how long the UI thread went without sleeping; nothing when perf is missing or not allowed."""

    def __init__(self, cores, path):
        self.path = path
        self.proc = None
        if shutil.which("perf") is None:
            return
        cpus = ",".join(str(c) for c in sorted(cores))
        self.proc = subprocess.Popen(["perf", "sched", "record", "-k", "CLOCK_MONOTONIC", "-C", cpus, "-o", path],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        if self.proc.poll() is not None:
            self.proc = None

    def busy_stretches(self, tid):
        """(start, end) in CLOCK_MONOTONIC seconds of every stretch in which thread `tid` ran or
        waited for a core without sleeping."""
        if self.proc is None:
            return None
        self.proc.send_signal(signal.SIGINT)
        self.proc.wait(30)
        out = subprocess.run(["perf", "sched", "timehist", "-i", self.path], capture_output=True, text=True).stdout
        stretches = []
        for line in out.splitlines():
            words = line.split()
            if len(words) < 6 or not words[2].startswith("melvo[") or f"[{tid}" not in words[2]:
                continue
            if words[2] not in (f"melvo[{tid}]", f"melvo[{tid}/{tid}]"):
                continue
            try:
                end, wait, delay, run = float(words[0]), float(words[3]), float(words[4]), float(words[5])
            except ValueError:
                continue
            start = end - (delay + run) / 1000.0
            # Preempted, not asleep: the stretch goes on.
            if stretches and wait < 0.05:
                stretches[-1] = (stretches[-1][0], end)
            else:
                stretches.append((start, end))
        return stretches


def longest_busy(stretches, t0, t1):
    """The longest stretch (ms) that overlaps [t0, t1] (CLOCK_MONOTONIC seconds)."""
    if stretches is None:
        return float("nan")
    spans = [(e - b) * 1000.0 for b, e in stretches if e >= t0 and b <= t1]
    return max(spans) if spans else 0.0


def longest_update(lines):
    worst = 0.0
    for line in lines:
        at = line.find(STALL_MARK)
        if at >= 0:
            worst = max(worst, float(line[at + len(STALL_MARK):].split(" ", 1)[0]))
    return worst


def first_sound(path, start, t0, limit=60.0):
    """Wall ms from t0 (epoch ms) to the first non-zero byte the driver writes past `start`."""
    deadline = time.monotonic() + limit
    with open(path, "rb") as f:
        pos = start
        while time.monotonic() < deadline:
            f.seek(pos)
            chunk = f.read()
            if chunk:
                if chunk.strip(b"\x00"):
                    return time.time() * 1000.0 - t0
                pos += len(chunk)
            time.sleep(0.002)
    return float("nan")


def file_size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def play_session(args, app, server, home, env, presses):
    """One start of the program; `presses` is a list of (name, wait in s before Space, keys sent
    before the wait). Returns per press (first sound ms, stall ms) and the RSS samples."""
    os.makedirs(home, exist_ok=True)
    audio = os.path.join(home, "salida.raw")
    env = dict(env, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=audio, VISTRAL_DEBUG_KEY="1",
               VISTRAL_UI_SLOW_MS="50")
    sched = Sched(args.cores, os.path.join(home, "sched.data"))
    p = Program([app], server.display, home, args.cores, env)
    out = {"rss": {}}
    probe = None
    try:
        window = focused_window(p, server)
        opened = time.monotonic()
        probe = Probe(server.display)
        windows = []
        for k, (name, wait, before) in enumerate(presses):
            if before:
                probe.send(*before)
            time.sleep(max(0.0, wait - (time.monotonic() - opened if k == 0 else 0.0)))
            if k == 0:
                out["rss"]["before"] = p.rss_mib()
            start = file_size(audio)
            m0 = time.monotonic()
            t0 = probe.send("space")
            ms = first_sound(audio, start, t0)
            time.sleep(1.0)
            windows.append((name, ms, t0, t0 + (ms if ms == ms else 0.0) + 1000.0, m0, time.monotonic()))
            out["rss"][f"after {k + 1}"] = p.rss_mib()
            if args.frames and k == 0:
                os.makedirs(args.frames, exist_ok=True)
                capture_png(server.display, window, os.path.join(args.frames, f"play-{name.replace(' ', '-')}.png"))
            probe.send("space")  # stop
            time.sleep(1.0)
        probe.stop()
        time.sleep(0.3)
        handled = handled_probes(p.lines)
        stretches = sched.busy_stretches(p.proc.pid)
        for name, ms, t0, t1, m0, m1 in windows:
            out[name] = (ms, longest_busy(stretches, m0, m1), longest_wait(probe.sent, handled, t0, t1))
        out["update"] = longest_update(p.lines)
        out["session busy"] = longest_busy(stretches, opened, float("inf"))
        out["session stall"] = longest_wait(probe.sent, handled, 0.0, float("inf"))
    finally:
        if probe is not None:
            probe.stop()
        p.stop()
        if sched.proc is not None and sched.proc.poll() is None:
            sched.proc.send_signal(signal.SIGINT)
            sched.proc.wait(30)
    return out


def keep_off(cores):
    """The bench, Xvfb and xdotool keep off the program's cores."""
    others = set(range(os.cpu_count() or 1)) - cores
    if others:
        os.sched_setaffinity(0, others)


def measure_play(args):
    app, _floor, _writer = paths(args.build)
    ensure_song()
    engines = [("oscillators", {}, 5.0)]
    if os.path.exists(BANK):
        engines.append(("SoundFont", {"MELVO_SF2": BANK}, 10.0))
    keep_off(args.cores)
    server = Xvfb()
    work = tempfile.mkdtemp(prefix="melvo-play-bench-")
    names = ("first press", "at once", "after an edit", "nothing changed")
    try:
        print(f"# Space on keep_on_rolling.mid, program on cores {sorted(args.cores)}, SDL disk audio, "
              f"{args.runs} runs, {load_line()}")
        for engine, extra, wait in engines:
            results = {n: [] for n in names}
            rss = {}
            updates, session, busy = [], [], []
            for run in range(args.runs):
                env = dict(extra, MELVO_SCORE_JSON=SONG)
                a = play_session(args, app, server, os.path.join(work, f"{engine}-{run}-a"), env, [
                    ("first press", wait, None),
                    ("after an edit", 5.0, ("alt+bracketright",)),
                    ("nothing changed", 2.0, None),
                ])
                b = play_session(args, app, server, os.path.join(work, f"{engine}-{run}-b"), env,
                                 [("at once", 0.0, None)])
                for n in names:
                    results[n].append(a[n] if n in a else b[n])
                for k, v in a["rss"].items():
                    rss.setdefault(k, []).append(v)
                updates += [a["update"], b["update"]]
                session += [a["session stall"], b["session stall"]]
                busy += [a["session busy"], b["session busy"]]
            print(f"{engine}: first sound / UI thread busy / key wait in ms, each run, then medians")
            for n in names:
                runs = "  ".join(f"{s:6.0f}/{b:4.0f}/{w:4.0f}" for s, b, w in results[n])
                med = [statistics.median(r[k] for r in results[n]) for k in range(3)]
                print(f"  {n:<16} {runs}   median {med[0]:6.0f} ms, busy {med[1]:4.0f} ms, key wait {med[2]:4.0f} ms")
            print(f"  RSS MiB (median): before {statistics.median(rss['before']):.0f} / after the first press "
                  f"{statistics.median(rss['after 1']):.0f} / after three presses {statistics.median(rss['after 3']):.0f}")
            print(f"  over whole sessions from the first frame: UI thread busy at most {max(busy):.0f} ms, longest "
                  f"key wait {max(session):.0f} ms, longest update the watchdog reported {max(updates):.0f} ms",
                  flush=True)
    finally:
        server.close()
        shutil.rmtree(work, ignore_errors=True)


def write_pad_song(path, seconds=1800.0, tracks=4, ppq=480):
    """A format-1 MIDI song of `tracks` pad tracks (program 88), 120 notes each a sixteenth apart,
    all held to `seconds` at 120 bpm."""
    end = int(seconds * 2 * ppq)
    conductor = vlq(0) + b"\xff\x51\x03" + (500000).to_bytes(3, "big") + vlq(0) + b"\xff\x2f\x00"
    body = [chunk(b"MThd", struct.pack(">HHH", 1, tracks + 1, ppq)), chunk(b"MTrk", conductor)]
    for t in range(tracks):
        channel = t if t < 9 else t + 1
        events = [(0, bytes([0xC0 | channel, 88]))]
        for k in range(120):
            note = 24 + (k * 7 + t) % 84
            events.append((k * ppq // 4, bytes([0x90 | channel, note, 60])))
            events.append((end, bytes([0x80 | channel, note, 0])))
        events.sort(key=lambda e: (e[0], e[1][0] & 0xF0 == 0x90))
        data, last = bytearray(), 0
        for tick, message in events:
            data += vlq(tick - last) + message
            last = tick
        body.append(chunk(b"MTrk", bytes(data) + b"\x00\xff\x2f\x00"))
    with open(path, "wb") as f:
        f.write(b"".join(body))


def export_session(args, app, server, home, song, during_prepare, limit=600.0):
    """One start of the program on `song` through the bank and one press of "wav": while the song is
    prepared for Space (`during_prepare` True), as the render ahead of Space begins (False), or once
    the program is at rest ("alone": that render is over). Returns the
    export's seconds (nan when it did not end), the longest watchdog update and the longest probe
    wait in ms from the press to the export's end, and the seconds the render the press stopped
    went on after it (nan when it stopped none)."""
    os.makedirs(home, exist_ok=True)
    work = os.path.join(home, os.path.basename(song))
    shutil.copy(song, work)
    env = {"MELVO_SCORE_JSON": work, "MELVO_SF2": BANK, "VISTRAL_DEBUG_KEY": "1", "VISTRAL_UI_SLOW_MS": "50",
           "MELVO_DEBUG_MEZCLA": "1"}
    p = Program([app], server.display, home, args.cores, env)
    probe = None
    try:
        window = focused_window(p, server)
        probe = Probe(server.display)
        if during_prepare == "alone":
            time.sleep(3.0)
            wait_for_rest(p)
        elif during_prepare:
            x, y = FIRST_LANE["11tracks"]
            xdotool(server.display, "mousemove", "--window", window, str(x), str(y), "click", "1")
            time.sleep(0.6)
            probe.send("space")
        else:
            # The render ahead of Space starts once the bank is in, and says so (MELVO_DEBUG_MEZCLA).
            started = time.monotonic()
            while not any(line.startswith("melvo · mezcla ") for line in p.lines):
                if time.monotonic() - started > 60:
                    raise SystemExit("the render ahead did not start:\n" + "\n".join(p.lines))
                time.sleep(0.005)
        mark = len(p.lines)
        t0 = probe.send("ctrl+r")
        pressed = time.monotonic()
        ended = float("nan")
        while time.monotonic() - pressed < limit:
            if any(" wav → " in line or "wav error" in line for line in p.lines[mark:]):
                ended = time.monotonic() - pressed
                break
            time.sleep(0.02)
        t1 = time.time() * 1000.0
        time.sleep(0.3)
        probe.stop()
        after = p.lines[mark:]
        # How long the render the press stopped went on after it.
        stopped = next((p.arrived[mark + k] - pressed for k, line in enumerate(after)
                        if line.startswith("melvo · mezcla ") and line.endswith(" termina parada")), float("nan"))
        return ended, longest_update(after), longest_wait(probe.sent, handled_probes(p.lines), t0, t1), stopped
    finally:
        if probe is not None:
            probe.stop()
        p.stop()
        remove_exports(p.lines)


def remove_exports(lines):
    """Removes the WAV files the program said it wrote ("melvo · wav → PATH (…s @ … Hz)"): a song
    read from MIDI has no save path, so its export goes to the shared temporary folder, hundreds of
    megabytes a run."""
    for line in lines:
        at = line.find(" wav → ")
        if at < 0:
            continue
        path = line[at + len(" wav → "):].rsplit(" (", 1)[0]
        if path.endswith(".wav") and os.path.isfile(path):
            os.remove(path)


def measure_export(args):
    app, _floor, _writer = paths(args.build)
    ensure_song()
    if not os.path.exists(BANK):
        raise SystemExit(f"{BANK} is missing (scripts/deps installs it)")
    keep_off(args.cores)
    server = Xvfb()
    work = tempfile.mkdtemp(prefix="melvo-export-bench-")
    try:
        long_song = os.path.join(work, "pads-30min.mid")
        write_pad_song(long_song)
        print(f'# "wav" during a render through TimGM6mb, program on cores {sorted(args.cores)}, {args.runs} runs, '
              f"{load_line()}")
        for name, song, during in (("keep_on_rolling.mid, while it is prepared for Space", SONG, True),
                                   ("30 minutes of four pad tracks, during the render ahead", long_song, False),
                                   ("30 minutes of four pad tracks, alone (the render ahead over)", long_song,
                                    "alone")):
            rows = [export_session(args, app, server, os.path.join(work, f"{run}-{during}"), song, during)
                    for run in range(args.runs)]
            each = "  ".join(f"{e:5.1f} s/{u:4.0f}/{w:4.0f}" for e, u, w, _ in rows)
            stops = [r[3] for r in rows if r[3] == r[3]]
            stop = f"; the stopped render ended {max(stops):.2f} s after the press at worst" if stops else ""
            print(f"{name}: export / longest update / key wait in ms: {each}   median "
                  f"{statistics.median(r[0] for r in rows):.1f} s, {statistics.median(r[1] for r in rows):.0f} ms, "
                  f"{statistics.median(r[2] for r in rows):.0f} ms; worst {max(r[1] for r in rows):.0f} ms, "
                  f"{max(r[2] for r in rows):.0f} ms{stop}", flush=True)
    finally:
        server.close()
        shutil.rmtree(work, ignore_errors=True)


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def close_request(display, window):
    """The window manager's close request (WM_DELETE_WINDOW) sent to the window, as its close button
    sends it (xdotool has no such command)."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    d = x11.XOpenDisplay(display.encode())
    if not d:
        return False
    ev = _XEvent()
    ev.xclient.type = 33  # ClientMessage
    ev.xclient.window = int(window)
    ev.xclient.message_type = x11.XInternAtom(d, b"WM_PROTOCOLS", 0)
    ev.xclient.format = 32
    ev.xclient.l[0] = x11.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(d, int(window), 0, 0, ctypes.byref(ev))
    x11.XFlush(d)
    x11.XCloseDisplay(d)
    return True


def quit_session(args, app, server, home, case, rnd):
    """One start on keep_on_rolling.mid through the bank, quit as `case` says. Returns the exit
    code, the ThreadSanitizer reports on standard error and the seconds from the quit to the end."""
    os.makedirs(home, exist_ok=True)
    song = os.path.join(home, "song.mid")
    shutil.copy(SONG, song)
    supp = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "tsan.supp")
    env = {"MELVO_SCORE_JSON": song, "MELVO_SF2": BANK,
           "TSAN_OPTIONS": f"suppressions={os.path.abspath(supp)} halt_on_error=0"}
    p = Program([app], server.display, home, args.cores, env)
    try:
        window = focused_window(p, server)
        d = server.display
        if case == "render":
            time.sleep(rnd.uniform(0.2, 2.0))
            xdotool(d, "key", "space")
            time.sleep(rnd.uniform(0.05, 2.5))
            xdotool(d, "key", "Escape")
        elif case == "export":
            time.sleep(rnd.uniform(0.2, 2.0))
            xdotool(d, "key", "ctrl+r")
            time.sleep(rnd.uniform(0.05, 3.0))
            close_request(d, window)
        else:
            x, y = FIRST_LANE["11tracks"]
            xdotool(d, "mousemove", "--window", window, str(x), str(y), "click", "1")
            keys = ["space", "space", "Up", "Down", "alt+bracketright", "alt+bracketleft", "l", "ctrl+z",
                    "ctrl+shift+z", "Tab", "m", "Right", "Left"]
            t0 = time.monotonic()
            while time.monotonic() - t0 < args.seconds:
                xdotool(d, "key", rnd.choice(keys))
                time.sleep(rnd.uniform(0.05, 1.5))
            xdotool(d, "key", "space")
            time.sleep(rnd.uniform(0.05, 1.0))
            close_request(d, window)
        t = time.monotonic()
        try:
            p.proc.wait(300)
        except subprocess.TimeoutExpired:
            pass
        took = time.monotonic() - t
        p.reader.join(10)
        return p.proc.returncode, sum(1 for line in p.lines if "WARNING: ThreadSanitizer" in line), took
    finally:
        p.stop()


def measure_quits(args):
    app = os.path.abspath(os.path.join(args.build, "melvo", "melvo-app-vistral", "melvo"))
    if not os.access(app, os.X_OK):
        raise SystemExit(f"{app} is missing: run scripts/build --tsan -- --target melvo first")
    ensure_song()
    if not os.path.exists(BANK):
        raise SystemExit(f"{BANK} is missing (scripts/deps installs it)")
    keep_off(args.cores)
    rnd = random.Random(args.seed)
    server = Xvfb()
    work = tempfile.mkdtemp(prefix="melvo-quits-bench-")
    try:
        print(f"# quits of {app}, program on cores {sorted(args.cores)}, seed {args.seed}, {load_line()}", flush=True)
        for case, name, runs in (("render", "Escape during a render through the bank", args.runs),
                                 ("export", "the window's close during the export", args.runs),
                                 ("edits", f"the window's close after {args.seconds:.0f} s of Space and edits", 1)):
            rows = [quit_session(args, app, server, os.path.join(work, f"{case}-{run}"), case, rnd)
                    for run in range(runs)]
            print(f"{name}: {sum(1 for r in rows if r[1])} of {runs} quits with reports, "
                  f"{sum(r[1] for r in rows)} reports, exit codes other than 0: "
                  f"{[r[0] for r in rows if r[0] != 0]}, longest quit {max(r[2] for r in rows):.1f} s; {load_line()}",
                  flush=True)
    finally:
        server.close()
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("what", choices=("idle", "start", "scroll", "play", "export", "quits"))
    parser.add_argument("--build", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build",
                                                         "release"))
    parser.add_argument("--core", type=int, default=(os.cpu_count() or 1) - 1,
                        help="the core each program is pinned to (-1: not pinned)")
    parser.add_argument("--cores", default=None,
                        help="play, export and quits: the cores the program runs on, e.g. 6,7 (default the last two)")
    parser.add_argument("--runs", type=int, default=None,
                        help="idle and scroll: runs per case (3); start: starts (10); quits: quits per case (20)")
    parser.add_argument("--seconds", type=float, default=None,
                        help="idle: length of the measurement (10); quits: the run of Space and edits (150)")
    parser.add_argument("--seed", type=int, default=1, help="quits: the seed of the pauses")
    parser.add_argument("--settle", type=float, default=2.0,
                        help="idle and scroll: wait after the first frame (scroll: after opening the roll)")
    parser.add_argument("--frames", default=None,
                        help="idle, scroll and play: folder for a PNG of each case's settled window "
                             "(play: 1 s after the first sound)")
    parser.add_argument("--vsync", action="store_true",
                        help="scroll: keep the default present mode (frames include the wait for a blank)")
    args = parser.parse_args()
    if args.core < 0:
        args.core = None
    if args.runs is None:
        args.runs = {"start": 10, "quits": 20}.get(args.what, 3)
    if args.seconds is None:
        args.seconds = 150.0 if args.what == "quits" else 10.0
    n = os.cpu_count() or 1
    args.cores = ({int(c) for c in args.cores.split(",")} if args.cores else {max(n - 2, 0), n - 1})
    for tool in ("Xvfb", "xdotool", "xwd"):
        if shutil.which(tool) is None:
            raise SystemExit(f"{tool} is missing (scripts/deps installs it)")
    if args.what == "idle":
        measure_idle(args)
    elif args.what == "scroll":
        measure_scroll(args)
    elif args.what == "play":
        measure_play(args)
    elif args.what == "export":
        measure_export(args)
    elif args.what == "quits":
        measure_quits(args)
    else:
        measure_start(args)


if __name__ == "__main__":
    sys.exit(main())
