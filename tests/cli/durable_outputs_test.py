#!/usr/bin/env python3
"""Every output reaches the disk before its name does, and its name before
the run goes on, in every mode of --existing.

    durable_outputs_test.py TOOL SCRATCH FAILING_SYNC_LIBRARY

tlkconvert runs under strace, one trace per thread, on a small batch: WAV
sources in two folders, one of which the run has to create in the
destination, converted to FLAC and to MP3 (written by the lame program, which
the tool syncs after it). The destination already holds one output, so that
replace replaces, rename keeps both and skip skips.

In the thread that renames a temporary file into place, the trace must show,
in this order:
  - a sync (fdatasync or fsync) of that temporary file, answered with 0; or,
    where many outputs are made durable at once, an open of that temporary
    file and after it a sync of the whole file system (syncfs), answered
    with 0;
  - the rename;
  - a sync of the folder that holds the output, or of the whole file
    system, answered with 0.
A folder the run creates must be followed, in the same thread, by a sync of
its parent. The test fails if an output is renamed without these, or in
another order.

Then the same batch runs with FAILING_SYNC_LIBRARY loaded in front of the C
library, which fails every sync of a temporary file with EIO: each file must
fail with the system's reason, and nothing may be left in the destination,
under its final name or a temporary one.
"""

import glob
import os
import re
import shutil
import subprocess
import sys

ROWS = {"FLAC": "10", "MP3": "4"}
MODES = ["rename", "skip", "replace"]

# strace -y prints a descriptor with its path: fdatasync(5</out/.a.part>) = 0
SYNC = re.compile(r'^f(?:data)?sync\(\d+<(?P<path>[^>]*)>\)\s+= 0')
FOLDER = r'(?:(?:AT_FDCWD|\d+)(?:<[^>]*>)?, )?'
RENAME = re.compile(r'^rename(?:at2?)?\(' + FOLDER + r'"(?P<source>[^"]+)", ' + FOLDER
                    + r'"(?P<target>[^"]+)"(?:, \w+)?\)\s+= 0')
SYNCFS = re.compile(r'^syncfs\(\d+<[^>]*>\)\s+= 0')
OPEN = re.compile(r'^open(?:at)?\(' + FOLDER + r'"(?P<path>[^"]+)", [^)]*\)\s+= \d+')
MKDIR = re.compile(r'^mkdir(?:at)?\(' + FOLDER + r'"(?P<path>[^"]+)", \w+\)\s+= 0')


def tone(path, seconds, frequency):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["sox", "-V1", "-n", "-r", "44100", "-c", "2", "-b", "16", path,
                    "synth", str(seconds), "sine", str(frequency)], check=True)


def read_traces(prefix):
    """The calls of each traced thread, in the order it made them."""
    traces = {}
    for path in glob.glob(prefix + ".*"):
        with open(path, encoding="utf-8", errors="replace") as trace:
            traces[path] = [line.rstrip("\n") for line in trace]
    return traces


def check_order(lines, out, problems, label):
    """Looks at one thread's calls; returns how many outputs it renamed into place."""
    synced = [(index, os.path.normpath(match.group("path")))
              for index, match in enumerate(SYNC.match(line) for line in lines) if match]

    opened = [(index, os.path.normpath(match.group("path")))
              for index, match in enumerate(OPEN.match(line) for line in lines) if match]
    file_systems_synced = [index for index, line in enumerate(lines) if SYNCFS.match(line)]

    def synced_between(first, last, path):
        return any(first < at < last and synced_path == path for at, synced_path in synced)

    def data_synced_before(last, path):
        return synced_between(-1, last, path) or any(
            opened_at < at < last for opened_at, opened_path in opened if opened_path == path
            for at in file_systems_synced)

    renamed = 0
    for index, line in enumerate(lines):
        rename = RENAME.match(line)
        if rename and rename.group("source").endswith(".part"):
            renamed += 1
            source = os.path.normpath(rename.group("source"))
            target = os.path.normpath(rename.group("target"))
            if not data_synced_before(index, source):
                problems.append("%s: %s renamed into place with no sync of it before" % (label, target))
            if not synced_between(index, len(lines), os.path.dirname(target)) \
                    and not any(at > index for at in file_systems_synced):
                problems.append("%s: the folder of %s not synced after its rename" % (label, target))

        made = MKDIR.match(line)
        if made and os.path.normpath(made.group("path")).startswith(out + os.sep):
            folder = os.path.normpath(made.group("path"))
            if not synced_between(index, len(lines), os.path.dirname(folder)):
                problems.append("%s: %s made with no sync of its parent after it" % (label, folder))
    return renamed


