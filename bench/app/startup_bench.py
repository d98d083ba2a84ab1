#!/usr/bin/env python3
"""Times the program's start-up on generated corpora, from the program's own timing trace.

    startup_bench.py --binary BUILD/vivadezi [--work DIR] [--sizes 10000,100000]
                     [--levels digest,detail] [--runs 3] [--platform xvfb|offscreen]
                     [--verbose]

For each size a seeded corpus (bench/store/make_corpus.py) is written under the work directory
(default: a folder in the system's temporary directory, never the repository), unless it is
there already. Then for each open level the real program is started as a user starts it,
"vivadezi -d CORPUS/ -f *.*", in a fresh home (settings, data and run-time directories of its
own, nothing read before), once to warm the page cache and then --runs times; each of those runs
is followed by a second start in the same home, when the message database already knows every
message. The start-up box (the splash) is shown as a user sees it and closes itself.

The program writes its timing trace (src/app/timing_trace.h, asked for with
VIVADEZI_TIMING_TRACE) to "vivadezi.err"; times count from the moment this script started the
process, on the same monotonic clock. Reported, the best of the runs for each figure:
  window            start-up until the main window is first painted
  tree              start-up until the tree pane is painted filled and opened to the level (the
                    job's end, should nothing have needed a new paint)
  longest stall     the longest time the GUI thread's event loop did not turn, from its first turn
                    until the filled tree was painted (gaps under 5 ms are not traced: "< 5 ms")
  box shown         start-up until the start-up box is shown
  box stays         how long the start-up box stays, shown to closed (the tree fills behind it)
  memory            the program's resident and peak memory when the box has closed
With --platform xvfb (the default when Xvfb is installed) the program runs on a private X server
of its own; with offscreen, on Qt's offscreen platform. The machine's other load moves single
runs: use more runs on a busy machine.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_CORPUS = os.path.join(HERE, "..", "store", "make_corpus.py")

# Everything a run waits for; a run that has not seen them after this long has failed.
RUN_TIMEOUT_SECONDS = 300
# The trace writes no gap shorter than this (src/app/timing_trace.cpp).
TRACED_GAP_MS = 5.0
TRACE_LINE = re.compile(r"^timing: (\S+) (\d+)(?: (\d+))?$")


def make_corpus(work, size):
    directory = os.path.join(work, "corpus-%d" % size)
    if not os.path.isdir(directory):
        subprocess.run([sys.executable, MAKE_CORPUS, directory, str(size)], check=True,
                       stdout=subprocess.DEVNULL)
    return directory


def write_profile(config_home, level):
    """The settings a user has who chose the open level; everything else at its default."""
    directory = os.path.join(config_home, "vivadezi")
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "profile.ini"), "w") as profile:
        profile.write("[Vivadezi]\n")
        for key in ("digestRB", "threadRB", "detailRB"):
            profile.write("%s\\Data=%d\n" % (key, key.startswith(level)))
            profile.write("%s\\DataType=Integer\n" % key)


def make_home(level):
    home = tempfile.mkdtemp(prefix="startup-bench-")
    os.mkdir(os.path.join(home, "run"), 0o700)
    write_profile(os.path.join(home, "config"), level)
    return home


class TraceReader:
    """Reads the trace's events as the program writes them, each byte once: the error stream
    also holds the program's other diagnostics, megabytes of them on a large corpus."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.partial = b""
        self.events = []  # (name, nanoseconds, number or None), in order

    def read(self):
        try:
            with open(self.path, "rb") as trace:
                trace.seek(self.offset)
                data = trace.read()
        except FileNotFoundError:
            return self.events
        self.offset += len(data)
        lines = (self.partial + data).split(b"\n")
        self.partial = lines.pop()
        for line in lines:
            if line.startswith(b"timing: "):
                match = TRACE_LINE.match(line.decode(errors="replace"))
                if match:
                    number = int(match.group(3)) if match.group(3) else None
                    self.events.append((match.group(1), int(match.group(2)), number))
        return self.events


def first(events, name):
    for event, at, number in events:
        if event == name:
            return at, number
    return None, None


def memory_mb(pid):
    values = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            field, _, rest = line.partition(":")
            if field in ("VmRSS", "VmHWM"):
                values[field] = int(rest.split()[0]) / 1024.0
    return values.get("VmRSS", 0.0), values.get("VmHWM", 0.0)


