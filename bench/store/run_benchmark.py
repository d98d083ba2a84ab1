#!/usr/bin/env python3
"""Times store-read against the input/output floor and a peer on generated corpora.

    run_benchmark.py --store-read BUILD/bench/store/store-read [--work DIR]
                     [--sizes 10000,100000,1000000] [--runs 3]

For each size a seeded corpus is written under the work directory (default: a folder in the
system's temporary directory, never the repository), unless it is there already. Then, on the
same files, with the page cache warm:
  - grep -c '^From ' over every file: the input/output floor;
  - store-read with a new message database (every message is stored), best of --runs;
  - store-read again with that database (every message is looked up);
  - Python's mailbox.mbox reading every file and the headers of every message: a peer.
Times are wall-clock times of whole processes. Prints a table.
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


def store_read(program, database, directory):
    seconds, result = timed([program, "--db", database, os.path.join(directory, "*")])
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
    parser.add_argument("--runs", type=int, default=3)
    arguments = parser.parse_args()
    os.makedirs(arguments.work, exist_ok=True)
    program = os.path.abspath(arguments.store_read)

    rows = []
    for size in [int(s) for s in arguments.sizes.split(",")]:
        directory, files, mebibytes = corpus(arguments.work, size)
        grep = ["sh", "-c", "cd \"$1\" && grep -c '^From ' -- *", "grep", directory]
        timed(grep)  # warms the page cache
        grep_seconds = min(timed(grep)[0] for _ in range(arguments.runs))

        database = os.path.join(arguments.work, f"corpus-{size}.db")
        first = []
        for _ in range(arguments.runs):
            if os.path.exists(database):
                os.remove(database)
            first.append(store_read(program, database, directory))
        best = min(first)
        again = store_read(program, database, directory)

        python_seconds, result = timed([sys.executable, "-c", PYTHON_PEER, directory])
        rows.append((size, files, mebibytes, best, again, grep_seconds, python_seconds,
                     result.stdout.strip()))
        print(f"{size}: done", file=sys.stderr)

    print("| messages | files | MiB | store-read, new database (s) | store-read, database "
          "kept (s) | inside store-read: read + sort (s) | peak MiB | grep -c '^From ' (s) | "
          "Python mailbox.mbox (s) | store-read / grep | Python / store-read |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for size, files, mebibytes, best, again, grep_seconds, python_seconds, _ in rows:
        print(f"| {best[1]} | {files} | {mebibytes:.0f} | {best[0]:.2f} | {again[0]:.2f} | "
              f"{best[2]:.2f} | {best[3]} | {grep_seconds:.2f} | {python_seconds:.2f} | "
              f"{best[0] / grep_seconds:.1f}x | {python_seconds / best[0]:.1f}x |")
    print("\nPython's mailbox.mbox counts only what it takes for mail in mbox form "
          f"({', '.join(r[7] for r in rows)} messages); the digests' parts are not split by it.")


if __name__ == "__main__":
    main()
