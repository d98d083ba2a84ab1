#!/usr/bin/env python3
"""Two senders on one outbox: how many messages arrive once, twice or not at all.

    two_senders.py --outbox-tool BUILD/bench/compose/outbox-tool [--messages 200] [--runs 3]

Each run starts the test suite's SMTP peer (tests/compose/smtp_peer.py, Debian's aiosmtpd,
recording every message), queues --messages messages with distinct subjects with
`outbox-tool queue`, then starts two `outbox-tool send` on the same outbox at the same moment
and waits for both. It counts, per subject, the messages the server received, and what is left
in the outbox (spool files, claimed files, temporary files). Every message must arrive exactly
once and the outbox must be empty; the wall-clock time of the pair is reported beside it.
"""

import argparse
import collections
import os
import shutil
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PEER = os.path.join(HERE, "..", "..", "tests", "compose", "smtp_peer.py")


def start_peer(records):
    peer = subprocess.Popen(["/usr/bin/python3", PEER, records, "3600"], stdout=subprocess.PIPE,
                            text=True)
    return peer, int(peer.stdout.readline())


def queue(tool, outbox, count, work):
    body = os.path.join(work, "body.txt")
    with open(body, "w") as file:
        file.write("A short message.\n")
    for number in range(count):
        subprocess.run([tool, "queue", "--outbox", outbox, "--to", "ann@example.org",
                        "--subject", f"Message {number}", "--body", body],
                       check=True, stdout=subprocess.DEVNULL)


def received_subjects(records):
    subjects = collections.Counter()
    for name in os.listdir(records):
        if name.endswith(".subject"):
            with open(os.path.join(records, name)) as file:
                subjects[file.read()] += 1
    return subjects


def one_run(tool, count):
    work = tempfile.mkdtemp(prefix="two-senders-")
    outbox = os.path.join(work, "loutbox.fld")
    records = os.path.join(work, "records")
    os.makedirs(records)
    peer, port = start_peer(records)
    try:
        queue(tool, outbox, count, work)
        command = [tool, "send", "--outbox", outbox, "--server", "127.0.0.1", "--port", str(port)]
        start = time.perf_counter()
        senders = [subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                   for _ in range(2)]
        for sender in senders:
            sender.wait()
        elapsed = time.perf_counter() - start
        time.sleep(0.5)  # the server writes its last record a moment after it answered
        subjects = received_subjects(records)
        once = sum(1 for number in range(count) if subjects[f"Message {number}"] == 1)
        twice = sum(1 for number in range(count) if subjects[f"Message {number}"] > 1)
        missing = sum(1 for number in range(count) if subjects[f"Message {number}"] == 0)
        left = sorted(os.listdir(outbox))
        return elapsed, once, twice, missing, left
    finally:
        peer.terminate()
        peer.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--outbox-tool", required=True)
    parser.add_argument("--messages", type=int, default=200)
    parser.add_argument("--runs", type=int, default=3)
    arguments = parser.parse_args()
    tool = os.path.abspath(arguments.outbox_tool)
    print(f"{arguments.messages} messages, two `outbox-tool send` at once, aiosmtpd on 127.0.0.1")
    print()
    print("| run | seconds | arrived once | arrived more than once | missing | left in outbox |")
    print("| ---: | ---: | ---: | ---: | ---: | --- |")
    for run in range(arguments.runs):
        elapsed, once, twice, missing, left = one_run(tool, arguments.messages)
        print(f"| {run + 1} | {elapsed:.2f} | {once} | {twice} | {missing} | "
              f"{', '.join(left) if left else 'nothing'} |")


if __name__ == "__main__":
    main()
