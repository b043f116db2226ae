#!/usr/bin/env python3
"""Packs a skin for the toolkit's tests: the layouts of resources/skin and,
for every image the skin names, a plain picture of the size it is drawn at,
in one flat colour per kind of picture; and a small window icon. Images
named by the layouts but absent from the skin stay absent.

Usage: make_test_skin.py <layout folder> <zip out> <icon out>
"""
import struct
import sys
import zipfile
import zlib
from pathlib import Path

IMAGES = {
    "img/app_logo.png": (104, 104), "img/arrow.png": (39, 28), "img/bkg_custom_install.png": (664, 596),
    "img/bkg_main.png": (664, 480), "img/bkg_message.png": (464, 220), "img/bkg_sdk_main.png": (606, 412),
    "img/browse_btn_hover.png": (72, 28), "img/browse_btn_normal.png": (72, 28),
    "img/cancel_btn_hover.png": (112, 40), "img/cancel_btn_normal.png": (112, 40),
    "img/carousel_0.png": (664, 355), "img/carousel_1.png": (664, 355), "img/carousel_2.png": (664, 355),
    "img/carousel_3.png": (664, 355), "img/carousel_disable_btn.png": (12, 12),
    "img/carousel_enable_btn.png": (12, 12), "img/close_btn_hover.png": (16, 16),
    "img/close_btn_normal.png": (16, 16), "img/confirm_btn_hover.png": (112, 40),
    "img/confirm_btn_normal.png": (112, 40), "img/custom_install_edit.png": (614, 32),
    "img/expand_down_btn_hover.png": (16, 16), "img/expand_down_btn_normal.png": (16, 16),
    "img/expand_up_btn_hover.png": (16, 16), "img/expand_up_btn_normal.png": (16, 16),
    "img/feedback_icon.png": (17, 17), "img/icon_background.png": (312, 312),
    "img/main_app_btn_disable.png": (148, 42), "img/main_app_btn_hover.png": (148, 42),
    "img/main_app_btn_normal.png": (148, 42), "img/minimum_btn_hover.png": (16, 16),
    "img/minimum_btn_normal.png": (16, 16), "img/normal_opt.png": (16, 16),
    "img/process_light.png": (614, 4), "img/process_normal.png": (614, 4),
    "img/sdk_cancel_btn_hover.png": (136, 48), "img/sdk_cancel_btn_normal.png": (136, 48),
    "img/sdk_confirm_btn_disable.png": (136, 48), "img/sdk_confirm_btn_hover.png": (136, 48),
    "img/sdk_confirm_btn_normal.png": (136, 48), "img/sdk_kro.png": (104, 104),
    "img/select_opt.png": (16, 16), "img/kro_title.png": (88, 16),
}

COLOURS = [  # (name part, RGBA)
    ("bkg_", (250, 251, 253, 255)), ("carousel_disable", (200, 200, 200, 255)),
    ("carousel_enable", (0, 128, 255, 255)), ("carousel_", (225, 236, 250, 255)),
    ("close_", (90, 90, 90, 255)), ("minimum_", (90, 90, 90, 255)), ("select_opt", (0, 128, 255, 255)),
    ("normal_opt", (190, 190, 190, 255)), ("cancel", (236, 236, 236, 255)), ("edit", (242, 242, 242, 255)),
    ("process_light", (0, 128, 255, 255)), ("process_normal", (230, 230, 230, 255)),
    ("", (0, 128, 255, 255)),
]

FIXED_TIME = (1980, 1, 1, 0, 0, 0)


def colour_of(name):
    return next(rgba for part, rgba in COLOURS if part in name)


def png(width, height, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    row = b"\x00" + bytes(rgba) * width
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(row * height))
            + chunk(b"IEND", b""))


def icon(size=32):
    pixels = b"".join(bytes((255, 128, 0, 255)) for _ in range(size * size))  # BGRA, blue
    mask = b"\x00" * (((size + 31) // 32) * 4 * size)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = info + pixels + mask
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 22) + image


def add(archive, name, data, method):
    entry = zipfile.ZipInfo(name, FIXED_TIME)
    entry.compress_type = method
    archive.writestr(entry, data)


def main(layouts, out_zip, out_icon):
    with zipfile.ZipFile(out_zip, "w") as archive:
        for layout in sorted(Path(layouts).glob("*.xml")):
            add(archive, layout.name, layout.read_bytes(), zipfile.ZIP_DEFLATED)
        add(archive, "img/", b"", zipfile.ZIP_STORED)
        for i, (name, (width, height)) in enumerate(sorted(IMAGES.items())):
            method = zipfile.ZIP_DEFLATED if i % 2 else zipfile.ZIP_STORED
            add(archive, name, png(width, height, colour_of(name)), method)
    Path(out_icon).write_bytes(icon())


if __name__ == "__main__":
    main(*sys.argv[1:4])
