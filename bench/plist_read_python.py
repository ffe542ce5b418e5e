# One whole-process reading of a property-list file by Python's plistlib, for
# plist-process-compare: prints the record count, or with --digest the digest that
# PlistDigest.h describes, which the C++ readers print too.
#
#     python3 plist_read_python.py [--digest] FILE
import datetime
import math
import plistlib
import struct
import sys
import zlib

EPOCH = datetime.datetime(2001, 1, 1)


class Digest:
    def __init__(self):
        self.crc = 0
        self.length = 0
        self.values = 0

    def put(self, b):
        self.crc = zlib.crc32(b, self.crc)
        self.length += len(b)

    def tag(self, t):
        self.values += 1
        self.put(t)

    def u64(self, v):
        self.put(struct.pack("<Q", v & 0xFFFFFFFFFFFFFFFF))

    def text(self, t, b):
        self.tag(t)
        self.u64(len(b))
        self.put(b)

    def value(self, v):
        if isinstance(v, bool):
            self.tag(b"t" if v else b"f")
        elif isinstance(v, int):
            self.tag(b"I" if v > 0x7FFFFFFFFFFFFFFF else b"i")
            self.u64(v)
        elif isinstance(v, float):
            self.tag(b"r")
            self.put(struct.pack("<d", v))
        elif isinstance(v, str):
            self.text(b"s", v.encode("utf-8"))
        elif isinstance(v, bytes):
            self.text(b"D", v)
        elif isinstance(v, datetime.datetime):
            self.tag(b"T")
            self.u64(math.floor((v - EPOCH).total_seconds()))
        elif isinstance(v, plistlib.UID):
            self.tag(b"u")
            self.u64(v.data)
        elif isinstance(v, list):
            self.tag(b"a")
            self.u64(len(v))
            for e in v:
                self.value(e)
        elif isinstance(v, dict):
            self.tag(b"d")
            self.u64(len(v))
            for k in sorted(v, key=lambda k: k.encode("utf-8")):
                self.text(b"s", k.encode("utf-8"))
                self.value(v[k])
        else:
            self.tag(b"?")


def main():
    args = sys.argv[1:]
    want_digest = args[:1] == ["--digest"]
    if want_digest:
        args = args[1:]
    if len(args) != 1:
        sys.exit("usage: plist_read_python.py [--digest] FILE")
    with open(args[0], "rb") as f:
        value = plistlib.load(f)
    if want_digest:
        d = Digest()
        d.value(value)
        print("crc %08x length %d values %d" % (d.crc, d.length, d.values))
    else:
        print("records %d" % len(value.get("records", [])))
    del value


main()
