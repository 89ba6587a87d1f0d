"""The zelk package on the installed library: the golden archives made
through it byte for byte, round trips through files, memory and streams,
every failure as its exception, the memory limit, stopping a run by its
progress callback and by Ctrl-C, and several threads at once."""
import io
import os
import resource
import signal
import subprocess
import sys
import tempfile
import threading
import unittest

import zelk

GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "golden")


def manifest():
    """(archive, block size, [files]) for each golden archive."""
    with open(os.path.join(GOLDEN, "MANIFEST")) as lines:
        for line in lines:
            if line.startswith("#") or not line.strip():
                continue
            archive, option, files = line.rstrip("\n").split("\t")[:3]
            block = zelk.DEFAULT_BLOCK_SIZE if option == "-" else int(option[2:-1]) << 10
            yield archive, block, files.split()


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Scratch(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="zelk-python.")
        self.scratch = self._dir.name
        self.addCleanup(self._dir.cleanup)

    def path(self, name):
        return os.path.join(self.scratch, name)

    def files_in_scratch(self):
        found = []
        for top, _, names in os.walk(self.scratch):
            found += [os.path.relpath(os.path.join(top, n), self.scratch) for n in names]
        return sorted(found)


class Golden(Scratch):
    inputs = os.path.join(GOLDEN, "in")

    def present(self, name):
        return os.path.exists(os.path.join(self.inputs, name))

    def test_packing_reproduces_every_golden_archive(self):
        saved = os.getcwd()
        for archive, block, files in manifest():
            golden = read(os.path.join(GOLDEN, archive))
            complete = all(self.present(f) for f in files)
            for threads in (1, 4):
                with self.subTest(archive=archive, threads=threads):
                    out = self.path(archive)
                    os.chdir(self.inputs)  # the stored names are the paths read
                    try:
                        if complete:
                            zelk.pack(out, files, block_size=block, threads=threads)
                        else:
                            with self.assertRaises(zelk.PartlyDone):
                                zelk.pack(out, files, block_size=block, threads=threads)
                    finally:
                        os.chdir(saved)
                    self.assertTrue(read(out) == golden, "through files")
                    sources = [(f, read(os.path.join(self.inputs, f)) if self.present(f) else None)
                               for f in files]
                    stream = io.BytesIO()
                    if complete:
                        zelk.pack_to(stream, sources, block_size=block, threads=threads)
                        self.assertTrue(
                            zelk.pack_bytes(sources, block_size=block, threads=threads) == golden,
                            "through memory")
                    else:
                        with self.assertRaises(zelk.PartlyDone):
                            zelk.pack_to(stream, sources, block_size=block, threads=threads)
                    self.assertTrue(stream.getvalue() == golden, "through a stream")

    def test_unpacking_testing_and_listing_restore_every_golden_archive(self):
        for archive, _, files in manifest():
            with self.subTest(archive=archive):
                path = os.path.join(GOLDEN, archive)
                expected = [(f, read(os.path.join(self.inputs, f))) if self.present(f)
                            else ("", None) for f in files]
                entries = zelk.unpack_bytes(read(path))
                self.assertEqual([(e.name, None if e.failed else e.data) for e in entries],
                                 expected)
                self.assertEqual(zelk.list(path),
                                 [zelk.Entry(n, len(d or b""), d is None) for n, d in expected])
                self.assertIsNone(zelk.test(path))
                out = self.path(archive + ".out")
                os.mkdir(out)
                zelk.unpack(path, directory=out, threads=2)
                for name, data in expected:
                    if data is not None:
                        self.assertTrue(read(os.path.join(out, "_" + name)) == data, name)
                streamed = {}

                def opened(name):
                    streamed[name] = io.BytesIO()
                    return streamed[name]

                zelk.unpack_from(io.BytesIO(read(path)), opened)
                self.assertEqual({n: s.getvalue() for n, s in streamed.items()},
                                 {n: d for n, d in expected if d is not None})


class Failing:
    """A stream whose reads or writes fail after some bytes."""

    def __init__(self, data=b"", fail_after=0):
        self.data = data
        self.at = 0
        self.fail_after = fail_after

    def read(self, size=-1):
        if self.at >= self.fail_after:
            raise OSError("the disk went away")
        chunk = self.data[self.at:self.at + min(size, 100)]
        self.at += len(chunk)
        return chunk

    def write(self, data):
        raise OSError("the disk is full")


def large_block_archive():
    """A tiny archive whose header names blocks of 256 MiB."""
    golden = bytearray(read(os.path.join(GOLDEN, "abracadabra.zk")))
    golden[5:9] = (256 << 20).to_bytes(4, "little")
    return bytes(golden)


