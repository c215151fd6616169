"""Keys or unkeys fuzz seeds whose tail is a package trailer.

Trailers are stored XOR'd with the build's trailer key, eight bytes cycling from the trailer's
start; every trailer form is a whole number of eight-byte steps long and ends the file, so the
key stream lines up with the file's end. Applying it over the last 520 bytes (the longest form,
or the whole of a shorter file) turns a keyed seed into an unkeyed one and back, so the seeds
kept in the tree name no key and the fuzz pass keys them with the key of the build it tests.

usage: trailer_key.py SETTINGS_HEADER SOURCE_FOLDER DESTINATION_FOLDER
"""
import os
import re
import sys

TAIL = 520


def trailer_key(header_path):
    text = open(header_path, encoding="utf-8").read()
    found = re.search(r'kTrailerKey\[\]\s*=\s*"([^"]{8})"', text)
    if not found:
        sys.exit("no 8-character kTrailerKey in " + header_path)
    return found.group(1).encode("ascii")


def apply_key(data, key):
    out = bytearray(data)
    start = max(0, len(out) - TAIL)
    for i in range(start, len(out)):
        out[i] ^= key[(i - len(out)) % 8]
    return bytes(out)


def main():
    header, source, destination = sys.argv[1:4]
    key = trailer_key(header)
    os.makedirs(destination, exist_ok=True)
    for name in sorted(os.listdir(source)):
        with open(os.path.join(source, name), "rb") as f:
            data = f.read()
        with open(os.path.join(destination, name), "wb") as f:
            f.write(apply_key(data, key))


if __name__ == "__main__":
    main()
