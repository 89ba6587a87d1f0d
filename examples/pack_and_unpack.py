#!/usr/bin/env python3
"""Packs the named files into an archive with the zelk package, lists it,
restores it into a directory and checks every restored file against its
original; then packs and unpacks the same files in memory.

    pack_and_unpack.py ARCHIVE DIRECTORY FILE...

Each FILE comes back as DIRECTORY/_FILE. The exit status is 0 when every
file came back identical and 1 otherwise; a failure is reported with its
class and message. Ctrl-C stops a run and removes the file it was writing.
"""
import os
import sys

import zelk


def main(archive, directory, files):
    def progress(name, done, total):
        print("\r%s: %d of %d bytes" % (name, done, total), end="", file=sys.stderr)

    try:
        zelk.pack(archive, files, block_size=1 << 20, progress=progress)
        print(file=sys.stderr)
        for entry in zelk.list(archive, memory_limit=64 << 20):
            print("%12d %s" % (entry.size, "(failed)" if entry.failed else entry.name))
        zelk.unpack(archive, directory=directory, memory_limit=64 << 20)
    except zelk.Error as failure:
        print("pack_and_unpack.py: %s (%s)" % (failure, type(failure).__name__), file=sys.stderr)
        return 1

    contents = {}
    for name in files:
        with open(name, "rb") as f:
            contents[name] = f.read()
    identical = True
    for name, data in contents.items():
        with open(os.path.join(directory, "_" + name), "rb") as f:
            if f.read() != data:
                print("pack_and_unpack.py: %s differs" % name, file=sys.stderr)
                identical = False
    in_memory = zelk.unpack_bytes(zelk.pack_bytes(contents))
    if {e.name: e.data for e in in_memory} != contents:
        print("pack_and_unpack.py: the round trip in memory differs", file=sys.stderr)
        identical = False
    if identical:
        print("packed and restored %d files, all identical" % len(files))
    return 0 if identical else 1


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit("usage: pack_and_unpack.py ARCHIVE DIRECTORY FILE...")
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
