"""A real SMTP server for the outbox's tests: aiosmtpd on 127.0.0.1.

    smtp_peer.py RECORD_DIRECTORY [LIFETIME_SECONDS]

Binds a free port, prints it on a line of its own, and records (unless RECORD_DIRECTORY is
"-") into RECORD_DIRECTORY:
  commands.log   every command verb received, one a line
  N.envelope     message N's MAIL FROM address, then its RCPT TO addresses, one a line
  N.raw          message N's data as received (dot-unstuffed by the server)
  N.subject      its Subject, decoded (UTF-8)
  N.body         its body, decoded (UTF-8, line ends LF)
Recipients whose address starts with "reject" are refused with 550. aiosmtpd's defaults stay:
7-bit text and lines of at most 1001 bytes, as real servers have. The server exits by itself
after LIFETIME_SECONDS (120 by default).
"""

import asyncio
import email
import email.policy
import os
import sys

from aiosmtpd.smtp import SMTP


class Recorder:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0

    def log_command(self, verb):
        if self.directory == "-":
            return
        with open(os.path.join(self.directory, "commands.log"), "a") as log:
            log.write(verb + "\n")

    async def handle_RCPT(self, server, session, envelope, address, options):
        if address.lower().startswith("reject"):
            return "550 5.1.1 Recipient refused"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        if self.directory == "-":
            return "250 Message accepted"
        base = os.path.join(self.directory, str(self.count))
        data = envelope.original_content or envelope.content
        message = email.message_from_bytes(data, policy=email.policy.default)
        subject = str(message.get("Subject", ""))
        body = message.get_content() if not message.is_multipart() else ""
        body = body.replace("\r\n", "\n")
        for suffix, content in ((".raw", data),
                                (".subject", subject.encode()),
                                (".body", body.encode()),
                                (".envelope", "\n".join([envelope.mail_from] +
                                                        envelope.rcpt_tos).encode())):
            with open(base + suffix, "wb") as record:
                record.write(content)
        return "250 Message accepted"


def main():
    directory = sys.argv[1]
    lifetime = float(sys.argv[2]) if len(sys.argv) > 2 else 120.0
    recorder = Recorder(directory)

    class CommandLogging(SMTP):
        async def smtp_HELO(self, arg):
            recorder.log_command("HELO")
            await super().smtp_HELO(arg)

        async def smtp_EHLO(self, arg):
            recorder.log_command("EHLO")
            await super().smtp_EHLO(arg)

        async def smtp_MAIL(self, arg):
            recorder.log_command("MAIL")
            await super().smtp_MAIL(arg)

        async def smtp_RCPT(self, arg):
            recorder.log_command("RCPT")
            await super().smtp_RCPT(arg)

        async def smtp_DATA(self, arg):
            recorder.log_command("DATA")
            await super().smtp_DATA(arg)

        async def smtp_QUIT(self, arg):
            recorder.log_command("QUIT")
            await super().smtp_QUIT(arg)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(
        lambda: CommandLogging(recorder, hostname="peer.test"), "127.0.0.1", 0))
    print(server.sockets[0].getsockname()[1], flush=True)
    loop.call_later(lifetime, loop.stop)
    loop.run_forever()


if __name__ == "__main__":
    main()