def stop(process):
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def start_once(binary, corpus, home, platform_env):
    """One start of the program; returns its figures in milliseconds (a dict)."""
    env = dict(os.environ)
    env.update(platform_env)
    env.update({
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_RUNTIME_DIR": os.path.join(home, "run"),
        "VIVADEZI_TIMING_TRACE": "1",
    })
    trace_path = os.path.join(home, "vivadezi.err")
    if os.path.exists(trace_path):
        os.remove(trace_path)
    launched = time.monotonic_ns()
    process = subprocess.Popen([binary, "-d", corpus + "/", "-f", "*.*"], cwd=home, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    trace = TraceReader(trace_path)
    try:
        deadline = time.monotonic() + RUN_TIMEOUT_SECONDS
        while True:
            events = trace.read()
            names = {event for event, _, _ in events}
            if {"tree-painted", "about-closed", "loop"} <= names:
                break
            # A tree that needed no new paint after the job (nothing changed on the screen)
            # counts from the job's end.
            closed, _ = first(events, "about-closed")
            if ({"job-ended", "loop"} <= names and closed is not None and
                    time.monotonic_ns() - closed > 2_000_000_000):
                break
            if process.poll() is not None:
                raise RuntimeError("the program ended with %d before its tree was shown; see %s"
                                   % (process.returncode, trace_path))
            if time.monotonic() > deadline:
                raise RuntimeError("no filled tree and closed box after %d s; see %s"
                                   % (RUN_TIMEOUT_SECONDS, trace_path))
            time.sleep(0.02)
        resident, peak = memory_mb(process.pid)
    finally:
        stop(process)

    def since_launch(name):
        at, _ = first(events, name)
        return (at - launched) / 1e6

    first_turn, _ = first(events, "first-turn")
    tree_shown = "tree-painted" if first(events, "tree-painted")[0] else "job-ended"
    tree_on_screen, _ = first(events, tree_shown)
    _, nodes = first(events, "job-ended")
    # Every gap that began before the filled tree was on the screen; a line is stamped at the
    # gap's end and holds its length in microseconds.
    stalls = [length / 1000.0 for event, at, length in events
              if event == "stall" and at > first_turn and at - length * 1000 < tree_on_screen]
    about_shown, _ = first(events, "about-shown")
    about_closed, _ = first(events, "about-closed")
    return {
        "nodes": nodes,
        "main": since_launch("main"),
        "window": since_launch("window-painted"),
        "tree": since_launch(tree_shown),
        "stall": max(stalls) if stalls else 0.0,
        "box shown": since_launch("about-shown"),
        "box stays": (about_closed - about_shown) / 1e6,
        "resident": resident,
        "peak": peak,
    }


def run_pair(binary, corpus, level, platform_env):
    """A first start in a fresh home and a second start in the same home."""
    home = make_home(level)
    try:
        first_start = start_once(binary, corpus, home, platform_env)
        second_start = start_once(binary, corpus, home, platform_env)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return first_start, second_start


def best(runs):
    figures = dict(runs[0])
    for key in figures:
        if key != "nodes":
            figures[key] = min(run[key] for run in runs)
    return figures


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                               "1280x1024x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as display:
        number = display.readline().strip()
    if not number:
        server.kill()
        raise RuntimeError("Xvfb did not start")
    return server, {"DISPLAY": ":" + number, "QT_QPA_PLATFORM": "xcb"}


def stall_text(milliseconds):
    return "< %.0f ms" % TRACED_GAP_MS if milliseconds == 0 else "%.0f ms" % milliseconds


def print_row(size, level, start, figures):
    print("| %d | %s | %s | %d | %.0f ms | %.0f ms | %s | %.0f ms | %.2f s | %.0f / %.0f MB |" % (
        size, level, start, figures["nodes"], figures["window"], figures["tree"],
        stall_text(figures["stall"]), figures["box shown"], figures["box stays"] / 1000.0,
        figures["resident"], figures["peak"]))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--work")
    parser.add_argument("--sizes", default="10000,100000")
    parser.add_argument("--levels", default="digest,detail")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--platform", choices=("xvfb", "offscreen"),
                        default="xvfb" if shutil.which("Xvfb") else "offscreen")
    parser.add_argument("--verbose", action="store_true", help="print every run's figures")
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    work = options.work or tempfile.mkdtemp(prefix="startup-bench-work-")
    os.makedirs(work, exist_ok=True)

    server = None
    platform_env = {"QT_QPA_PLATFORM": "offscreen"}
    if options.platform == "xvfb":
        server, platform_env = start_xvfb()
    try:
        print("Start-up of %s on %s, best of %d runs after one to warm the cache"
              % (binary, options.platform, options.runs))
        print("| messages | open level | start | tree nodes | window | tree | longest stall | "
              "box shown | box stays | memory resident / peak |")
        print("| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |")
        for size in [int(text) for text in options.sizes.split(",")]:
            corpus = make_corpus(work, size)
            for level in options.levels.split(","):
                run_pair(binary, corpus, level, platform_env)  # warms the page cache
                firsts, seconds = [], []
                for _ in range(options.runs):
                    first_start, second_start = run_pair(binary, corpus, level, platform_env)
                    firsts.append(first_start)
                    seconds.append(second_start)
                    if options.verbose:
                        print("  run:", first_start, second_start, file=sys.stderr)
                print_row(size, level, "first", best(firsts))
                print_row(size, level, "again", best(seconds))
                sys.stdout.flush()
    finally:
        if server:
            server.terminate()
            server.wait()
        if not options.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
