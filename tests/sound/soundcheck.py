"""The sound tests' samples and checks.

  soundcheck.py noise FILE SECONDS SEED   a WAV of pseudo-random stereo samples over the full range
  soundcheck.py ramp FILE SECONDS         a WAV whose left samples count frames, right the negation
  soundcheck.py drain FIFO RAW            copies a pipe sink's FIFO to RAW until stopped, through a pipe
                                          buffer of seconds, so that a busy machine loses nothing
  soundcheck.py feed RAW FIFO             writes samples into a pipe source's FIFO at the real rate
  soundcheck.py raw WAV RAW               the WAV's samples as raw s16le (to feed a pipe source)
  soundcheck.py find WAV RECORDING        WAV's samples are in the raw recording, sample for sample,
                                          once aligned by cross-correlation
  soundcheck.py counted RECORDING FRAMES  the recording holds the ramp's FRAMES frames in order, none
                                          missing or repeated
  soundcheck.py within WAV RAW            the WAV the image recorded is an unbroken run of RAW's samples
"""
import fcntl
import os
import signal
import struct
import sys
import time

import numpy as np

RATE = 44100


def write_wav(name, frames):
    data = frames.astype('<i2').tobytes()
    with open(name, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ')
        f.write(struct.pack('<IHHIIHH', 16, 1, 2, RATE, RATE * 4, 4, 16))
        f.write(b'data' + struct.pack('<I', len(data)) + data)


def read_wav(name):
    b = open(name, 'rb').read()
    at = b.index(b'data')
    (size,) = struct.unpack('<I', b[at + 4:at + 8])
    return np.frombuffer(b[at + 8:at + 8 + size], '<i2').reshape(-1, 2)


def read_raw(name):
    b = open(name, 'rb').read()
    return np.frombuffer(b[:len(b) // 4 * 4], '<i2').reshape(-1, 2)


def offset_of(needle, haystack):
    """Where needle's start best matches in haystack: the peak of the cross-correlation of the left channel."""
    n = 1 << int(np.ceil(np.log2(len(haystack) + len(needle))))
    a = np.fft.rfft(haystack[:, 0].astype(float), n)
    b = np.fft.rfft(needle[:, 0].astype(float), n)
    corr = np.fft.irfft(a * np.conj(b), n)[:len(haystack)]
    return int(np.argmax(corr))


def find(wav, recording):
    want, got = read_wav(wav), read_raw(recording)
    if len(got) < len(want):
        return f'the recording has {len(got)} frames, fewer than the {len(want)} played'
    at = offset_of(want, got)
    seen = got[at:at + len(want)]
    if len(seen) < len(want):
        return f'the recording ends {len(want) - len(seen)} frames early after frame {at}'
    wrong = np.nonzero(np.any(seen != want, axis=1))[0]
    if len(wrong):
        i = wrong[0]
        return f'at frame {at}: {len(wrong)} frames differ, the first at {i}: {seen[i].tolist()} for {want[i].tolist()}'
    print(f'all {len(want)} frames found exact at frame {at} of the recording')
    return None


def counted(recording, frames):
    left = read_raw(recording)[:, 0].astype(np.int64)
    frames = int(frames)
    starts = np.nonzero(left == 1)[0]
    if not len(starts):
        return 'the ramp never starts in the recording'
    run = left[starts[0]:starts[0] + frames]
    expected = (np.arange(1, frames + 1) + 32768) % 65536 - 32768
    if len(run) < frames:
        return f'the recording ends after {len(run)} of {frames} frames'
    bad = np.nonzero(run != expected)[0]
    if len(bad):
        i = bad[0]
        kind = 'silence' if run[i] == 0 else 'a gap' if run[i] > expected[i] else 'a repeat'
        return f'frame {i + 1} of the ramp is {run[i]}: {kind}'
    print(f'all {frames} frames in order, none missing or repeated')
    return None


def within(wav, raw):
    """The image's recording is one unbroken run of the samples fed (it may start late)."""
    got, fed = read_wav(wav), read_raw(raw)
    if not len(got):
        return 'the image recorded nothing'
    at = fed.tobytes().find(got.tobytes())
    if at < 0 or at % 4:
        best = offset_of(got, fed)
        seen = fed[best:best + len(got)]
        wrong = np.nonzero(np.any(seen != got[:len(seen)], axis=1))[0]
        return f'the recording is not a run of the fed samples: aligned at fed frame {best}, {len(wrong)} frames differ'
    print(f'all {len(got)} recorded frames are the fed frames from frame {at // 4} on')
    return None


def paced(seconds, step):
    """Yields the bytes due by now, in steps of `step` frames, for that many seconds."""
    start = time.monotonic()
    sent = 0
    while sent < seconds * RATE:
        due = int((time.monotonic() - start) * RATE) + step
        if due > sent:
            yield (due - sent) * 4
            sent = due
        time.sleep(step / RATE / 2)


def drain(fifo, raw):
    fd = os.open(fifo, os.O_RDONLY)
    try:
        fcntl.fcntl(fd, 1031, 1 << 20)  # F_SETPIPE_SZ
    except OSError:
        pass
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    with open(raw, 'wb', buffering=0) as out:
        while True:
            data = os.read(fd, 1 << 16)
            if data:
                out.write(data)
            else:  # no writer for the moment
                time.sleep(0.01)


def feed(raw, fifo):
    data = open(raw, 'rb').read()
    at = 0
    with open(fifo, 'wb', buffering=0) as sink:
        for n in paced(len(data) / 4 / RATE, 441):
            sink.write(data[at:at + n])
            at += n


def main(args):
    command = args[0]
    if command == 'noise':
        rng = np.random.default_rng(int(args[3]))
        write_wav(args[1], rng.integers(-32768, 32768, size=(int(float(args[2]) * RATE), 2)))
    elif command == 'ramp':
        n = int(float(args[2]) * RATE)
        ramp = (np.arange(1, n + 1) + 32768) % 65536 - 32768
        write_wav(args[1], np.stack([ramp, -ramp], axis=1))
    elif command == 'drain':
        drain(*args[1:])
    elif command == 'feed':
        feed(*args[1:])
    elif command == 'raw':
        open(args[2], 'wb').write(read_wav(args[1]).astype('<i2').tobytes())
    else:
        problem = {'find': find, 'counted': counted, 'within': within}[command](*args[1:])
        if problem:
            print('FAIL: ' + problem)
            return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