class Failures(Scratch):
    def test_every_kind_raises_its_exception(self):
        golden = read(os.path.join(GOLDEN, "text-skewed.zk"))
        damaged = bytearray(golden)
        damaged[len(damaged) // 2] ^= 0x55
        cases = [
            ("damaged", bytes(damaged), zelk.DamagedArchive, "Damaged archive"),
            ("cut short", golden[:-7], zelk.DamagedArchive, "Damaged archive"),
            ("invalid signature", b"not an archive", zelk.InvalidSignature, "Invalid signature"),
            ("memory limit", large_block_archive(), zelk.MemoryLimitExceeded,
             "Block size needs more memory than the limit"),
        ]
        for name, data, kind, message in cases:
            with self.subTest(name):
                path = self.path(name + ".zk")
                with open(path, "wb") as f:
                    f.write(data)
                out = self.path(name)
                os.mkdir(out)
                calls = [
                    lambda: zelk.unpack_bytes(data, memory_limit=64 << 20),
                    lambda: zelk.unpack(path, directory=out, memory_limit=64 << 20),
                    lambda: zelk.test(path, memory_limit=64 << 20),
                    lambda: zelk.unpack_from(io.BytesIO(data), lambda n: io.BytesIO(),
                                             memory_limit=64 << 20),
                ]
                if name != "damaged":  # listing decodes no block: damage inside one goes unseen
                    calls.append(lambda: zelk.list(path, memory_limit=64 << 20))
                for call in calls:
                    with self.assertRaises(kind) as raised:
                        call()
                    self.assertEqual(str(raised.exception), message)
                    self.assertIsInstance(raised.exception, zelk.Error)
                self.assertEqual(os.listdir(out), [])

        missing = self.path("no/such/archive.zk")
        for call in (zelk.unpack, zelk.test, zelk.list):
            with self.assertRaises(zelk.CannotOpen):
                call(missing)
        with self.assertRaises(zelk.CannotCreate) as raised:
            zelk.pack(missing, [])
        self.assertEqual(str(raised.exception), "Can't open output")
        good = self.path("good.zk")
        with open(good, "wb") as f:
            f.write(golden)
        nowhere = self.path("nowhere")
        with self.assertRaises(zelk.CannotCreate) as raised:
            zelk.unpack(good, directory=nowhere)
        self.assertEqual(str(raised.exception), "No such directory " + nowhere)

        with self.assertRaises(zelk.CannotRead) as raised:
            zelk.pack_to(io.BytesIO(), {"a": Failing(b"x" * 1000, fail_after=300)})
        self.assertIsInstance(raised.exception.__cause__, OSError)
        with self.assertRaises(zelk.CannotWrite) as raised:
            zelk.pack_to(Failing(), {"a": b"some text"})
        self.assertIsInstance(raised.exception.__cause__, OSError)
        with self.assertRaises(zelk.CannotRead):
            zelk.unpack_from(Failing(golden, fail_after=200), lambda n: io.BytesIO())
        with self.assertRaises(zelk.CannotWrite):
            zelk.unpack_from(io.BytesIO(golden), lambda n: Failing())
        with self.assertRaises(zelk.PartlyDone):
            zelk.unpack_from(io.BytesIO(golden), lambda n: None)

        with self.assertRaises(zelk.UsageError):
            zelk.pack_bytes({"a": b"x"}, block_size=0)
        with self.assertRaises(ValueError):
            zelk.pack_bytes({"a": b"x"}, block_size=zelk.MAX_BLOCK_SIZE + 1)
        with self.assertRaises(zelk.MemoryLimitExceeded):
            zelk.pack_bytes({"a": b"x"}, block_size=64 << 20, memory_limit=64 << 20)
        with self.assertRaises(zelk.TooManyFiles):
            zelk.pack_bytes([("a", b"x")] * 256)

    def test_leaving_something_out_is_partly_done(self):
        present = self.path("present.txt")
        with open(present, "wb") as f:
            f.write(b"here")
        archive = self.path("partial.zk")
        with self.assertRaises(zelk.PartlyDone):
            zelk.pack(archive, [present, self.path("absent.txt")])
        self.assertEqual([e.failed for e in zelk.list(archive)], [False, True])

        unsafe = self.path("unsafe.zk")
        with open(unsafe, "wb") as f:
            f.write(zelk.pack_bytes({"up/../../escaped": b"x", "kept": b"y"}))
        out = self.path("out")
        os.mkdir(out)
        with self.assertRaises(zelk.PartlyDone) as raised:
            zelk.unpack(unsafe, directory=out)
        self.assertEqual(str(raised.exception), "Unsafe name up/../../escaped")
        self.assertEqual(os.listdir(out), ["_kept"])
        with self.assertRaises(zelk.PartlyDone):
            zelk.test(unsafe)

    def test_every_code_has_its_class(self):
        self.assertEqual(len(set(zelk._errors.BY_CODE.values())), 14)
        for code, kind in zelk._errors.BY_CODE.items():
            self.assertTrue(issubclass(kind, zelk.Error))
        self.assertTrue(issubclass(zelk.NotEnoughMemory, MemoryError))


class MemoryLimit(Scratch):
    def test_refused_before_its_blocks_are_allocated(self):
        """Under an address-space limit of 512 MiB the archive's 256 MiB
        blocks cannot be had: without a memory limit the run fails for want
        of memory, with one it is refused before it asks, and the peak
        resident memory stays small."""
        archive = self.path("large-block.zk")
        with open(archive, "wb") as f:
            f.write(large_block_archive())
        program = (
            "import resource, sys, zelk\n"
            "resource.setrlimit(resource.RLIMIT_AS, (512 << 20, 512 << 20))\n"
            "try:\n"
            "    zelk.test(sys.argv[1], threads=1, memory_limit=int(sys.argv[2]))\n"
            "    print('passed')\n"
            "except zelk.Error as e:\n"
            # VmHWM and not ru_maxrss, which keeps the peak of the process
            # before it ran this program.
            "    peak = [l.split()[1] for l in open('/proc/self/status') if l.startswith('VmHWM')]\n"
            "    print(type(e).__name__, peak[0])\n")
        outcomes = {}
        for limit in (0, 64 << 20):
            run = subprocess.run([sys.executable, "-c", program, archive, str(limit)],
                                 capture_output=True, text=True, check=True)
            outcomes[limit] = run.stdout.split()
        self.assertEqual(outcomes[0][0], "NotEnoughMemory")
        self.assertEqual(outcomes[64 << 20][0], "MemoryLimitExceeded")
        self.assertLess(int(outcomes[64 << 20][1]), 64 << 10, "peak RSS in KiB")


class Stopping(Scratch):
    def big_input(self, size=48 << 20):
        path = self.path("big.bin")
        with open(path, "wb") as f:
            f.write(os.urandom(size))
        return path

    def test_progress_stops_the_run_and_its_exception_is_raised(self):
        source = self.big_input(4 << 20)
        archive = self.path("big.zk")
        seen = []

        def stop(name, done, total):
            seen.append((name, done, total))
            return True

        with self.assertRaises(zelk.Interrupted):
            zelk.pack(archive, [source], block_size=1 << 20, progress=stop)
        self.assertEqual(seen, [(source, 1 << 20, 4 << 20)])
        self.assertEqual(self.files_in_scratch(), ["big.bin"])

        def fail(name, done, total):
            raise LookupError("from the callback")

        with self.assertRaises(LookupError):
            zelk.pack(archive, [source], block_size=1 << 20, progress=fail)
        self.assertEqual(self.files_in_scratch(), ["big.bin"])

        calls = []
        zelk.pack(archive, [source], block_size=1 << 20, progress=lambda *a: calls.append(a))
        self.assertEqual(len(calls), 5)  # four blocks and the entry's end
        self.assertEqual(calls[-1], (source, 4 << 20, 4 << 20))

    def test_keyboard_interrupt_stops_a_large_pack_and_leaves_no_file(self):
        source = self.big_input()
        archive = self.path("big.zk")
        started = threading.Event()

        def interrupt():
            started.wait()
            os.kill(os.getpid(), signal.SIGINT)

        sender = threading.Thread(target=interrupt)
        sender.start()
        try:
            with self.assertRaises(KeyboardInterrupt):
                zelk.pack(archive, [source], block_size=1 << 20, threads=1,
                          progress=lambda *a: started.set())
        finally:
            started.set()
            sender.join()
        self.assertEqual(self.files_in_scratch(), ["big.bin"])


class Threads(unittest.TestCase):
    def test_two_threads_packing_at_once_make_the_sequential_archives(self):
        inputs = [{"a": os.urandom(3 << 20) + bytes(1 << 20)},
                  {"b": b"".join(b"line %d\n" % (i * i % 1013) for i in range(400000))}]
        sequential = [zelk.pack_bytes(i, block_size=1 << 20, threads=2) for i in inputs]
        together = [None, None]

        def pack(k):
            together[k] = zelk.pack_bytes(inputs[k], block_size=1 << 20, threads=2)

        workers = [threading.Thread(target=pack, args=(k,)) for k in (0, 1)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        self.assertTrue(together == sequential)
        for k in (0, 1):
            self.assertEqual(zelk.unpack_bytes(together[k]),
                             [zelk.UnpackedEntry(n, d, False) for n, d in inputs[k].items()])

    def test_python_threads_run_while_the_codec_does(self):
        data = os.urandom(8 << 20)
        done = threading.Event()
        packer = threading.Thread(
            target=lambda: (zelk.pack_bytes({"a": data}, block_size=1 << 20, threads=1),
                            done.set()))
        ticks = 0
        packer.start()
        while not done.is_set():
            ticks += 1
        packer.join()
        # The GIL held for the whole run would leave the loop at 0 or a few ticks.
        self.assertGreater(ticks, 10000)


class Example(Scratch):
    def test_the_example_script_round_trips(self):
        example = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                               "pack_and_unpack.py")
        with open(self.path("a.txt"), "wb") as f:
            f.write(b"".join(b"%d\n" % i for i in range(100000)))
        os.mkdir(self.path("out"))
        run = subprocess.run([sys.executable, example, "a.zk", "out", "a.txt"], cwd=self.scratch,
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("all identical", run.stdout)
        run = subprocess.run([sys.executable, example, "a.zk", "nowhere", "a.txt"],
                             cwd=self.scratch, capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertIn("No such directory nowhere (CannotCreate)", run.stderr)


if __name__ == "__main__":
    unittest.main()
