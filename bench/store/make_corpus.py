#!/usr/bin/env python3
"""Writes a seeded corpus of mail files for the message store's benchmark.

    make_corpus.py DIRECTORY MESSAGES [--seed N]
    make_corpus.py --mbox FILE MEGABYTES [--seed N]
    make_corpus.py --plain-digests DIRECTORY MESSAGES [--seed N]
    make_corpus.py --nested FILE CONTAINERS

The corpus holds about MESSAGES messages in one directory, in the kinds of files the program
reads: mbox files of several mailing lists (most of the messages, some of them multipart), MIME
digests and plain-text digests of the same lists, and single saved messages. Headers are those
of real list mail (Received chains, folded lines, list headers, replies with In-Reply-To), bodies
are paragraphs with quoted text and signatures. The same seed and size give the same files.

With --mbox, one mailbox file of one busy list of at least MEGABYTES MiB is written instead, as a
list archive holds it: mail of every kind above, a fifth of it patches of a few hundred lines,
some header-only mails and some forwarded messages.

With --plain-digests, the directory holds only plain digests as list managers send them by
default (RFC 1153 with numbered messages): a masthead and table of contents, then for each
message a line of 30 dashes, an empty line, "Message: N" and its header block (Date, From, To,
Subject, Message-ID, Content-Type; long To and Subject lines folded), the body, and a footer.
Digests hold from one message to a few dozen, most of them a few.

With --nested, one mail of CONTAINERS multipart containers nested in one another is written, each
part declaring a boundary of its own, a short text at the bottom and every container closed: a
mail anyone can send, whose reading time tells whether it grows with the mail's size alone.
"""

import argparse
import os
import random
import time

LISTS = [
    ("astro-club", "Astro Club"),
    ("birders", "Birders"),
    ("bakers", "Bakers"),
    ("hikers", "Hikers"),
    ("linux-users", "Linux Users"),
    ("chess-club", "Chess Club"),
    ("gardeners", "Gardeners"),
    ("cyclists", "Cyclists"),
]
HOST = "lists.example.org"
FIRST_NAMES = ["Ada", "Ben", "Carla", "Dmitri", "Elif", "Femi", "Greta", "Hiro", "Ines", "Jonas",
               "Kofi", "Lena", "Mateo", "Nadia", "Owen", "Priya", "Quinn", "Rosa", "Sven", "Tara",
               "Umar", "Vera", "Wen", "Ximena", "Yusuf", "Zoë", "Åsa", "José"]
LAST_NAMES = ["Berg", "Costa", "Dubois", "Eriksen", "Fischer", "García", "Horvat", "Ivanova",
              "Jensen", "Kowalski", "Lindqvist", "Moreau", "Novak", "Okafor", "Price", "Quist",
              "Raman", "Sato", "Tanaka", "Weber", "Young", "Zhang"]
DOMAINS = ["example.org", "example.net", "example.com", "mail.example.org", "post.example.net"]
WORDS = ("the a to of and in is it that for on with as was at by this be have from or one had "
         "not but what all were when we there can an your which their said if do will each "
         "about how up out them then she many some so these would other into has more her two "
         "like him see time could no make than first been its who now people my made over did "
         "down only way find use may water long little very after words called just where most "
         "know get through back much before go good new write our used me man too any day same "
         "right look think also around another came come work three word must because does part "
         "even place well such here take why things help put years different away again off "
         "went old number great tell men say small every found still between name should home "
         "big give air line set own under read last never us left end along while might next "
         "sound below saw something thought both few those always looked show large often "
         "together asked house world going want school important until form food keep children "
         "feet land side without boy once animals life enough took sometimes four head above "
         "kind began almost live page got earth need far hand high year mother light parts "
         "country father let night following picture being study second eyes soon times story "
         "boys since white days ever paper hard near sentence better best across during today "
         "others however sure means knew try told young miles sun ways thing whole hear example "
         "heard several change answer room sea against top turned learn point city play toward "
         "five using himself usually telescope starter route garden board wheel trail bird "
         "nest dough oven kernel patch opening ending tyre chain moon").split()
