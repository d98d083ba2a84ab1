#!/usr/bin/env python3
"""Times store-read against the input/output floor and a peer on generated corpora.

    run_benchmark.py --store-read BUILD/bench/store/store-read [--work DIR]
                     [--sizes 10000,100000,1000000] [--plain-digest-sizes 100000]
                     [--archive-mib 600] [--nested 60000,120000] [--runs 3] [--skip-python]
                     [--memory]

For each size a seeded corpus is written under the work directory (default: a folder in the
system's temporary directory, never the repository), unless it is there already; so is, for
each of --plain-digest-sizes, a corpus of that many messages in plain digests as list managers
send them (numbered messages), and one list archive of --archive-mib MiB in a single mailbox
file (0: none). Then, on the same files, with the page cache warm:
  - grep -c '^From ' over every file: the input/output floor;
  - store-read with a new message database (every message is stored), best of --runs;
  - store-read again with that database (every message is looked up);
  - Python's mailbox.mbox reading every file and the headers of every message: a peer.
Times are wall-clock times of whole processes; peak memory is store-read's own (its largest
resident set). Prints a table.

Then, for each of --nested, one mail of that many multipart containers nested in one another is
written (each part declaring a boundary of its own) and read by store-read, best of --runs: its
time should grow with its size, not with the square of the containers.

With --memory, it then reads generated inputs that used to cost memory far beyond their size
(bodies of empty lines, a digest of tiny parts, a long file without a newline) and prints the
peak memory of each beside its size.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

PYTHON_PEER = r"""
import glob, mailbox, sys
count = 0
for path in sorted(glob.glob(sys.argv[1] + "/*")):
    for message in mailbox.mbox(path):
        _ = (message["From"], message["Subject"], message["Date"], message["Message-ID"])
        count += 1
