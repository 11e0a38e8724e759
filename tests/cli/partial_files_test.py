#!/usr/bin/env python3
"""A run killed part way leaves no encoder behind, and the next run removes
the partial files it left, but never one that another run still writes.

    partial_files_test.py TOOL SCRATCH

A small library is converted to MP3 (written by the lame program) and to
FLAC (written by the tool) by one run, for the tree to compare with. Then a
run with two jobs is killed with SIGKILL while both of its files are being
written:
  - within a few seconds no encoder that it started may still run;
  - it leaves its hidden partial files, which the test counts.
Beside them the test puts a partial file that a second process holds
locked, as a run on another machine would, and a lookalike whose name is
not quite ours. The run is then resumed with --existing=skip. It must say
that it removed the killed run's partial files, convert what was missing,
and leave the held file and the lookalike alone; the visible tree must be
the one run's, byte for byte. Once the holder lets go, a further run removes
the held file too.
"""

import os
import shutil
import signal
import subprocess
import sys
import time

ROWS = {"MP3": "4", "FLAC": "10"}
WAIT_SECONDS = 120
UNIQUE = "0123456789abcdef01234567"

HOLDER = r"""
import fcntl, sys
with open(sys.argv[1], "r+b") as held:
    fcntl.flock(held, fcntl.LOCK_EX)
    print("held", flush=True)
    sys.stdin.read()
"""


def make_library(root):
    for i in range(6):
        path = os.path.join(root, "set %d" % (i % 2), "take %d.wav" % i)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        # Long enough that both jobs are well inside their files when killed.
        subprocess.run(["sox", "-V1", "-n", "-r", "44100", "-c", "2", "-b", "16", path,
                        "synth", "12", "sine", str(300 + 40 * i)], check=True)
    return root


def tree(folder, hidden):
    """The files below the folder whose names are hidden, or are not, by their relative paths."""
    found = {}
    for base, _, names in os.walk(folder):
        for name in names:
            if name.startswith(".") == hidden:
                path = os.path.join(base, name)
                try:
                    with open(path, "rb") as contents:
                        found[os.path.relpath(path, folder)] = contents.read()
                except FileNotFoundError:
                    pass    # renamed into place by a run at work
    return found


def live_encoders(folder):
    """The lame processes, not yet ended, that write below the folder."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as cmdline:
                arguments = cmdline.read().split(b"\0")
            with open("/proc/%s/stat" % pid) as stat:
                state = stat.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if state != "Z" and os.path.basename(arguments[0]) == b"lame" \
                and any(folder.encode() in argument for argument in arguments):
            found.append(int(pid))
    return found


def convert(tool, row, out, library, *options):
    return subprocess.run([tool, "-f", row, "-o", out, *options, library], capture_output=True, text=True)


def check_row(tool, scratch, library, format_name, row, problems):
    one = os.path.join(scratch, format_name, "one")
    os.makedirs(one)
    if convert(tool, row, one, library).returncode != 0:
        problems.append("%s: the one run failed" % format_name)
        return
    expected = tree(one, hidden=False)

    out = os.path.join(scratch, format_name, "resumed")
    os.makedirs(out)
    killed = subprocess.Popen([tool, "-f", row, "-j", "2", "-o", out, library],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Killed once a file is whole and two more are on their way, each with
    # some audio written.
    deadline = time.monotonic() + WAIT_SECONDS
    while killed.poll() is None and time.monotonic() < deadline:
        partial = tree(out, hidden=True)
        if tree(out, hidden=False) and len(partial) == 2 and all(partial.values()):
            break
        time.sleep(0.002)
    killed.send_signal(signal.SIGKILL)
    killed.wait()

    deadline = time.monotonic() + 10
    while live_encoders(out) and time.monotonic() < deadline:
        time.sleep(0.01)
    if live_encoders(out):
        problems.append("%s: encoders outlived the killed run: %s" % (format_name, live_encoders(out)))

    left = tree(out, hidden=True)
    written = tree(out, hidden=False)
    if not left or not 0 < len(written) < len(expected):
        problems.append("%s: the run was killed with %d files written and %d partial, not part way"
                        % (format_name, len(written), len(left)))
        return

    # A partial file a live run holds, beside a planned output, and one whose name is not ours.
    some_folder = os.path.join(out, "library", "set 1")
    os.makedirs(some_folder, exist_ok=True)
    held = os.path.join(some_folder, ".take 1.%s.%s.part" % (format_name.lower(), UNIQUE))
    lookalike = os.path.join(some_folder, ".take 1.%s.%s.part" % (format_name.lower(), UNIQUE[:-1]))
    for path in (held, lookalike):
        with open(path, "wb") as placed:
            placed.write(b"not yours")
    holder = subprocess.Popen([sys.executable, "-c", HOLDER, held], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True)
    try:
        if holder.stdout.readline().strip() != "held":
            problems.append("%s: the second process could not lock its file" % format_name)
            return

        again = convert(tool, row, out, library, "--existing=skip")
        removed_line = "tlkconvert: removed %d partial file%s left by an earlier run" % (len(left), "" if len(left) == 1 else "s")
        if again.returncode != 0 or removed_line not in again.stderr.splitlines():
            problems.append("%s: the resumed run exited with %d, without saying %r:\n%s"
                            % (format_name, again.returncode, removed_line, again.stderr))
        if sorted(tree(out, hidden=True)) != sorted(os.path.relpath(path, out) for path in (held, lookalike)):
            problems.append("%s: after the resume the hidden files are %s, not only the held one and the lookalike"
                            % (format_name, sorted(tree(out, hidden=True))))
    finally:
        holder.stdin.close()
        holder.wait()

    resumed = tree(out, hidden=False)
    if sorted(resumed) != sorted(expected):
        problems.append("%s: the resumed tree holds %s, not %s" % (format_name, sorted(resumed), sorted(expected)))
    else:
        problems.extend("%s: %s differs from the one run's" % (format_name, path)
                        for path in expected if resumed[path] != expected[path])

    last = convert(tool, row, out, library, "--existing=skip")
    if "tlkconvert: removed 1 partial file left by an earlier run" not in last.stderr.splitlines() \
            or os.path.exists(held) or not os.path.exists(lookalike):
        problems.append("%s: once let go, the held file was not removed alone:\n%s" % (format_name, last.stderr))


def main():
    tool, scratch = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(scratch, ignore_errors=True)
    library = make_library(os.path.join(scratch, "library"))
    problems = []
    for format_name, row in ROWS.items():
        check_row(tool, scratch, library, format_name, row, problems)
    for problem in problems:
        print(problem)
    if not problems:
        shutil.rmtree(scratch)
        print("killed runs left no encoder, and their resumes removed their partial files and no others")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
