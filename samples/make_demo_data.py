#!/usr/bin/env python3
"""Writes the data files that samples/demo-package.json names, into DIR/data.

Camera records are spread over the 34 provinces (about 300 000 in all), in the long record
layout: x and y are longitude and latitude in 1e-5 degrees. Images, voice, radar-mute,
display and resource data are seeded random bytes of realistic sizes. The same run always
writes the same files.
"""
import os
import random
import struct
import sys

# The program image must end below the settings sector of the second map (0x9000 + 0xE000 <
# 0x19000).
# Province order of the device's province table: approximate centre (longitude, latitude),
# spread in degrees and a weight for the share of records.
PROVINCES = [
    (116.4, 39.9, 0.6, 6), (121.5, 31.2, 0.5, 6), (117.2, 39.1, 0.5, 3), (106.5, 29.6, 1.5, 4),
    (127.6, 47.8, 4.0, 3), (125.3, 43.9, 2.5, 2), (122.6, 41.3, 2.0, 4), (111.7, 40.8, 8.0, 3),
    (114.5, 38.0, 2.0, 5), (112.5, 37.9, 1.8, 3), (108.9, 34.3, 2.0, 3), (117.0, 36.7, 2.5, 7),
    (85.6, 42.1, 8.0, 2), (91.1, 29.7, 6.0, 1), (96.0, 35.7, 5.0, 1), (103.8, 36.1, 5.0, 2),
    (106.3, 38.5, 1.5, 1), (113.7, 34.8, 2.0, 6), (119.8, 32.1, 1.8, 7), (112.3, 30.6, 2.5, 5),
    (120.2, 29.3, 1.8, 7), (117.3, 31.9, 1.8, 4), (118.3, 26.1, 1.8, 4), (115.9, 28.7, 2.0, 3),
    (112.0, 27.6, 2.0, 4), (106.7, 26.6, 2.0, 2), (103.0, 30.6, 3.0, 5), (113.3, 23.1, 2.5, 9),
    (101.7, 25.0, 3.0, 3), (108.3, 23.6, 2.5, 3), (109.8, 19.2, 0.8, 1), (114.2, 22.3, 0.2, 1),
    (113.5, 22.2, 0.05, 1), (121.0, 23.7, 1.0, 2),
]
TOTAL_RECORDS = 300000
TYPES = [(1, 38, [60, 80, 100, 120]), (2, 18, [40, 50, 60, 60]), (3, 14, [60, 80, 100, 120]),
         (4, 10, [30, 40, 50, 60]), (5, 8, [80, 100, 110, 120]), (6, 12, [40, 60, 80, 100])]


def record(x, y, kind, speed, heading, rng):
    """One record in the long layout, as three little-endian words (12 bytes)."""
    range_ = rng.randrange(100, 800)
    def magnitude(v):
        return (1 << 31 if v < 0 else 0) | ((abs(v) & 0x1FFFFFF) << 6)
    w0 = magnitude(x) | ((range_ >> 6) & 0x3F)
    w1 = magnitude(y) | (range_ & 0x3F)
    w2 = (1 << 31) | ((kind & 0x7F) << 24) | (((speed // 10) & 0xF) << 20) | ((heading & 0x1FF) << 11)
    if speed % 10:
        w2 |= 1 << 6
    return struct.pack('<III', w0, w1, w2), y


def province_records(index, count, rng):
    lon, lat, spread, _ = PROVINCES[index]
    out = []
    weights = [t[1] for t in TYPES]
    for _ in range(count):
        kind, _, speeds = rng.choices(TYPES, weights)[0]
        x = int((lon + rng.uniform(-spread, spread)) * 100000)
        y = int((lat + rng.uniform(-spread * 0.7, spread * 0.7)) * 100000)
        heading = rng.choice([511, rng.randrange(0, 360)])
        out.append(record(x, y, kind, rng.choice(speeds), heading, rng))
    return out


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: make_demo_data.py DIR')
    data = os.path.join(sys.argv[1], 'data')
    os.makedirs(data, exist_ok=True)
    rng = random.Random(20240501)
    weight_sum = sum(p[3] for p in PROVINCES)
    everything = []
    for i, p in enumerate(PROVINCES):
        records = province_records(i, TOTAL_RECORDS * p[3] // weight_sum, rng)
        write(os.path.join(data, 'province-%02d.bin' % i), b''.join(r for r, _ in records))
        everything.extend(records)
    # The whole country in the compact form: date, count, then the records by latitude.
    everything.sort(key=lambda r: r[1])
    if len(everything) % 2:
        everything.pop()  # an enciphered section is a whole number of 8-byte blocks
    date = 1714521600  # 2024-05-01
    write(os.path.join(data, 'camera-compact.bin'),
          struct.pack('<II', date, len(everything)) + b''.join(r for r, _ in everything))
    sizes = {'boot.bin': 0x5C00, 'app.bin': 0xE000, 'voice.bin': 0x180000, 'radar-mute.bin': 0x10000,
             'display.bin': 0x32000, 'tool.bin': 0x48000, 'resource-0.bin': 0x6000, 'resource-1.bin': 0x2400}
    for name, size in sizes.items():
        head = struct.pack('<II', date, date)  # version words, as the data regions carry them
        write(os.path.join(data, name), head + rng.randbytes(size - len(head)))
    print('%d camera records over %d provinces' % (len(everything), len(PROVINCES)))


if __name__ == '__main__':
    main()