def check_failing_syncs(tool, library, sources, out, problems):
    """A sync that fails is a failed file, and nothing is renamed after it."""
    os.makedirs(out)
    for row_name, row in ROWS.items():
        # A sanitized tool wants its runtime first among the libraries; the
        # library goes before it here, which changes nothing it checks.
        asan_options = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        environment = dict(os.environ, LD_PRELOAD=library, ASAN_OPTIONS=asan_options)
        result = subprocess.run([tool, "-f", row, "-o", out, sources], capture_output=True, text=True, env=environment)
        label = "%s with failing syncs" % row_name
        reasons = [line for line in result.stderr.splitlines()
                   if "could not be made durable: Input/output error" in line]
        if result.returncode == 0 or len(reasons) != 3:
            problems.append("%s: ended with %d, and said:\n%s" % (label, result.returncode, result.stderr))
        left = [os.path.relpath(os.path.join(base, name), out)
                for base, _, names in os.walk(out) for name in names]
        if left:
            problems.append("%s: files left in the destination: %s" % (label, left))


def main():
    tool, scratch = sys.argv[1], sys.argv[2]
    shutil.rmtree(scratch, ignore_errors=True)
    sources = os.path.join(scratch, "in")
    tone(os.path.join(sources, "a.wav"), 1.0, 220)
    tone(os.path.join(sources, "b.wav"), 1.0, 330)
    tone(os.path.join(sources, "sub", "c.wav"), 1.0, 440)

    problems = []
    for row_name, row in ROWS.items():
        for mode in MODES:
            label = "%s, --existing=%s" % (row_name, mode)
            out = os.path.join(scratch, "out %s %s" % (row_name, mode))
            extension = "flac" if row_name == "FLAC" else "mp3"
            os.makedirs(os.path.join(out, "in"))
            with open(os.path.join(out, "in", "a." + extension), "wb") as existing:
                existing.write(b"an earlier output")

            prefix = os.path.join(scratch, "trace %s %s" % (row_name, mode))
            # A sanitized tool's leak check cannot run under strace.
            asan_options = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))
            result = subprocess.run(["strace", "-f", "-ff", "-y", "-qq", "-o", prefix,
                                     "-e", "trace=fsync,fdatasync,syncfs,open,openat,rename,renameat,renameat2,mkdir,mkdirat",
                                     tool, "-f", row, "-j", "2", "--existing=" + mode, "-o", out, sources],
                                    capture_output=True, text=True, env=dict(os.environ, ASAN_OPTIONS=asan_options))
            if result.returncode != 0:
                problems.append("%s: tlkconvert ended with %d: %s" % (label, result.returncode, result.stderr))
                continue

            renamed = sum(check_order(lines, os.path.normpath(out), problems, label) for lines in read_traces(prefix).values())
            expected = 2 if mode == "skip" else 3
            if renamed != expected:
                problems.append("%s: %d outputs renamed into place, not %d" % (label, renamed, expected))

            written = sorted(os.path.relpath(path, out) for path in glob.glob(os.path.join(out, "**", "*"), recursive=True)
                             if os.path.isfile(path))
            leftovers = [name for name in written if os.path.basename(name).startswith(".")]
            if leftovers:
                problems.append("%s: temporary files left: %s" % (label, leftovers))

    check_failing_syncs(tool, sys.argv[3], sources, os.path.join(scratch, "out failing"), problems)

    if problems:
        print("\n".join(problems))
        return 1
    print("every output synced before its rename, and its folder after it, in %d runs; failed syncs fail"
          % (len(ROWS) * len(MODES)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
