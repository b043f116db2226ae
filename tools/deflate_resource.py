#!/usr/bin/env python3
"""Stores a file as the installer carries its archive plug-in: the file's
size, four bytes little-endian, then a zlib stream at the highest level.
The executable unpacks it with archive::UnpackResourceBytes.

Usage: deflate_resource.py INPUT OUTPUT
"""

import struct
import sys
import zlib


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(sys.argv[1], "rb") as source:
        data = source.read()
    if not data or len(data) >= 1 << 32:
        sys.stderr.write(f"deflate_resource: {sys.argv[1]}: size {len(data)} cannot be stored\n")
        return 1
    with open(sys.argv[2], "wb") as out:
        out.write(struct.pack("<I", len(data)) + zlib.compress(data, 9))
    return 0


if __name__ == "__main__":
    sys.exit(main())
