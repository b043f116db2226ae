#!/usr/bin/env python3
"""Appends an install configuration to a built installer.

The installer reads its configuration from the end of its own file: the JSON
text (optionally padded with NUL bytes), then a 40-byte trailer: magic 0x0EF4
(16-bit, little-endian), the block length N (32-bit, little-endian), the MD5 of
the N bytes as 32 hexadecimal digits and a NUL, and one unused byte.

usage: append_install_config.py INSTALLER CONFIG.json [-o OUTPUT] [--pad N]
  Without -o the installer is changed in place. CONFIG may be "-" for stdin.
  --pad adds N NUL bytes after the JSON inside the block (the digest covers them).
"""
import argparse
import hashlib
import json
import shutil
import struct
import sys

MAGIC = 0x0EF4
TRAILER_SIZE = 40


def build_block(config_text: bytes, pad: int) -> bytes:
    block = config_text + b"\0" * pad
    if not block:
        raise ValueError("the configuration is empty")
    digest = hashlib.md5(block).hexdigest().upper().encode("ascii")
    trailer = struct.pack("<HI", MAGIC, len(block)) + digest + b"\0" + b"\0"
    assert len(trailer) == TRAILER_SIZE
    return block + trailer


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("installer")
    parser.add_argument("config")
    parser.add_argument("-o", "--output")
    parser.add_argument("--pad", type=int, default=0)
    args = parser.parse_args()

    raw = sys.stdin.buffer.read() if args.config == "-" else open(args.config, "rb").read()
    # Refuse text that is not JSON: the installer would only log and fall back
    # to its defaults, which is never what the packager meant.
    json.loads(raw.decode("utf-8"))
    output = args.output or args.installer
    if output != args.installer:
        shutil.copyfile(args.installer, output)
    with open(output, "ab") as f:
        f.write(build_block(raw, args.pad))
    return 0


if __name__ == "__main__":
    sys.exit(main())
