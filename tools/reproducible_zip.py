"""Writes a zip of the files below a folder whose bytes depend on the
files' names and contents alone: sorted names, every entry dated
SOURCE_DATE_EPOCH, mode 0644, and no extra fields.

Usage: SOURCE_DATE_EPOCH=N reproducible_zip.py ZIP FOLDER
"""

import os
import sys
import time
import zipfile


def main():
    target, folder = sys.argv[1], sys.argv[2]
    stamp = time.gmtime(int(os.environ["SOURCE_DATE_EPOCH"]))[:6]
    parent = os.path.dirname(os.path.abspath(folder))
    names = sorted(os.path.relpath(os.path.join(root, name), parent)
                   for root, _, files in os.walk(folder) for name in files)
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for name in names:
            entry = zipfile.ZipInfo(name, date_time=stamp)
            entry.external_attr = 0o100644 << 16
            entry.create_system = 3  # Unix, so that the mode counts
            entry.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(parent, name), "rb") as file:
                archive.writestr(entry, file.read())


if __name__ == "__main__":
    main()