print(count)
"""


def timed(command, **options):
    start = time.perf_counter()
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True, check=False, **options)
    return time.perf_counter() - start, result


def corpus(work, size):
    directory = os.path.join(work, f"corpus-{size}")
    marker = os.path.join(work, f"corpus-{size}.done")
    if not os.path.exists(marker):
        subprocess.run([sys.executable, os.path.join(HERE, "make_corpus.py"), directory,
                        str(size)], check=True)
        open(marker, "w").close()
    names = os.listdir(directory)
    mebibytes = sum(os.path.getsize(os.path.join(directory, n)) for n in names) / 2**20
    return directory, len(names), mebibytes


def plain_digests(work, size):
    directory = os.path.join(work, f"plain-digests-{size}")
    marker = os.path.join(work, f"plain-digests-{size}.done")
    if not os.path.exists(marker):
        subprocess.run([sys.executable, os.path.join(HERE, "make_corpus.py"), "--plain-digests",
                        directory, str(size)], check=True)
        open(marker, "w").close()
    names = os.listdir(directory)
    mebibytes = sum(os.path.getsize(os.path.join(directory, n)) for n in names) / 2**20
    return directory, len(names), mebibytes


def archive(work, mebibytes):
    path = os.path.join(work, f"archive-{mebibytes}.mbox")
    marker = path + ".done"
    if not os.path.exists(marker):
        subprocess.run([sys.executable, os.path.join(HERE, "make_corpus.py"), "--mbox", path,
                        str(mebibytes)], check=True)
        open(marker, "w").close()
    return path, os.path.getsize(path) / 2**20


def store_read(program, database, names):
    seconds, result = timed([program, "--db", database] + names)
    total = result.stdout.strip().splitlines()[-1]
    match = re.search(r"total: (\d+) files, (\d+) messages, .* ([\d.]+) seconds, (\d+) MiB", total)
    if result.returncode != 0 or not match:
        sys.exit(f"store-read failed: {total}")
    return seconds, int(match.group(2)), float(match.group(3)), int(match.group(4))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--store-read", required=True)
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(),
                                                       "vivadezi-store-bench"))
    parser.add_argument("--sizes", default="10000,100000,1000000")
    parser.add_argument("--plain-digest-sizes", default="100000")
    parser.add_argument("--archive-mib", type=int, default=600)
    parser.add_argument("--nested", default="60000,120000")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--skip-python", action="store_true")
    parser.add_argument("--memory", action="store_true")
    arguments = parser.parse_args()
    os.makedirs(arguments.work, exist_ok=True)
    program = os.path.abspath(arguments.store_read)

    inputs = []
    for size in [int(s) for s in arguments.sizes.split(",") if s]:
        directory, files, mebibytes = corpus(arguments.work, size)
        inputs.append((f"corpus-{size}", f"{files} files", mebibytes, directory,
                       [os.path.join(directory, "*")],
                       ["sh", "-c", "cd \"$1\" && grep -c '^From ' -- *", "grep", directory]))
    for size in [int(s) for s in arguments.plain_digest_sizes.split(",") if s]:
        directory, files, mebibytes = plain_digests(arguments.work, size)
        inputs.append((f"plain-digests-{size}", f"{files} files", mebibytes, directory,
                       [os.path.join(directory, "*")],
                       ["sh", "-c", "cd \"$1\" && grep -c '^Message: ' -- *", "grep",
                        directory]))
    if arguments.archive_mib > 0:
        path, mebibytes = archive(arguments.work, arguments.archive_mib)
        inputs.append((f"archive-{arguments.archive_mib}", "1 file", mebibytes, None, [path],
                       ["grep", "-c", "^From ", path]))

    rows = []
    for name, files, mebibytes, directory, names, grep in inputs:
        timed(grep)  # warms the page cache
        grep_seconds = min(timed(grep)[0] for _ in range(arguments.runs))
        database = os.path.join(arguments.work, f"{name}.db")
        first = []
        for _ in range(arguments.runs):
            if os.path.exists(database):
                os.remove(database)
            first.append(store_read(program, database, names))
        best = min(first)
        again = store_read(program, database, names)
        python = ""
        if directory is not None and not arguments.skip_python:
            python_seconds, result = timed([sys.executable, "-c", PYTHON_PEER, directory])
            python = f"{python_seconds:.2f} ({result.stdout.strip()} messages)"
        rows.append((name, files, mebibytes, best, again, grep_seconds, python))
        print(f"{name}: done", file=sys.stderr)

    print("| input | messages | files | MiB | store-read, new database (s) | store-read, "
          "database kept (s) | inside store-read: read + sort (s) | peak MiB | peak / MiB | "
          "grep -c '^From ' (s) | store-read / grep | Python mailbox.mbox (s) |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for name, files, mebibytes, best, again, grep_seconds, python in rows:
        print(f"| {name} | {best[1]} | {files} | {mebibytes:.0f} | {best[0]:.2f} | "
              f"{again[0]:.2f} | "
              f"{best[2]:.2f} | {best[3]} | {best[3] / mebibytes:.2f} | {grep_seconds:.2f} | "
              f"{best[0] / grep_seconds:.1f}x | {python} |")
    print("\nPython's mailbox.mbox counts only what it takes for mail in mbox form; the "
          "digests' parts are not split by it. For the plain digests the floor is "
          "grep -c '^Message: '.")
    nested = [int(s) for s in arguments.nested.split(",") if s]
    if nested:
        nested_table(program, arguments.work, nested, arguments.runs)
    if arguments.memory:
        memory_table(program, arguments.work)


def nested_table(program, work, counts, runs):
    print("\n| nested containers | MiB | messages | store-read (s) |")
    print("|---:|---:|---:|---:|")
    for containers in counts:
        path = os.path.join(work, f"nested-{containers}.mbox")
        if not os.path.exists(path):
            subprocess.run([sys.executable, os.path.join(HERE, "make_corpus.py"), "--nested",
                            path, str(containers)], check=True, stdout=subprocess.DEVNULL)
        database = os.path.join(work, "nested.db")
        best = None
        for _ in range(runs):
            if os.path.exists(database):
                os.remove(database)
            result = store_read(program, database, [path])
            best = result if best is None or result[0] < best[0] else best
        print(f"| {containers} | {os.path.getsize(path) / 2**20:.1f} | {best[1]} | "
              f"{best[0]:.2f} |")


def memory_inputs(work):
    """Inputs that cost memory far beyond their size before: name, path, what was filed."""
    inputs = []

    def write(name, parts):
        path = os.path.join(work, name)
        if not os.path.exists(path):
            with open(path, "w", encoding="ascii", newline="\n") as out:
                for part in parts:
                    out.write(part)
        return path

    header = ("From a@example.org Mon May  3 10:00:00 1999\nDate: Mon, 3 May 1999 10:00:00 "
              "+0000\nFrom: a@example.org\nSubject: Empty lines\n\nThe empty lines follow.\n")
    for lines, label in ((10**6, "a million"), (10 * 2**20, "10 Mi"), (20 * 2**20, "20 Mi")):
        inputs.append((f"one message, body of {label} empty lines",
                       write(f"empty-{lines}.mbox", [header, "\n" * lines])))
    digest = ('From: list@example.org\nSubject: Digest\nContent-Type: multipart/digest; '
              'boundary="BB"\n\n')
    inputs.append(("MIME digest of 500,000 tiny messages",
                   write("tiny-parts.dig", [digest] + ["--BB\n\nFrom: a@b\n\nx\n"] * 500000)))
    inputs.append(("MIME digest of 500,000 parts without a header (one message)",
                   write("tiny-headerless-parts.dig",
                         [digest] + [f"--BB\n\nx {n}\n" for n in range(500000)])))
    inputs.append(("one message, a line of 100 MiB",
                   write("long-line.mbox", [header, "x" * (100 * 2**20), "\n"])))
    inputs.append(("not mail: 1 GiB without a newline",
                   write("no-newline.txt", ["y" * 2**26] * 16)))
    return inputs


def memory_table(program, work):
    print("\n| input | MiB | messages | body lines | peak MiB | peak / MiB |")
    print("|---|---:|---:|---:|---:|---:|")
    for name, path in memory_inputs(work):
        database = os.path.join(work, "memory.db")
        if os.path.exists(database):
            os.remove(database)
        _, result = timed([program, "--db", database, "--messages", path])
        lines = result.stdout.strip().splitlines()
        match = re.search(r"total: \d+ files, (\d+) messages, .* (\d+) MiB", lines[-1])
        body_lines = sum(int(line.split("\t")[4]) for line in lines[:-1]
                         if line.count("\t") == 4)
        mebibytes = os.path.getsize(path) / 2**20
        peak = int(match.group(2))
        print(f"| {name} | {mebibytes:.1f} | {match.group(1)} | {body_lines} | {peak} | "
              f"{peak / mebibytes:.2f} |")


if __name__ == "__main__":
    main()
