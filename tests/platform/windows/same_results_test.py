#!/usr/bin/env python3
"""The Windows tool under Wine gives what the Linux tool gives on the same files.

    same_results_test.py LINUX_TOOL WINDOWS_TOOL SCRATCH

Both tools convert one set of sources, made here with sox and lame, into each
of a set of output formats. For each format the two runs must agree on the
exit status, the files written and their names (the "(1)" ones among them),
the files skipped or failed with their reasons, and the audio: identical
samples for the lossless formats, the same number of frames for MP3 and Ogg
Vorbis. Then each tool is interrupted, as Ctrl-C in a terminal does, half way
through a long file: both exit with 1 and leave no partial file.

Wine must be set up in the environment (WINEPREFIX and the rest); the build
machine's ffmpeg, sox and lame make and check the files.
"""

import array
import os
import shutil
import signal
import subprocess
import sys
import time

LOSSLESS_ROWS = ["0", "1", "2", "3", "10", "11", "12"]
LOSSY_ROWS = ["4", "7", "9"]

# Vorbis decodes in floating point, with the C library's cosines among its
# constants; the two systems' libraries differ in the last bit, and so do
# the decoded samples, by far less than a step of 16-bit audio. Every other
# source is read by the program's own integer code and must come out the same.
VORBIS_SOURCE = "vorbis.ogg"
VORBIS_TOLERANCE = 1 << 16   # one 16-bit step, in 32-bit samples


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def make_sources(folder):
    """Sources of every readable type and depth, a name collision, names in
    several scripts, and files that are skipped or fail."""
    os.makedirs(os.path.join(folder, "sub"))
    unicode_folder = os.path.join(folder, "Ünicøde_日本_🎵")
    os.makedirs(unicode_folder)

    def sox(name, *options, effects=("synth", "1.5", "sine", "300-3000")):
        subprocess.run(["sox", "-n", *options, os.path.join(folder, name), *effects], check=True)

    sox("a.wav", "-r", "44100", "-b", "16", "-c", "2")
    sox("sub/a.wav", "-r", "22050", "-b", "16", "-c", "1")
    sox("deep.wav", "-r", "96000", "-b", "24", "-c", "2")
    sox("float.wav", "-r", "48000", "-e", "floating-point", "-b", "32", "-c", "2")
    sox("c.aiff", "-r", "44100", "-b", "24", "-c", "1")
    sox("d.flac", "-r", "48000", "-b", "24", "-c", "2")
    sox("Ünicøde_日本_🎵/café ♫.wav", "-r", "32000", "-b", "16", "-c", "2")
    sox("for mp3.wav", "-r", "44100", "-b", "16", "-c", "2")
    subprocess.run(["lame", "--quiet", "-b", "160", os.path.join(folder, "for mp3.wav"), os.path.join(folder, "e.mp3")],
                   check=True)
    os.remove(os.path.join(folder, "for mp3.wav"))
    sox(VORBIS_SOURCE, "-r", "44100", "-c", "2")

    with open(os.path.join(folder, "a.wav"), "rb") as whole, open(os.path.join(folder, "damaged.wav"), "wb") as cut:
        cut.write(whole.read(20000))

    with open(os.path.join(folder, "notes.txt"), "w") as notes:
        notes.write("not audio")

    names = ["a.wav", "sub/a.wav", "deep.wav", "float.wav", "c.aiff", "d.flac", "e.mp3", VORBIS_SOURCE,
             "damaged.wav", "notes.txt", "missing.flac", "a.wav"]
    return [os.path.join(folder, name) for name in names] + [unicode_folder]


def normalised(text, scratch):
    """The Windows tool's output as the Linux tool would write it."""
    text = text.replace("\r\n", "\n").replace(windows_path(scratch), scratch)
    return [line.replace("\\", "/") if scratch in line else line for line in text.splitlines()]


def decoded(path):
    samples = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "s32le", "-acodec", "pcm_s32le", "-"],
                             capture_output=True, check=True).stdout
    return array.array("i", samples)


def largest_difference(first, second):
    return max((abs(a - b) for a, b in zip(first, second)), default=0)


def stream_of(path):
    return run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                "stream=codec_name,channels,sample_rate,bits_per_raw_sample,bits_per_sample", "-of", "csv=p=0", path]).stdout