TOPICS = ["meeting", "plans", "question", "weekend", "update", "problem", "idea", "report",
          "photos", "schedule", "equipment", "results", "help", "advice", "news", "event",
          "trip", "recipe", "release", "tournament", "harvest", "ride", "sighting", "workshop"]
WEEKDAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
ZONES = ["+0000", "+0100", "+0200", "-0500", "-0400", "+0530", "+0900", "-0800"]
MAILERS = ["Mutt/2.2.9", "Thunderbird 115.6", "Evolution 3.46", "Claws Mail 4.1", "alpine 2.26"]


class Writer:
    def __init__(self, rng):
        self.rng = rng
        self.people = [(f"{f} {l}", f"{f.lower()}.{l.lower()}@{rng.choice(DOMAINS)}")
                       for f in FIRST_NAMES for l in LAST_NAMES]
        self.people = [(n, a.encode("ascii", "replace").decode().replace("?", "x"))
                       for n, a in self.people]
        self.threads = {name: [] for name, _ in LISTS}
        self.clock = time.mktime((2019, 1, 1, 0, 0, 0, 0, 0, -1))
        self.ids = 0

    def when(self):
        self.clock += self.rng.randint(30, 900)
        t = time.gmtime(self.clock)
        zone = self.rng.choice(ZONES)
        rfc = (f"{WEEKDAYS[t.tm_wday]}, {t.tm_mday} {MONTHS[t.tm_mon - 1]} {t.tm_year} "
               f"{t.tm_hour:02d}:{t.tm_min:02d}:{t.tm_sec:02d} {zone}")
        ctime = (f"{WEEKDAYS[t.tm_wday]} {MONTHS[t.tm_mon - 1]} {t.tm_mday:2d} "
                 f"{t.tm_hour:02d}:{t.tm_min:02d}:{t.tm_sec:02d} {t.tm_year}")
        return rfc, ctime

    def sentence(self, low, high):
        words = self.rng.choices(WORDS, k=self.rng.randint(low, high))
        return " ".join(words).capitalize() + self.rng.choice([".", ".", ".", "?", "!"])

    def paragraph(self):
        lines, line = [], ""
        for _ in range(self.rng.randint(1, 5)):
            for word in self.sentence(6, 18).split():
                if len(line) + len(word) + 1 > 70:
                    lines.append(line)
                    line = word
                else:
                    line = f"{line} {word}" if line else word
        lines.append(line)
        return lines

    def body(self, name, reply):
        rng = self.rng
        lines = [rng.choice(["Hi all,", "Hello,", f"Hi {rng.choice(FIRST_NAMES)},", "Dear list,"]),
                 ""]
        if reply:
            lines.append(f"On {self.when()[0]}, {rng.choice(self.people)[0]} wrote:")
            for quoted in self.paragraph()[: rng.randint(2, 6)]:
                lines.append("> " + quoted)
            lines.append("")
        for _ in range(rng.randint(1, 4)):
            lines.extend(self.paragraph())
            lines.append("")
        if rng.random() < 0.05:
            lines.append("From my notes of last year:")  # escaped below, as mbox writers do
        lines += ["-- ", name]
        return [">" + line if line.startswith("From ") else line for line in lines]

    def subject(self, list_name):
        rng = self.rng
        threads = self.threads[list_name]
        if threads and rng.random() < 0.6:
            topic = rng.choice(threads[-40:])
            return topic, "Re: " + topic, True
        topic = f"{rng.choice(TOPICS).capitalize()}: {self.sentence(2, 7)[:-1]}"
        threads.append(topic)
        return topic, topic, False

    def message(self, list_name, list_title, envelope, multipart=False):
        """A list message as header lines and body lines."""
        rng = self.rng
        name, address = rng.choice(self.people)
        rfc, ctime = self.when()
        topic, subject, reply = self.subject(list_name)
        self.ids += 1
        message_id = f"<{self.ids:08x}.{rng.getrandbits(32):08x}@{address.split('@')[1]}>"
        head = []
        if envelope:
            head.append(f"From {address} {ctime}")
            head.append(f"Return-Path: <{address}>")
            head.append(f"Received: from mail{rng.randint(1, 9)}.{address.split('@')[1]} "
                        f"(mail.{address.split('@')[1]} [198.51.100.{rng.randint(1, 254)}])")
            head.append(f"\tby {HOST} (Postfix) with ESMTPS id {rng.getrandbits(40):010X}")
            head.append(f"\tfor <{list_name}@{HOST}>; {rfc}")
        head.append(f"Date: {rfc}")
        head.append(f"From: {name} <{address}>" if rng.random() < 0.8
                    else f"From: \"{name}\" <{address}>")
        head.append(f"To: {list_name}@{HOST}")
        if len(subject) > 60 and rng.random() < 0.5:
            cut = subject.rfind(" ", 0, 50)
            head.append(f"Subject: {subject[:cut]}")
            head.append(f" {subject[cut + 1:]}")
        else:
            head.append(f"Subject: {subject}")
        head.append(f"Message-ID: {message_id}")
        if reply:
            head.append(f"In-Reply-To: <{rng.getrandbits(48):012x}@{rng.choice(DOMAINS)}>")
        if envelope:
            head.append("MIME-Version: 1.0")
            if multipart:
                head.append('Content-Type: multipart/alternative; boundary="b1_'
                            f'{rng.getrandbits(64):016x}"')
            else:
                head.append('Content-Type: text/plain; charset="utf-8"; format=flowed')
                head.append("Content-Transfer-Encoding: 8bit")
            head.append(f"Sender: {list_name}-bounces@{HOST}")
            head.append(f"List-Id: {list_title} <{list_name}.{HOST}>")
            head.append(f"List-Unsubscribe: <https://{HOST}/mailman/options/{list_name}>,")
            head.append(f" <mailto:{list_name}-request@{HOST}?subject=unsubscribe>")
            head.append(f"X-Mailer: {rng.choice(MAILERS)}")
        body = self.body(name, reply)
        if multipart:
            boundary = None
            for line in head:
                if line.startswith("Content-Type: multipart/alternative"):
                    boundary = line.split('"')[1]
            html = ["<html><body>"] + [f"<p>{line}</p>" for line in body if line] + [
                "</body></html>"]
            body = ([f"--{boundary}", 'Content-Type: text/plain; charset="utf-8"', ""] + body +
                    ["", f"--{boundary}", 'Content-Type: text/html; charset="utf-8"', ""] + html +
                    ["", f"--{boundary}--"])
        return head, body, subject


