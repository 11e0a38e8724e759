#!/usr/bin/env python3
"""Batches that resume, and batches split into shards, give the tree one
whole run gives, byte for byte.

    resume_and_shards_test.py TOOL SCRATCH

A library of folders and loose files, with sources that compete for names,
is converted to FLAC three ways into empty folders:
  - by one run;
  - by three shards (--shard=K/3) that GNU parallel runs side by side;
  - by a run killed with SIGKILL half way, then run again with
    --existing=skip, which must convert only what is missing.
The visible files of each tree (a killed run may leave a hidden temporary
file) must be the one run's, with the same names and the same bytes.
"""

import os
import shutil
import signal
import subprocess
import sys
import time

FLAC = "10"
WAIT_SECONDS = 120


def make_library(root):
    """Folders of tones, with rivals for one name in one folder (k1.wav and
    k1.aiff) and loose files of one name from two folders."""
    # Long enough that the run is still far from done when it is killed.
    def tone(relative, frequency, seconds=8.0):
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(["sox", "-V1", "-n", "-r", "44100", "-c", "2", "-b", "16", path,
                        "synth", str(seconds), "sine", str(frequency)], check=True)
        return path

    for i in range(12):
        tone("Lib/Set %d/take %d.wav" % (i % 3, i), 200 + 20 * i)
    tone("Lib/Drums/k1.wav", 110)
    tone("Lib/Drums/k1.aiff", 120)
    tone("Lib/Drums/k1 (1).flac", 130)
    tone("Lib/Keys/deep/pad.aiff", 140)
    return [os.path.join(root, "Lib"), tone("loose one/t.wav", 150), tone("loose two/t.wav", 160)]


def visible_tree(folder):
    """Every visible file below the folder, by its relative path, with its bytes."""
    tree = {}
    for base, folders, names in os.walk(folder):
        folders[:] = [name for name in folders if not name.startswith(".")]
        for name in names:
            if not name.startswith("."):
                path = os.path.join(base, name)
                with open(path, "rb") as contents:
                    tree[os.path.relpath(path, folder)] = contents.read()
    return tree


def convert(tool, out, sources, *options):
    os.makedirs(out)
    return subprocess.run([tool, "-f", FLAC, "-o", out, *options, *sources], capture_output=True, text=True)


def compare(name, tree, expected, problems):
    if sorted(tree) != sorted(expected):
        problems.append("%s: the files are\n  %s\nnot\n  %s" % (name, sorted(tree), sorted(expected)))
        return
    for path in expected:
        if tree[path] != expected[path]:
            problems.append("%s: %s differs from the one run's" % (name, path))


def main():
    tool, scratch = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(scratch, ignore_errors=True)
    sources = make_library(os.path.join(scratch, "library"))
    problems = []

    one = convert(tool, os.path.join(scratch, "one"), sources)
    if one.returncode != 0:
        print("the one run failed:\n" + one.stderr)
        return 1
    expected = visible_tree(os.path.join(scratch, "one"))
    for rival in ("Lib/Drums/k1.flac", "Lib/Drums/k1 (1).flac", "Lib/Drums/k1 (2).flac", "t.flac", "t (1).flac"):
        if rival not in expected:
            problems.append("the one run wrote no %s: %s" % (rival, sorted(expected)))

    # Three shards side by side, as on three machines that share the disk.
    shards = os.path.join(scratch, "shards")
    os.makedirs(shards)
    # -q: the arguments reach the tool as they are, spaces and all, not through a shell.
    parallel = subprocess.run(["parallel", "-q", "--halt", "now,fail=1", tool, "-f", FLAC, "-o", shards, "--shard={}/3",
                               *sources, ":::", "1", "2", "3"], capture_output=True, text=True)
    if parallel.returncode != 0:
        problems.append("a shard failed:\n" + parallel.stderr)
    compare("three shards", visible_tree(shards), expected, problems)

    # A run killed outright once it is under way, then run again.
    resumed = os.path.join(scratch, "resumed")
    os.makedirs(resumed)
    killed = subprocess.Popen([tool, "-f", FLAC, "-j", "1", "-o", resumed, *sources],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + WAIT_SECONDS
    while len(visible_tree(resumed)) < len(expected) // 3 and killed.poll() is None and time.monotonic() < deadline:
        time.sleep(0.002)
    killed.send_signal(signal.SIGKILL)
    killed.wait()
    written_before = len(visible_tree(resumed))
    if not 0 < written_before < len(expected):
        problems.append("the run was killed after %d of %d files, not half way" % (written_before, len(expected)))

    again = subprocess.run([tool, "-f", FLAC, "-o", resumed, "--existing=skip", *sources], capture_output=True, text=True)
    if again.returncode != 0:
        problems.append("the resumed run exited with %d:\n%s" % (again.returncode, again.stderr))
    skipped = [line for line in again.stderr.splitlines() if ": skipped: " in line and line.endswith(" exists")]
    if len(skipped) != written_before:
        problems.append("the resumed run skipped %d files, not the %d written before:\n%s"
                        % (len(skipped), written_before, again.stderr))
    compare("a killed run resumed", visible_tree(resumed), expected, problems)

    for problem in problems:
        print(problem)
    if not problems:
        shutil.rmtree(scratch)
        print("one run, three shards and a resumed run wrote the same %d files" % len(expected))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
