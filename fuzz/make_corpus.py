#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/ (run once; the outputs are
committed). Archives come from tests/support/make_archives.py, trimmed to the small ones; the
texts are written by hand.

Usage: /usr/bin/python3 fuzz/make_corpus.py
"""

import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
MAKE_ARCHIVES = os.path.join(HERE, "..", "tests", "support", "make_archives.py")
LIMIT = 4096


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def local_records(archive):
    """Each entry's local record (header, name, extra, data) found through the directory."""
    end = archive.rfind(b"PK\x05\x06")
    if end < 0:
        return []
    count, size, offset = struct.unpack("<HII", archive[end + 10:end + 20])
    records = []
    pos = offset
    for _ in range(count):
        if archive[pos:pos + 4] != b"PK\x01\x02":
            break
        packed, = struct.unpack("<I", archive[pos + 20:pos + 24])
        name_len, extra_len, comment_len = struct.unpack("<HHH", archive[pos + 28:pos + 34])
        local, = struct.unpack("<I", archive[pos + 42:pos + 46])
        if local + 30 <= len(archive):
            lname, lextra = struct.unpack("<HH", archive[local + 26:local + 30])
            records.append(archive[local:local + 30 + lname + lextra + packed])
        pos += 46 + name_len + extra_len + comment_len
    return records


def archives():
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([sys.executable, MAKE_ARCHIVES, out], check=True)
        for file in sorted(os.listdir(out)):
            if file.endswith(".zip"):
                with open(os.path.join(out, file), "rb") as f:
                    yield file[:-4], f.read()


def main():
    for name, data in archives():
        if len(data) <= LIMIT:
            write("central_dir_fuzzer", name, data)
        for i, record in enumerate(local_records(data)[:2]):
            if len(record) <= LIMIT:
                # Two leading bytes choose the reader's buffer size.
                size = struct.pack("<H", [65535, 7][i % 2])
                write("entry_fuzzer", "%s-%d" % (name, i), size + record)

    strings = {
        "url-slash": (3, 0, b"http://h/a/b.zip", b"/", b"host"),
        "scheme": (1, 3, b"gopher://h/a.zip", b"://", b"http"),
        "overlap": (2, 1, b"aaaa", b"aa", b"b"),
        "append": (3, -1, b"a,b", b",", b"c"),
        "prepend": (0, 5, b"x", b"::", b"y"),
        "user": (3, 8, b"ftp://user@h/x.zip", b"/", b""),
        "empty-sep": (1, 0, b"abc", b"", b"z"),
        "past": (9, 100, b"a/b", b"/", b"q"),
    }
    for name, (n, pos, text, sep, new) in strings.items():
        data = struct.pack("<bb", n, pos) + text + b"\0" + sep + b"\0" + new
        write("string_fuzzer", name, data)

    addresses = [
        b"ftp://user:pa%3Ass@host:21/dir/a.zip",
        b"example.org/a.zip",
        b"gopher://h/x.zip",
        b"HTTPS://h:8443/a.zip?x=1#frag",
        b"http://a@b@c/d@e.zip",
        b"http://h?q@x/a.zip",
        b"http://:@h/",
        b"ftp://%zz:%4@h",
        b"://",
        b"http://h/dir/%2Fname.zip",
    ]
    for i, text in enumerate(addresses):
        write("address_fuzzer", "address-%02d" % i, text)

    # First byte: the size of the pieces the replies arrive in.
    replies = {
        "pasv": b"\x05227 Entering Passive Mode (127,0,0,1,195,80)\r\n",
        "pasv-other-host": b"\x40227 Entering Passive Mode (10,9,8,7,4,1).\r\n226 Done\r\n",
        "pasv-bad": b"\x01227 (256,0,0,1,1,1)\r\n227 (1,2,3,4,5)\r\n227 Entering (1,2,3,4,5,6\r\n",
        "multiline": b"\x07230-Welcome\r\n230-to the\r\n 230 not the end\r\n230 Logged in\r\n",
        "multiline-open": b"\x90220-banner\r\n" + b"220-more banner lines\r\n" * 40,
        "size": b"\x03213 123456789\r\n213  00042\r\n213 999999999999999999999\r\n",
        "bare-lf": b"\x20150 Opening\n226 Done\n421 Timeout\n",
        "no-code": b"\x11hello\r\n2\r\n99 x\r\n600 bad\r\n",
        "nul": b"\x02227 Entering\x00 (1,2,3,4,5,6)\r\n",
        "long-line": b"\xff200 " + b"x" * 3000 + b"\r\n",
    }
    for name, data in replies.items():
        write("ftp_reply_fuzzer", name, data)


if __name__ == "__main__":
    main()