def write_lines(path, lines):
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write("\n".join(lines))
        out.write("\n")


def mbox_file(writer, path, list_name, title, count):
    lines = []
    for _ in range(count):
        head, body, _ = writer.message(list_name, title, True,
                                       multipart=writer.rng.random() < 0.1)
        lines += head + [""] + body + [""]
    write_lines(path, lines)


def mime_digest(writer, path, list_name, title, count, issue):
    rng = writer.rng
    rfc, ctime = writer.when()
    boundary = f"==============={rng.getrandbits(60):019d}=="
    parts = [writer.message(list_name, title, False) for _ in range(count)]
    lines = [f"From {list_name}-request@{HOST}  {ctime}",
             f"Return-Path: <{list_name}-bounces@{HOST}>",
             f"Date: {rfc}",
             f"From: {list_name}-request@{HOST}",
             f"Subject: {title} Digest, Vol {issue // 50 + 1}, Issue {issue % 50 + 1}",
             f"To: {list_name}@{HOST}",
             f"Reply-To: {list_name}@{HOST}",
             f"Sender: {list_name}-bounces@{HOST}",
             "MIME-Version: 1.0",
             f'Content-Type: multipart/digest; boundary="{boundary}"',
             "",
             f"Send {title} mailing list submissions to",
             f"\t{list_name}@{HOST}",
             "",
             "Today's Topics:",
             ""]
    lines += [f"   {n}. {subject}" for n, (_, _, subject) in enumerate(parts, 1)]
    lines.append("")
    for head, body, _ in parts:
        lines += [f"--{boundary}", "Content-Type: message/rfc822", ""] + head + [""] + body + [""]
    lines += [f"--{boundary}--", "", "_______________________________________________",
              f"{title} mailing list", f"{list_name}@{HOST}"]
    write_lines(path, lines)


