"""Checks a WAV file the image wrote: sox reads it with the expected length,
and each stretch's spectrum peaks where the stretch's note is.

wavcheck.py PLOVEX IMAGE OPTION SECONDS [START END LOW HIGH HZ]...: runs the
option into a file, then for each window [START, END) seconds checks that
the strongest frequency between LOW and HIGH Hz is HZ within 3 %."""
import os
import subprocess
import sys
import tempfile
import wave

import numpy

plovex, image, option, seconds = sys.argv[1:5]
checks = [tuple(float(x) for x in sys.argv[i:i + 5]) for i in range(5, len(sys.argv), 5)]
with tempfile.TemporaryDirectory() as work:
    path = os.path.join(work, option + ".wav")
    subprocess.run([plovex, "-headless", image, option, path], check=True, timeout=120)
    info = subprocess.run(["sox", "--i", "-D", path], check=True, capture_output=True, text=True).stdout
    if abs(float(info) - float(seconds)) > 0.01:
        sys.exit(f"sox reads {info.strip()} s, not {seconds}")
    with wave.open(path) as w:
        assert w.getnchannels() == 1 and w.getsampwidth() == 2, "16-bit mono"
        rate = w.getframerate()
        samples = numpy.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(float)
failures = 0
for start, end, low, high, hz in checks:
    window = samples[int(start * rate):int(end * rate)]
    spectrum = numpy.abs(numpy.fft.rfft(window * numpy.hanning(len(window))))
    freqs = numpy.fft.rfftfreq(len(window), 1.0 / rate)
    band = (freqs >= low) & (freqs <= high)
    peak = freqs[band][numpy.argmax(spectrum[band])]
    ok = abs(peak - hz) <= 0.03 * hz
    failures += not ok
    print(f"{start:.2f}-{end:.2f} s, {low:.0f}-{high:.0f} Hz: peak {peak:.0f} Hz, expected {hz:.0f}", "" if ok else "FAIL")
print(f"{len(checks) - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)
