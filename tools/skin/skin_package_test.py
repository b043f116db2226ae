#!/usr/bin/python3
"""Checks the skin package the build made: its members, their order, times
and compression, every image at the size the windows expect, the product
icon, and that drawing and packing again gives the same bytes.

Usage: skin_package_test.py --package skin.zip --icon pellora.ico [LAYOUT.xml ...]
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

from PIL import Image

TOOLS = os.path.dirname(os.path.abspath(__file__))
ARGS = None

# Every image of the package and its size in pixels (width, height).
EXPECTED_IMAGES = {
    "app_logo.png": (104, 104),
    "arrow.png": (39, 28),
    "bkg_custom_install.png": (664, 596),
    "bkg_main.png": (664, 480),
    "bkg_message.png": (464, 220),
    "bkg_sdk_main.png": (606, 412),
    "browse_btn_hover.png": (72, 28),
    "browse_btn_normal.png": (72, 28),
    "cancel_btn_hover.png": (112, 40),
    "cancel_btn_normal.png": (112, 40),
    "carousel_0.png": (664, 355),
    "carousel_1.png": (664, 355),
    "carousel_2.png": (664, 355),
    "carousel_3.png": (664, 355),
    "carousel_disable_btn.png": (12, 12),
    "carousel_enable_btn.png": (12, 12),
    "close_btn_hover.png": (16, 16),
    "close_btn_normal.png": (16, 16),
    "confirm_btn_hover.png": (112, 40),
    "confirm_btn_normal.png": (112, 40),
    "custom_install_edit.png": (614, 32),
    "expand_down_btn_hover.png": (16, 16),
    "expand_down_btn_normal.png": (16, 16),
    "expand_up_btn_hover.png": (16, 16),
    "expand_up_btn_normal.png": (16, 16),
    "feedback_icon.png": (17, 17),
    "icon_background.png": (312, 312),
    "kro_title.png": (88, 16),
    "main_app_btn_disable.png": (148, 42),
    "main_app_btn_hover.png": (148, 42),
    "main_app_btn_normal.png": (148, 42),
    "minimum_btn_hover.png": (16, 16),
    "minimum_btn_normal.png": (16, 16),
    "normal_opt.png": (16, 16),
    "process_light.png": (614, 4),
    "process_normal.png": (614, 4),
    "sdk_cancel_btn_hover.png": (136, 48),
    "sdk_cancel_btn_normal.png": (136, 48),
    "sdk_confirm_btn_disable.png": (136, 48),
    "sdk_confirm_btn_hover.png": (136, 48),
    "sdk_confirm_btn_normal.png": (136, 48),
    "sdk_kro.png": (104, 104),
    "select_opt.png": (16, 16),
    # Added so that the main button is not its text alone.
    "main_btn_disable.png": (148, 42),
    "main_btn_hover.png": (148, 42),
    "main_btn_normal.png": (148, 42),
}
# Named by the main window and left out on purpose: it shows no logo there.
ABSENT_IMAGES = ["kro.png", "kro_logo_tag_mirel.png"]


def build_package(folder):
    subprocess.run([sys.executable, os.path.join(TOOLS, "draw_skin_images.py"), "--out", folder,
                    "--icon", os.path.join(folder, "pellora.ico")], check=True)
    package = os.path.join(folder, "skin.zip")
    subprocess.run([sys.executable, os.path.join(TOOLS, "pack_skin.py"), "--images", folder, "--out", package]
                   + ARGS.layouts, check=True)
    return package


def read(path):
    with open(path, "rb") as f:
        return f.read()


class SkinPackageTest(unittest.TestCase):
    def setUp(self):
        self.archive = zipfile.ZipFile(ARGS.package)
        self.infos = self.archive.infolist()

    def tearDown(self):
        self.archive.close()

    def test_drawing_and_packing_again_gives_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as first, tempfile.TemporaryDirectory() as second:
            once, twice = read(build_package(first)), read(build_package(second))
            self.assertEqual(once, twice)
            self.assertEqual(once, read(ARGS.package), "the build's package differs from a fresh one")
            self.assertEqual(read(os.path.join(first, "pellora.ico")), read(ARGS.icon))

    def test_layouts_then_the_image_folder_then_the_images_in_name_order(self):
        names = [info.filename for info in self.infos]
        layouts = sorted(os.path.basename(path) for path in ARGS.layouts)
        self.assertEqual(names[:len(layouts)], layouts)
        self.assertEqual(names[len(layouts)], "img/")
        images = names[len(layouts) + 1:]
        self.assertEqual(images, sorted(images))
        self.assertEqual(sorted(images), sorted("img/" + name for name in EXPECTED_IMAGES))

    def test_fixed_times_and_attributes_layouts_deflated_images_stored(self):
        for info in self.infos:
            self.assertEqual(info.date_time, (1980, 1, 1, 0, 0, 0), info.filename)
            self.assertEqual(info.create_system, 0, info.filename)
            if info.filename.endswith(".xml"):
                self.assertEqual(info.compress_type, zipfile.ZIP_DEFLATED, info.filename)
            else:
                self.assertEqual(info.compress_type, zipfile.ZIP_STORED, info.filename)
            self.assertEqual(info.external_attr, 0x10 if info.is_dir() else 0x20, info.filename)
        self.assertIsNone(self.archive.testzip())

    def test_layouts_are_the_source_files(self):
        for path in ARGS.layouts:
            self.assertEqual(self.archive.read(os.path.basename(path)), read(path))

    def test_every_image_has_its_size_and_is_drawn(self):
        for name, size in EXPECTED_IMAGES.items():
            with self.archive.open("img/" + name) as f:
                image = Image.open(f)
                image.load()
            self.assertEqual(image.format, "PNG", name)
            self.assertEqual(image.size, size, name)
            alpha = image.convert("RGBA").getchannel("A")
            self.assertGreater(alpha.getextrema()[1], 0, f"{name} is fully transparent")
        names = set(self.archive.namelist())
        for name in ABSENT_IMAGES:
            self.assertNotIn("img/" + name, names)

    def test_icon_holds_the_sizes_windows_ask_for(self):
        data = read(ARGS.icon)
        reserved, kind, count = struct.unpack_from("<HHH", data)
        self.assertEqual((reserved, kind), (0, 1))
        sizes = set()
        for i in range(count):
            width, height, _, _, planes, bits, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
            self.assertEqual((planes, bits), (1, 32))
            self.assertLessEqual(offset + length, len(data))
            sizes.add(width or 256)
        self.assertTrue({16, 32, 48, 256} <= sizes, sizes)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--package", required=True)
    parser.add_argument("--icon", required=True)
    parser.add_argument("layouts", nargs="*")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