def plain_digest(writer, path, list_name, title, count, issue):
    rfc, _ = writer.when()
    parts = [writer.message(list_name, title, False) for _ in range(count)]
    lines = [f"Date: {rfc}",
             f"From: {list_name}-digest@{HOST}",
             f"Subject: {title} Digest V{issue // 100 + 1} #{issue % 100 + 1}",
             f"Sender: {list_name}-owner@{HOST}",
             f"To: {list_name}-digest@{HOST}",
             "",
             f"{title} Digest        Volume {issue // 100 + 1:02d} : Number {issue % 100 + 1:03d}",
             "",
             "In this issue:",
             ""]
    lines += [f"        {subject}" for _, _, subject in parts]
    lines += ["", "-" * 70, ""]
    for head, body, _ in parts:
        kept = [line for line in head
                if line.startswith(("Date:", "From:", "Subject:")) or line.startswith(" ")]
        lines += kept + [""] + body + ["", "-" * 30, ""]
    lines += [f"End of {title} Digest", "*" * 30]
    write_lines(path, lines)


def folded(name, value, width=70):
    """A header line folded as list managers fold it: at blanks, continuation lines after a tab."""
    lines, line = [], f"{name}: "
    for word in value.split(" "):
        if len(line) + len(word) > width and line.strip() != f"{name}:":
            lines.append(line.rstrip())
            line = "\t"
        line += word + " "
    lines.append(line.rstrip())
    return lines


def numbered_digest(writer, path, list_name, title, count, issue):
    """A plain digest as list managers send it, its messages numbered."""
    rng = writer.rng
    rfc, _ = writer.when()
    volume, number = issue // 365 + 1, issue % 365 + 1
    digest_id = f"{title} Digest, Vol {volume}, Issue {number}"
    posts = []
    for _ in range(count):
        head, body, subject = writer.message(list_name, title, False)
        fields = {}
        for line in head:
            if line.startswith(" "):
                fields[last] += line  # a folded Subject, unfolded first
            else:
                last, _, value = line.partition(": ")
                fields[last] = value
        recipients = [f"{list_name}@{HOST}"]
        if rng.random() < 0.3:
            recipients += [f"{n} <{a}>" for n, a in rng.sample(writer.people, rng.randint(1, 3))]
        name = fields["From"].split(" <")[0].strip('"')
        posts.append((fields, ", ".join(recipients), body, subject, name))
    lines = [f"From: {list_name}-request@{HOST}",
             f"Subject: {digest_id}",
             f"To: {list_name}@{HOST}",
             f"Reply-To: {list_name}@{HOST}",
             f"Date: {rfc}",
             f"Message-ID: <mailman.{issue}.{rng.getrandbits(32)}.{list_name}@{HOST}>",
             "MIME-Version: 1.0",
             'Content-Type: text/plain; charset="utf-8"',
             "Content-Transfer-Encoding: 8bit",
             "Precedence: list",
             f"List-Id: {title} <{list_name}.{HOST}>",
             f"Sender: {list_name}-bounces@{HOST}",
             "",
             f"Send {title} mailing list submissions to",
             f"\t{list_name}@{HOST}",
             "",
             "To subscribe or unsubscribe via the World Wide Web, visit",
             f"\thttps://{HOST}/mailman/listinfo/{list_name}",
             "or, via email, send a message with subject or body 'help' to",
             f"\t{list_name}-request@{HOST}",
             "",
             "You can reach the person managing the list at",
             f"\t{list_name}-owner@{HOST}",
             "",
             "When replying, please edit your Subject line so it is more specific",
             f'than "Re: Contents of {title} digest..."',
             "",
             "",
             "Today's Topics:",
             ""]
    for n, (_, _, _, subject, name) in enumerate(posts, 1):
        lines.append(f"  {n:2d}. {subject} ({name})")
    lines += ["", "", "-" * 70, ""]
    for n, (fields, recipients, body, _, _) in enumerate(posts, 1):
        if n > 1:
            lines += ["-" * 30, ""]
        lines += [f"Message: {n}", f"Date: {fields['Date']}", f"From: {fields['From']}"]
        lines += folded("To", recipients)
        lines += folded("Subject", fields["Subject"])
        lines += [f"Message-ID: {fields['Message-ID']}",
                  'Content-Type: text/plain; charset="utf-8"', ""]
        lines += body + [""]
    lines += ["-" * 30, "", "Subject: Digest Footer", "",
              "_______________________________________________", f"{title} mailing list",
              f"{list_name}@{HOST}", f"https://{HOST}/mailman/listinfo/{list_name}", "", "",
              "-" * 30, "", f"End of {digest_id}", "*" * len(f"End of {digest_id}")]
    write_lines(path, lines)


