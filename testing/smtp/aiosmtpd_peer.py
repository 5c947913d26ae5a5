#!/usr/bin/python3
"""A receiving SMTP peer for the mail sender's tests, on Debian's python3-aiosmtpd.

Usage: aiosmtpd_peer.py <certificate.pem> <key.pem> <login> <password>

Listens on 127.0.0.1 on a free port and prints "port <n>". It offers STARTTLS with the certificate, takes AUTH
(LOGIN among others) only over TLS and only for the given login and password, and requires it before a mail.
For each accepted log-in it prints "auth <login>"; for each stored mail it prints what the mail decodes to with
Python's own e-mail package: "from <address>", "to <address>" per recipient, "header <name> <value>" per
header, per leaf part "part <content type> <file name or -> <decoded bytes in hex>" (line ends of text parts
given as LF), then "end". Ends at end of standard input.
"""
import asyncio
import email
import email.policy
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class Handler:
    async def handle_DATA(self, server, session, envelope):
        say("from " + envelope.mail_from)
        for rcpt in envelope.rcpt_tos:
            say("to " + rcpt)
        message = email.message_from_bytes(envelope.content, policy=email.policy.compat32)
        for name, value in message.items():
            say("header %s %s" % (name, " ".join(str(value).split())))
        for part in message.walk():
            if part.is_multipart():
                continue
            data = part.get_payload(decode=True) or b""
            if part.get_content_maintype() == "text":
                data = data.replace(b"\r\n", b"\n")
            say("part %s %s %s" % (part.get_content_type(), part.get_filename() or "-", data.hex()))
        say("end")
        return "250 2.0.0 stored"


def main():
    certificate, key, login, password = sys.argv[1:5]
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(certificate, key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and auth_data.login == login.encode() \
            and auth_data.password == password.encode()
        if ok:
            say("auth " + auth_data.login.decode())
        return AuthResult(success=ok)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    factory = lambda: SMTP(Handler(), tls_context=context, require_starttls=True, auth_required=True,
                           auth_require_tls=True, authenticator=authenticator, hostname="127.0.0.1", loop=loop)
    server = loop.run_until_complete(loop.create_server(factory, host="127.0.0.1", port=0))
    say("port %d" % server.sockets[0].getsockname()[1])
    stop = asyncio.Event()
    loop.add_reader(sys.stdin.fileno(), lambda: stop.set() if not sys.stdin.buffer.read1(4096) else None)
    loop.run_until_complete(stop.wait())
    server.close()
    loop.run_until_complete(server.wait_closed())


if __name__ == "__main__":
    main()
