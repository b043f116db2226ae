#!/usr/bin/env python3
"""Packs the installer's skin: the layouts and the drawn images in one zip.

The package is reproducible: members in a fixed order (the layouts by name,
the "img/" folder entry, the images by name), one fixed timestamp and fixed
attributes, layouts deflated at the highest level and images stored (they are
compressed PNGs already). The same inputs give the same bytes.

Usage: pack_skin.py --images DIR --out skin.zip [LAYOUT.xml ...]
DIR holds the img/ folder that draw_skin_images.py writes.
"""

import argparse
import os
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

FIXED_TIME = (1980, 1, 1, 0, 0, 0)
MSDOS_SYSTEM = 0
DIRECTORY_ATTRIBUTE = 0x10
ARCHIVE_ATTRIBUTE = 0x20


def member(name, compress_type, attributes):
    info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
    info.compress_type = compress_type
    info.create_system = MSDOS_SYSTEM
    info.external_attr = attributes
    return info


def read_layout(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        ElementTree.fromstring(data)
    except ElementTree.ParseError as error:
        raise SystemExit(f"pack_skin: {path} is not well-formed XML: {error}")
    return data


def pack(layouts, images_dir, out_path):
    image_folder = os.path.join(images_dir, "img")
    images = sorted(name for name in os.listdir(image_folder) if name.endswith(".png"))
    if not images:
        raise SystemExit(f"pack_skin: no images in {image_folder}")
    texts = [(os.path.basename(path), read_layout(path)) for path in sorted(layouts, key=os.path.basename)]
    temporary = out_path + ".tmp"
    with zipfile.ZipFile(temporary, "w") as archive:
        for name, text in texts:
            archive.writestr(member(name, zipfile.ZIP_DEFLATED, ARCHIVE_ATTRIBUTE), text, compresslevel=9)
        archive.writestr(member("img/", zipfile.ZIP_STORED, DIRECTORY_ATTRIBUTE), b"")
        for name in images:
            with open(os.path.join(image_folder, name), "rb") as f:
                archive.writestr(member("img/" + name, zipfile.ZIP_STORED, ARCHIVE_ATTRIBUTE), f.read())
    os.replace(temporary, out_path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--images", required=True, help="folder holding img/*.png")
    parser.add_argument("--out", required=True, help="the zip to write")
    parser.add_argument("layouts", nargs="*", help="layout files (.xml)")
    args = parser.parse_args()
    names = [os.path.basename(path) for path in args.layouts]
    if len(set(names)) != len(names):
        raise SystemExit("pack_skin: two layouts share a file name")
    pack(args.layouts, args.images, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
