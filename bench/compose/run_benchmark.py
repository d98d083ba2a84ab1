#!/usr/bin/env python3
"""Times outbox-tool's sending against Python's smtplib, both to the same local aiosmtpd.

    run_benchmark.py --outbox-tool BUILD/bench/compose/outbox-tool [--messages 1000] [--runs 3]

Each run starts the test suite's SMTP peer (tests/compose/smtp_peer.py, Debian's aiosmtpd, not
recording), queues --messages messages of 2 KB to two recipients with `outbox-tool queue`, reads
the spool files back, and then, in turn (the order alternates between runs):
  - `outbox-tool send`: the send loop, one connection per message;
  - smtplib, one connection per message (connect, EHLO, MAIL, RCPT x 2, DATA, QUIT), the same
    message texts;
  - smtplib over one connection for all messages (for reference).
Times are wall-clock; the median and the best of --runs are reported, in messages per second.
The machine's other load moves single runs a lot: use five runs or more.
"""

import argparse
import os
import shutil
import smtplib
import statistics
import struct
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PEER = os.path.join(HERE, "..", "..", "tests", "compose", "smtp_peer.py")

BODY = ("This line is part of a message of about two kilobytes, sent to two people.\n" * 27)


def start_peer():
    peer = subprocess.Popen(["/usr/bin/python3", PEER, "-", "3600"], stdout=subprocess.PIPE,
                            text=True)
    port = int(peer.stdout.readline())
    return peer, port


def read_spool(path):
    """The recipients, sender and message of a spool file."""
    with open(path, "rb") as spool:
        data = spool.read()
    at = 0

    def integer():
        nonlocal at
        value = struct.unpack_from("<i", data, at)[0]
        at += 4
        return value

    def text():
        nonlocal at
        length = integer()
        value = data[at:at + length]
        at += length
        return value

    text()  # server
    recipients = [text().decode() for _ in range(integer())]
    sender = text().decode()
    text()  # subject
    return recipients, sender, text()


def queue(tool, outbox, count, work):
    body = os.path.join(work, "body.txt")
    with open(body, "w") as file:
        file.write(BODY)
    for number in range(count):
        subprocess.run([tool, "queue", "--outbox", outbox, "--to",
                        "ann@example.org,bob@example.net", "--subject", f"Message {number}",
                        "--body", body, "--from", "Bench <bench@example.org>"],
                       check=True, stdout=subprocess.DEVNULL)
    return [read_spool(os.path.join(outbox, name)) for name in sorted(os.listdir(outbox))
            if name.endswith(".spl")]


def time_tool(tool, outbox, port, count):
    start = time.perf_counter()
    result = subprocess.run([tool, "send", "--outbox", outbox, "--server", "127.0.0.1",
                             "--port", str(port)], stdout=subprocess.PIPE, text=True)
    elapsed = time.perf_counter() - start
    sent = result.stdout.count(" sent\n")
    if result.returncode != 0 or sent != count:
        raise SystemExit(f"outbox-tool sent {sent} of {count}")
    return elapsed


def time_smtplib(messages, port, one_connection):
    start = time.perf_counter()
    if one_connection:
        with smtplib.SMTP("127.0.0.1", port) as client:
            for recipients, sender, message in messages:
                client.sendmail(sender, recipients, message)
    else:
        for recipients, sender, message in messages:
            with smtplib.SMTP("127.0.0.1", port) as client:
                client.sendmail(sender, recipients, message)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--outbox-tool", required=True)
    parser.add_argument("--messages", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=5)
    arguments = parser.parse_args()
    tool = os.path.abspath(arguments.outbox_tool)
    count = arguments.messages

    times = {}
    size = 0
    for run in range(arguments.runs):
        work = tempfile.mkdtemp(prefix="outbox-bench-")
        outbox = os.path.join(work, "loutbox.fld")
        peer, port = start_peer()
        try:
            messages = queue(tool, outbox, count, work)
            size = sum(len(message) for _, _, message in messages) // len(messages)
            contestants = [
                ("outbox-tool send (send loop, a connection per message)",
                 lambda: time_tool(tool, outbox, port, count)),
                ("smtplib, a connection per message",
                 lambda: time_smtplib(messages, port, False)),
                ("smtplib, one connection for all (reference)",
                 lambda: time_smtplib(messages, port, True)),
            ]
            if run % 2:
                contestants.reverse()
            for name, measure in contestants:
                times.setdefault(name, []).append(measure())
        finally:
            peer.terminate()
            peer.wait()
            shutil.rmtree(work, ignore_errors=True)

    print(f"{count} messages of {size} bytes to two recipients, aiosmtpd on 127.0.0.1, "
          f"{arguments.runs} runs")
    print()
    print("| client | median s | median messages/s | best messages/s |")
    print("| --- | ---: | ---: | ---: |")
    for name in sorted(times, key=lambda key: statistics.median(times[key])):
        median = statistics.median(times[name])
        print(f"| {name} | {median:.2f} | {count / median:.0f} | {count / min(times[name]):.0f} |")

if __name__ == "__main__":
    main()
