#!/usr/bin/env python3
"""Packing shows its progress when it happens: read through a pipe with the
time each byte arrives, an entry's D comes while its block is sorted, well
before the backspace and W that end the sort, with one thread and with four;
the bytes are the same for both, and those of a run that printed them all
at the end.
    check_progress_timing.py ZELK_BINARY"""
import os
import random
import re
import subprocess
import sys
import tempfile
import time

zelk = os.path.abspath(sys.argv[1])
BLOCKS = 3
BLOCK = 16 << 20
# The sort of a 16 MiB block of this text takes over half a second: D must
# come at least this long before its W.
MIN_GAP = 0.1


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def write_text(path, size):
    """Lines of words from a small vocabulary: text that sorts slowly."""
    rng = random.Random(30)
    words = ["".join(rng.choice("abcdefghij") for _ in range(rng.randint(2, 7)))
             for _ in range(3000)]
    with open(path, "w") as out:
        written = 0
        while written < size:
            line = " ".join(rng.choice(words) for _ in range(12)) + "\n"
            line = line[:size - written]
            out.write(line)
            written += len(line)


def timed_output(args, threads, cwd):
    """The command's output, and the time each of its bytes arrived."""
    env = dict(os.environ, ZELK_THREADS=str(threads))
    start = time.monotonic()
    run = subprocess.Popen(args, stdout=subprocess.PIPE, cwd=cwd, env=env)
    data, times = b"", []
    while True:
        piece = os.read(run.stdout.fileno(), 4096)
        if not piece:
            break
        data += piece
        times += [time.monotonic() - start] * len(piece)
    if run.wait() != 0:
        fail("%d threads: status %d, output %r" % (threads, run.returncode, data))
    return data, times


def masked(data):
    text = data.decode("latin-1")
    text = re.sub(r"^([^\t\n]*)\t[^\n]*", r"\1\t*", text, count=1)
    return re.sub(r"\d+ms", "#ms", text)


def main():
    scratch = tempfile.mkdtemp(prefix="zelk-progress-",
                               dir=os.environ.get("ZELK_SCRATCH") or None)
    try:
        write_text(os.path.join(scratch, "big"), BLOCKS * BLOCK - 1000)
        outputs = {}
        for threads in (1, 4):
            archive = os.path.join(scratch, "a%d.zk" % threads)
            data, times = timed_output([zelk, "e", "-b16m", archive, "big"], threads, scratch)
            outputs[threads] = masked(data)
            entry = data.index(b"\n>big: ")
            sorts = [m.start() for m in re.finditer(b"D\bW", data)]
            if len(sorts) != BLOCKS:
                fail("%d threads: %d blocks shown in %r" % (threads, len(sorts), data))
            # With one thread every block's sort is seen; with four the later
            # blocks may be sorted by the time the first one is.
            for k, at in enumerate(sorts if threads == 1 else sorts[:1]):
                gap = times[at + 1] - times[at]
                if gap < MIN_GAP:
                    fail("%d threads, block %d: D only %.3f s before its W"
                         % (threads, k + 1, gap))
            # The entry's line is out before its first block is sorted.
            if times[sorts[0] + 1] - times[entry] < MIN_GAP:
                fail("%d threads: the entry's line came late" % threads)
            os.remove(archive)
        if outputs[1] != outputs[4]:
            fail("1 and 4 threads differ: %r, %r" % (outputs[1], outputs[4]))
        expected = re.compile(r"[^\t\n]*\t\*\nblock: 16m, memory: \d+k\n>big: "
                              + re.escape("D\bW" * BLOCKS) + r"\t#ms\nTotal time: #ms\n\Z")
        if not expected.match(outputs[1]):
            fail("unexpected output %r" % outputs[1])
    finally:
        for name in os.listdir(scratch):
            os.remove(os.path.join(scratch, name))
        os.rmdir(scratch)
    print("progress shown as it happens")


main()
