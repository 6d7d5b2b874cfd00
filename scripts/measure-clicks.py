#!/usr/bin/env python3
"""Measures clicks in vantor-render's output around events a DAW session
produces: a ramp of Loop Time, Clear Loop, and the start of a render.

    scripts/measure-clicks.py VANTOR_RENDER [WORK_DIR]

For each case it prints the largest second difference of the output within
50 ms of the event (for a ramp: from 50 ms before it starts to 50 ms after it
ends), the largest elsewhere, and their ratio; a ratio of at most 2 counts as
no click. Elsewhere is the steady loop before the event, from its first pass
on: after the event, whatever the event recorded into the loop plays again.
Hiss is off, since noise bends as sharply as a click. It also prints the peak
of a pluck at 0 s in dBFS.
"""

import math
import os
import struct
import subprocess
import sys
import tempfile
from array import array

RATE = 44100
EVENT_WINDOW = 0.05  # seconds either side of an event


def write_wav(path, samples):
    """A mono 32-bit float WAV."""
    data = array("f", samples).tobytes()
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 3, 1, RATE, RATE * 4, 4, 32,
                         b"data", len(data))
    with open(path, "wb") as f:
        f.write(header + data)


def read_wav_left(path):
    """The left channel of a 32-bit float WAV as vantor-render writes it."""
    with open(path, "rb") as f:
        blob = f.read()
    at, channels = 12, 1
    while at < len(blob):
        chunk, size = struct.unpack_from("<4sI", blob, at)
        if chunk == b"fmt ":
            channels = struct.unpack_from("<H", blob, at + 10)[0]
        if chunk == b"data":
            samples = array("f")
            samples.frombytes(blob[at + 8:at + 8 + size])
            return samples[::channels]
        at += 8 + size + (size & 1)
    raise ValueError(path + ": no data chunk")


def held_sine(seconds, level=0.5, hz=220.0):
    # A 50 ms fade-in, so the start of the input is no click of its own.
    n = int(seconds * RATE)
    fade = int(0.05 * RATE)
    return [level * min(1.0, i / fade) * math.sin(2 * math.pi * hz * i / RATE) for i in range(n)]


def phrase(seconds):
    # Plucked notes of a minor pentatonic line, four a second, each a few
    # decaying harmonics with a 2 ms attack.
    notes = [220.0, 261.63, 293.66, 329.63, 392.0, 440.0, 392.0, 329.63]
    out = [0.0] * int(seconds * RATE)
    step = RATE // 4
    attack = int(0.002 * RATE)
    for k, start in enumerate(range(0, len(out), step)):
        hz = notes[k % len(notes)]
        for i in range(min(step, len(out) - start)):
            envelope = min(1.0, i / attack) * math.exp(-i / (0.12 * RATE))
            out[start + i] += 0.4 * envelope * sum(math.sin(2 * math.pi * hz * h * i / RATE) / h for h in (1, 2, 3))
    return out


def bends(samples):
    return [abs(samples[i + 1] - 2 * samples[i] + samples[i - 1]) for i in range(1, len(samples) - 1)]


def largest(bend, start, end):
    return max(bend[max(0, int(start * RATE)):min(len(bend), int(end * RATE))])


def ratio(samples, event_start, event_end, steady_start):
    """Largest bend near the event (seconds), largest in the steady stretch before it, and their ratio."""
    bend = bends(samples)
    near = largest(bend, event_start - EVENT_WINDOW, event_end + EVENT_WINDOW)
    far = largest(bend, steady_start, event_start - EVENT_WINDOW)
    return near, far, near / far


def render(tool, work, name, source, *options):
    src = os.path.join(work, name + "-in.wav")
    out = os.path.join(work, name + "-out.wav")
    write_wav(src, source)
    subprocess.run([tool, "--quiet", "--overwrite", *options, src, out], check=True)
    return read_wav_left(out)


def main():
    tool = sys.argv[1]
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="vantor-clicks-")
    os.makedirs(work, exist_ok=True)

    sources = {"sine": held_sine(18.0), "phrase": phrase(18.0)}
    # Both loops are 2 s long: their first pass plays from 2 s on.
    first_pass = 2.1
    print("| case | input | block | near the event | elsewhere | ratio |")
    print("| --- | --- | ---: | ---: | ---: | ---: |")
    for input_name, source in sources.items():
        for block in (512, 64):
            out = render(tool, work, "ramp-%s-%d" % (input_name, block), source, "--block", str(block), "--set", "hiss=0", "--ramp",
                         "loopTime=0:2000,4:2000,14:500")
            near, far, r = ratio(out, 4.0, 14.0, first_pass)
            print("| Loop Time 2000 to 500 ms over 10 s | %s | %d | %.5f | %.5f | %.2f |" % (input_name, block, near, far, r))
        # Clear at 5 s acts at the first block that starts then.
        out = render(tool, work, "clear-" + input_name, source, "--preset", "Glass Loop", "--clear-at", "5")
        clear_at = math.ceil(5.0 * RATE / 512) * 512 / RATE
        near, far, r = ratio(out, clear_at, clear_at, first_pass)
        print("| Clear Loop at 5 s, Glass Loop | %s | 512 | %.5f | %.5f | %.2f |" % (input_name, near, far, r))

    pluck = [0.0] * RATE
    for i in range(int(0.2 * RATE)):
        pluck[i] = 0.5 * math.exp(-i / (0.03 * RATE)) * math.sin(2 * math.pi * 440.0 * i / RATE + math.pi / 2)
    out = render(tool, work, "pluck", pluck)
    print()
    print("pluck at 0 s: input peak %.1f dBFS, output peak %.1f dBFS" %
          (20 * math.log10(max(map(abs, pluck))), 20 * math.log10(max(map(abs, out)))))


if __name__ == "__main__":
    main()
