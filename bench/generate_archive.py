"""Writes a sorted element-set archive and a magnitude file for benchmarks.

Usage: generate_archive.py KIND ARCHIVE MAGNITUDE_FILE MIB

KIND is one of:
  dense      up to 100,000 catalogue numbers with many element sets each, a title
             before every set, records for two numbers in three (so two
             sets in three get a new title), in name and field form by turns
  realistic  one to fifty sets for each of many numbers, name-like titles
             before most sets, records for about one number in twenty
  titled     the dense archive as nimbral titles it: a re-run with the same
             magnitude file changes nothing (the benchmark makes it by
             running nimbral on the dense archive)
"""

import random
import sys

SET_SIZE = 16 + 70 + 70
NAMES = ["ISS (ZARYA)", "NOAA 19", "STARLINK-1007", "COSMOS 2251 DEB", "SL-16 R/B",
         "IRIDIUM 33 DEB", "HST", "TIANGONG", "GPS BIIR-2  (PRN 13)", "METEOR 2-7"]


def checksum(text):
    return sum(int(c) for c in text if c.isdigit()) + text.count("-")


def element_set(number, set_number, title):
    epoch = f"{8264 + set_number % 300:05d}.{(set_number * 7919) % 100000000:08d}"
    line1 = f"1 {number}U 98067A   {epoch} -.00002182  00000-0 -11606-4 0 {set_number % 9000 + 999:4d}"
    line2 = (f"2 {number}  51.6416 247.4627 0006703 130.5360 325.0288 "
             f"15.721253915{set_number % 10000:04d}")
    text = line1 + str(checksum(line1) % 10) + "\n" + line2 + str(checksum(line2) % 10) + "\n"
    return (title + "\n" if title is not None else "") + text


def record(number, index, name):
    if index % 2 == 0:
        return f"{number}n {name}\n"
    return f"{number} 98067A      {name[:15]:15} 30.0  4.0 1.2 2.3 9.9\n"


def dense(archive, magnitude, mib):
    numbers = min(100_000, max(100, int(mib * 2**20 / SET_SIZE / 20)))
    per_number = max(1, round(mib * 2**20 / SET_SIZE / numbers))
    for index in range(numbers):
        number = f"{index:05d}"
        archive.write("".join(element_set(number, s, f"OBJECT {number}")
                              for s in range(per_number)))
        if index % 3 != 2:
            magnitude.write(record(number, index, f"SATELLITE {number}"))


def realistic(archive, magnitude, mib):
    rng = random.Random(2026)
    written = 0
    index = 0
    target = mib * 2**20
    while written < target:
        # Catalogue numbers past 99999 use a letter in the first column.
        number = f"{index:05d}" if index < 100_000 else chr(65 + index // 10000 - 10) + \
            f"{index % 10000:04d}"
        name = rng.choice(NAMES)
        sets = "".join(element_set(number, s, name if rng.random() < 0.9 else None)
                       for s in range(rng.choice([1, 2, 3, 8, 20, 50])))
        archive.write(sets)
        written += len(sets)
        if rng.random() < 0.05:
            magnitude.write(record(number, index, name + " (MAG)"))
        index += 1


def main():
    kind, archive_name, magnitude_name, mib = sys.argv[1:5]
    with open(archive_name, "w", newline="\n") as archive, \
            open(magnitude_name, "w", newline="\n") as magnitude:
        {"dense": dense, "realistic": realistic, "titled": dense}[kind](
            archive, magnitude, float(mib))


main()
