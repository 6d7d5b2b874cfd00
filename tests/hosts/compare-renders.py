#!/usr/bin/python3
"""Compares a host's render through the LV2 with vantor-render's: two stereo
32-bit float WAV files must hold the same number of frames and, after the
first SKIP seconds (the plug-in fades in where the renderer starts at its
values), agree to TOLERANCE in every sample; the part compared must not be
silent, or the check would prove nothing.

  compare-renders.py HOST.wav RENDER.wav SKIP TOLERANCE
"""
import struct
import sys

FLOAT_FORMAT = 3
EXTENSIBLE_FORMAT = 0xFFFE


def float_samples(path):
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"{path}: not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            tag, channels, rate = struct.unpack_from("<HHI", body)
            bits = struct.unpack_from("<H", body, 14)[0]
            if tag == EXTENSIBLE_FORMAT:
                tag = struct.unpack_from("<H", body, 24)[0]
            fmt = (tag, channels, rate, bits)
        elif chunk == b"data":
            samples = body
        pos += 8 + size + size % 2
    if fmt is None or samples is None or fmt[0] != FLOAT_FORMAT or fmt[1] != 2 or fmt[3] != 32:
        sys.exit(f"{path}: not a stereo 32-bit float WAV file ({fmt})")
    return fmt[2], struct.unpack(f"<{len(samples) // 4}f", samples[: len(samples) // 4 * 4])


def main():
    host_path, render_path, skip, tolerance = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
    rate, host = float_samples(host_path)
    render_rate, render = float_samples(render_path)
    if rate != render_rate or len(host) != len(render):
        sys.exit(f"FAIL: {host_path} has {len(host) // 2} frames at {rate} Hz, {render_path} {len(render) // 2} at {render_rate} Hz")
    first = int(skip * rate) * 2
    largest = max((abs(a - b) for a, b in zip(host[first:], render[first:])), default=0.0)
    peak = max((abs(x) for x in render[first:]), default=0.0)
    print(f"{len(host) // 2} frames; after {skip} s the largest difference is {largest:.3g} (the render's peak {peak:.3g})")
    if peak < 1e-3:
        sys.exit("FAIL: the render is silent where it is compared")
    if largest > tolerance:
        sys.exit(f"FAIL: the host's render differs from vantor-render's by more than {tolerance}")


main()
