#!/usr/bin/env python3
"""After a failure on a terminal, zelk waits for one key, which it neither
echoes nor waits for Enter after; the terminal's mode is as before once it
has ended, also when a signal ends it during the wait.
    check_key_wait.py ZELK_BINARY"""
import os
import select
import signal
import subprocess
import sys
import termios
import time

zelk = sys.argv[1]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def read_until(master, text, seconds):
    seen = b""
    deadline = time.monotonic() + seconds
    while text not in seen and time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                seen += os.read(master, 4096)
            except OSError:
                break
    return seen


def local_modes(fd):
    return termios.tcgetattr(fd)[3] & (termios.ECHO | termios.ICANON)


def waiting_run():
    """zelk without arguments on a fresh terminal, once it waits for the key."""
    master, slave = os.openpty()
    before = termios.tcgetattr(slave)
    run = subprocess.Popen([zelk], stdin=slave, stdout=slave, stderr=slave, close_fds=True)
    shown = read_until(master, b"Default: -b4m or -b4096k", 10)
    if b"Default: -b4m or -b4096k" not in shown:
        fail("the usage text did not appear: %r" % shown)
    deadline = time.monotonic() + 5
    while local_modes(slave) != 0 and time.monotonic() < deadline:
        time.sleep(0.01)
    if local_modes(slave) != 0:
        fail("the terminal still echoes and waits for lines during the wait")
    return master, slave, before, run


# One key, no Enter: the run ends, the key is not echoed, the mode is back.
master, slave, before, run = waiting_run()
time.sleep(0.2)
if run.poll() is not None:
    fail("ended before a key was pressed")
os.write(master, b"x")
try:
    status = run.wait(5)
except subprocess.TimeoutExpired:
    run.kill()
    fail("one key without Enter did not end the wait")
rest = read_until(master, b"x", 0.3)
if b"x" in rest:
    fail("the key was echoed: %r" % rest)
plain = subprocess.run([zelk], stdin=subprocess.DEVNULL, capture_output=True).returncode
if status != plain:
    fail("status %d on a terminal, %d without one" % (status, plain))
if termios.tcgetattr(slave) != before:
    fail("the terminal's mode was not restored after the key")
os.close(master)
os.close(slave)

# A signal during the wait: the run ends by it, and the mode is back.
master, slave, before, run = waiting_run()
run.send_signal(signal.SIGTERM)
try:
    status = run.wait(5)
except subprocess.TimeoutExpired:
    run.kill()
    fail("SIGTERM did not end the wait")
if status != -signal.SIGTERM:
    fail("ended with %d, not by SIGTERM" % status)
if termios.tcgetattr(slave) != before:
    fail("the terminal's mode was not restored after the signal")
print("ok")