def numbered_digests(writer, directory, total):
    """Plain digests with numbered messages, about `total` messages in all."""
    rng = writer.rng
    os.makedirs(directory, exist_ok=True)
    written = files = 0
    while written < total:
        list_name, title = LISTS[files % len(LISTS)]
        # Most issues hold a few messages; some a single one, some a busy day's.
        count = min(total - written, rng.choice([1, 1, 2, 2, 3, 4, 5, 8, 12, 20, 35]))
        numbered_digest(writer, os.path.join(directory, f"{list_name}-{files:06d}.txt"),
                        list_name, title, count, files // len(LISTS))
        written += count
        files += 1
    print(f"{directory}: {total} messages in {files} plain digests")


def patch_lines(rng):
    """A patch as a list's archive holds many: a diff of a few files."""
    lines = ["---"]
    for _ in range(rng.randint(1, 4)):
        name = f"drivers/{rng.choice(WORDS)}/{rng.choice(WORDS)}_{rng.choice(WORDS)}.c"
        start = rng.randint(1, 2000)
        lines += [f"diff --git a/{name} b/{name}", f"index {rng.getrandbits(28):07x}.."
                  f"{rng.getrandbits(28):07x} 100644", f"--- a/{name}", f"+++ b/{name}"]
        for _ in range(rng.randint(1, 6)):
            lines.append(f"@@ -{start},12 +{start},13 @@ static int {rng.choice(WORDS)}_init(void)")
            for _ in range(rng.randint(8, 40)):
                mark = rng.choice(" " * 6 + "+-")
                words = " ".join(rng.choices(WORDS, k=rng.randint(2, 8)))
                lines.append(f"{mark}\t{words.replace(' ', '_', 1)}({rng.randint(0, 99)});")
            start += rng.randint(20, 200)
    return lines + ["-- ", "2.43.0"]


def archive_mbox(writer, path, megabytes):
    """One list's archive in one mailbox file of at least the given size."""
    rng = writer.rng
    list_name, title = LISTS[4]
    limit = megabytes * 2**20
    written = 0
    messages = 0
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        while written < limit:
            kind = rng.random()
            head, body, _ = writer.message(list_name, title, True, multipart=kind < 0.08)
            if kind > 0.998:
                body = []  # header only
            elif kind > 0.8:
                body = body[:2] + patch_lines(rng)
            elif kind > 0.79:
                # A forwarded message, inline, as many mail programs write it.
                fwd_head, fwd_body, _ = writer.message(list_name, title, False)
                body = (body[:2] + ["-------- Forwarded Message --------"] +
                        [line for line in fwd_head if not line.startswith(" ")] + [""] +
                        fwd_body)
            text = "\n".join(head + [""] + body + [""]) + "\n"
            out.write(text)
            written += len(text.encode("utf-8"))
            messages += 1
    print(f"{path}: {messages} messages, {written / 2**20:.0f} MiB")


def nested_mail(path, containers):
    """One mail of `containers` multipart containers, each inside the part of the one before."""
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write("From nest@example.org Mon May  3 10:00:00 1999\n"
                  "Date: Mon, 3 May 1999 10:00:00 +0000\n"
                  "From: Nest Example <nest@example.org>\n"
                  f"Subject: {containers} nested containers\n"
                  "MIME-Version: 1.0\n"
                  'Content-Type: multipart/mixed; boundary="nest-0"\n\n')
        for level in range(1, containers):
            out.write(f'--nest-{level - 1}\nContent-Type: multipart/mixed; '
                      f'boundary="nest-{level}"\n\n')
        out.write(f"--nest-{containers - 1}\nContent-Type: text/plain\n\nThe bottom.\n")
        for level in reversed(range(containers)):
            out.write(f"--nest-{level}--\n")
    print(f"{path}: {containers} nested containers, {os.path.getsize(path) / 2**20:.1f} MiB")


def single(writer, path, list_name, title):
    head, body, _ = writer.message(list_name, title, True)
    write_lines(path, head[1:] + [""] + body)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory", help="the corpus directory, or with --mbox the file")
    parser.add_argument("messages", type=int, help="messages, or with --mbox MiB")
    parser.add_argument("--mbox", action="store_true", help="write one list archive file")
    parser.add_argument("--plain-digests", action="store_true",
                        help="write plain digests with numbered messages only")
    parser.add_argument("--nested", action="store_true",
                        help="write one mail of MESSAGES nested multipart containers")
    parser.add_argument("--seed", type=int, default=4)
    arguments = parser.parse_args()
    if arguments.nested:
        nested_mail(arguments.directory, arguments.messages)
        return
    writer = Writer(random.Random(arguments.seed))
    if arguments.mbox:
        archive_mbox(writer, arguments.directory, arguments.messages)
        return
    if arguments.plain_digests:
        numbered_digests(writer, arguments.directory, arguments.messages)
        return
    os.makedirs(arguments.directory, exist_ok=True)
    rng = writer.rng
    total = arguments.messages
    # 72% in mbox files of up to 5000 mails, 13% in MIME digests, 12% in plain digests and 3%
    # as single messages, spread over the lists.
    quotas = {"mbox": int(total * 0.72), "mime": int(total * 0.13), "plain": int(total * 0.12)}
    quotas["single"] = total - sum(quotas.values())
    files = 0
    for kind, quota in quotas.items():
        written = 0
        number = 0
        while written < quota:
            list_name, title = LISTS[number % len(LISTS)]
            number += 1
            if kind == "mbox":
                count = min(quota - written, 5000)
                mbox_file(writer, os.path.join(arguments.directory,
                                               f"{list_name}-{number:04d}.mbox"),
                          list_name, title, count)
            elif kind == "mime":
                count = min(quota - written, rng.randint(5, 40))
                mime_digest(writer, os.path.join(arguments.directory,
                                                 f"{list_name}-v{number:05d}.dig"),
                            list_name, title, count, number)
            elif kind == "plain":
                count = min(quota - written, rng.randint(5, 40))
                plain_digest(writer, os.path.join(arguments.directory,
                                                  f"{list_name}-{number:05d}.txt"),
                             list_name, title, count, number)
            else:
                count = 1
                single(writer, os.path.join(arguments.directory, f"saved-{number:06d}.msg"),
                       list_name, title)
            written += count
            files += 1
    print(f"{arguments.directory}: {total} messages in {files} files")


if __name__ == "__main__":
    main()