def compare_format(row, linux_tool, windows_tool, sources, scratch, problems):
    linux_out = os.path.join(scratch, "linux", row)
    windows_out = os.path.join(scratch, "windows", row)
    os.makedirs(linux_out)
    os.makedirs(windows_out)

    linux = run([linux_tool, "-j", "2", "-f", row, "-o", linux_out, *sources])
    windows = run(["wine", windows_tool, "-j", "2", "-f", row, "-o", windows_path(windows_out),
                   *[windows_path(source) for source in sources]])

    if windows.returncode != linux.returncode:
        problems.append(f"row {row}: exit status {windows.returncode} on Windows, {linux.returncode} on Linux")

    written = normalised(windows.stdout, scratch)
    expected_written = [line.replace(linux_out, windows_out) for line in linux.stdout.splitlines()]

    if written != expected_written:
        problems.append(f"row {row}: written\n  {written}\non Windows, but\n  {expected_written}\non Linux")

    reports = sorted(normalised(windows.stderr, scratch))
    expected_reports = sorted(line.replace(linux_out, windows_out) for line in linux.stderr.splitlines())

    if reports != expected_reports:
        problems.append(f"row {row}: reported\n  {reports}\non Windows, but\n  {expected_reports}\non Linux")

    for linux_file in linux.stdout.splitlines():
        windows_file = linux_file.replace(linux_out, windows_out)

        if not os.path.isfile(windows_file):
            continue

        if stream_of(windows_file) != stream_of(linux_file):
            problems.append(f"row {row}: {windows_file} is {stream_of(windows_file)!r}, not {stream_of(linux_file)!r}")
        elif row in LOSSLESS_ROWS:
            windows_samples, linux_samples = decoded(windows_file), decoded(linux_file)
            from_vorbis = os.path.basename(linux_file).startswith(os.path.splitext(VORBIS_SOURCE)[0] + ".")
            tolerance = VORBIS_TOLERANCE if from_vorbis else 0

            if len(windows_samples) != len(linux_samples) \
                    or largest_difference(windows_samples, linux_samples) > tolerance:
                problems.append(f"row {row}: {windows_file} holds other samples than the Linux output")
        elif row in LOSSY_ROWS and len(decoded(windows_file)) != len(decoded(linux_file)):
            problems.append(f"row {row}: {windows_file} has another length than the Linux output")

    return len(linux.stdout.splitlines())


def interrupt_half_way(command, out, problems, name):
    """Starts a conversion of a long file, sends SIGINT once its temporary
    file is there, and checks that the tool ends with 1 leaving nothing."""
    os.makedirs(out)
    tool = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 60

    while not any(entry.endswith(".part") for entry in os.listdir(out)):
        if tool.poll() is not None or time.monotonic() > deadline:
            problems.append(f"{name}: the conversion never began")
            tool.kill()
            return

        time.sleep(0.005)

    tool.send_signal(signal.SIGINT)
    _, errors = tool.communicate(timeout=60)

    if tool.returncode != 1:
        problems.append(f"{name}: exit status {tool.returncode} after an interrupt\n{errors}")

    if os.listdir(out):
        problems.append(f"{name}: {os.listdir(out)} left after an interrupt")


def main():
    linux_tool, windows_tool, scratch = sys.argv[1:4]
    shutil.rmtree(scratch, ignore_errors=True)
    sources_folder = os.path.join(scratch, "sources")
    os.makedirs(sources_folder)
    sources = make_sources(sources_folder)

    problems = []
    written = 0

    for row in LOSSLESS_ROWS + LOSSY_ROWS:
        written += compare_format(row, linux_tool, windows_tool, sources, scratch, problems)

    if written < len(LOSSLESS_ROWS + LOSSY_ROWS) * 8:
        problems.append(f"only {written} files were written in all: the sources were not read")

    long_source = os.path.join(scratch, "long.wav")
    subprocess.run(["sox", "-n", "-r", "44100", "-b", "24", "-c", "2", long_source, "synth", "600", "sine", "440"],
                   check=True)
    interrupt_half_way([linux_tool, "-f", "9", "-o", os.path.join(scratch, "stopped-linux"), long_source],
                       os.path.join(scratch, "stopped-linux"), problems, "Linux")
    interrupt_half_way(["wine", windows_tool, "-f", "9", "-o", windows_path(os.path.join(scratch, "stopped-windows")),
                        windows_path(long_source)],
                       os.path.join(scratch, "stopped-windows"), problems, "Windows")

    for problem in problems:
        print(problem)

    if not problems:
        shutil.rmtree(scratch)
        print(f"the same results from both tools: {written} files in {len(LOSSLESS_ROWS + LOSSY_ROWS)} formats")

    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
