"""End-to-end tests of conversions in the real application: files are dropped
on its window, a format is picked in the selector, "Convert" and "Cancel" are
clicked, and the written files are checked with decoders of their own (sox,
ffprobe). DISPLAY must name an X server.

Usage: conversion_e2e_test.py PROGRAM ARTEFACTS_FOLDER [unittest arguments]
The screenshots are left in the artefacts folder for people to look at."""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import desktop
from desktop import Desktop, partial_outputs, probe, sox_frames, sox_make, sox_raw, wait_for_outputs, wait_until

APP = ""
ARTEFACTS = ""


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Conversions(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tlk-e2e-files-")
        self.sources = os.path.join(self.work, "sources")
        os.makedirs(self.sources)
        self.screen = Desktop(APP, self.id().rsplit(".", 1)[-1])
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.addCleanup(self.screen.close)
        self.addCleanup(self.keep_program_log)
        self.screen.start()

    def tearDown(self):
        self.assertTrue(self.screen.is_running(), "the application ended by itself:\n" + self.screen.log())

    def keep_program_log(self):
        """What the program wrote, kept beside the screenshots, and what it
        reported, printed (ctest shows it when the test fails): a failed wait
        is read against what the program reported meanwhile."""
        if not os.path.exists(self.screen.log_path):
            return
        os.makedirs(ARTEFACTS, exist_ok=True)
        shutil.copy(self.screen.log_path, os.path.join(ARTEFACTS, self.id().rsplit(".", 1)[-1] + ".log"))
        print("What the program reported:", *self.screen.screen_states(), sep="\n  ", file=sys.stderr)

    # -------------------------------------------------------------- helpers
    def destination(self, name="out"):
        folder = os.path.join(self.work, name)
        os.makedirs(folder, exist_ok=True)
        return folder

    def source(self, name, *effects, **format_):
        return sox_make(os.path.join(self.sources, name), *effects, **format_)

    def mp3_source(self, name, seconds=1.0):
        wav = self.source(name + ".tmp.wav", "sine", "330", rate=44100, channels=1, seconds=seconds)
        path = os.path.join(self.sources, name)
        subprocess.run(["lame", "--quiet", "-b", "128", wav, path], check=True)
        os.remove(wav)
        return path

    def long_source(self):
        """Twenty minutes: converting it to Ogg takes many times longer than
        the clicks that a test makes while it runs."""
        piece = self.source("piece.tmp.wav", "sine", "220", "sine", "330", rate=44100, seconds=10)
        path = os.path.join(self.sources, "long.wav")
        subprocess.run(["sox", "-V1", piece, path, "repeat", "119"], check=True)
        os.remove(piece)
        return path

    def run_conversion(self, format_name, folder, outputs, rows_after):
        """Converts what is listed and waits for the run's end: first the
        outputs, complete, then the overlay gone, then the table's rows."""
        self.screen.choose_format(format_name)
        mark = self.screen.mark()
        self.screen.convert_into(folder)
        wait_for_outputs(folder, outputs)
        self.screen.wait_for_state("overlay hidden", mark, timeout=60)
        return self.screen.wait_for_rows(rows_after)

    def convert(self, paths, format_name, folder, outputs, rows_after):
        self.screen.drop(paths)
        self.screen.wait_for_rows(len(paths))
        return self.run_conversion(format_name, folder, outputs, rows_after)

    def assert_stereo_at(self, info, rate):
        self.assertEqual(info["channels"], "2")
        self.assertEqual(int(info["sample_rate"]), rate)

    # ---------------------------------------------------------------- tests
    def test_mixed_batch_to_lossless_flac(self):
        paths = [self.source("tone.wav", "sine", "440", rate=44100, bits=16, seconds=2),
                 self.source("mono.aiff", "sine", "1000", rate=48000, channels=1, bits=24, seconds=1.5),
                 self.source("hires.flac", "pinknoise", rate=96000, bits=24, seconds=1),
                 self.source("voice.ogg", "sine", "300-900", rate=22050, seconds=1),
                 self.mp3_source("beep.mp3")]
        out = self.destination()

        outputs = ["beep.flac", "hires.flac", "mono.flac", "tone.flac", "voice.flac"]

        self.screen.drop(paths)
        listed = self.screen.wait_for_rows(5)
        time.sleep(0.5)
        self.screen.screenshot().save(os.path.join(ARTEFACTS, "listing.png"))
        self.assertFalse(listed.overlay_shown())

        self.run_conversion("FLAC (med compression)", out, outputs, rows_after=0)

        self.assertEqual(desktop.listing(out), outputs)

        # Lossless sources come back sample for sample, mono on both channels.
        for name, rate, bits in (("tone", 44100, 16), ("mono", 48000, 24), ("hires", 96000, 24)):
            with self.subTest(name):
                written = os.path.join(out, name + ".flac")
                info = probe(written)
                self.assertEqual(info["codec_name"], "flac")
                self.assert_stereo_at(info, rate)
                self.assertEqual(int(info["bits_per_raw_sample"]), bits)
                source = [p for p in paths if os.path.basename(p).startswith(name + ".")][0]
                self.assertEqual(sox_frames(written), sox_frames(source))
                self.assertEqual(sox_raw(written), sox_raw(source, channels=2))

        # Lossy sources keep their rate and length.
        for name, rate in (("voice", 22050), ("beep", 44100)):
            with self.subTest(name):
                written = os.path.join(out, name + ".flac")
                info = probe(written)
                self.assertEqual(info["codec_name"], "flac")
                self.assert_stereo_at(info, rate)
                self.assertAlmostEqual(sox_frames(written) / rate, 1.0, delta=0.06)

    def test_mixed_batch_to_lossy_mp3(self):
        paths = [self.source("tone.wav", "sine", "440", rate=44100, bits=16, seconds=2),
                 self.source("mono.aiff", "sine", "1000", rate=48000, channels=1, bits=24, seconds=1.5),
                 self.source("voice.ogg", "sine", "300-900", rate=22050, seconds=1),
                 self.source("quiet.flac", "sine", "500", rate=44100, bits=24, seconds=1)]
        out = self.destination()

        outputs = ["mono.mp3", "quiet.mp3", "tone.mp3", "voice.mp3"]

        self.convert(paths, "192kbps MP3", out, outputs, rows_after=0)

        self.assertEqual(desktop.listing(out), outputs)

        for name, rate, seconds in (("tone", 44100, 2.0), ("mono", 48000, 1.5), ("voice", 22050, 1.0),
                                    ("quiet", 44100, 1.0)):
            with self.subTest(name):
                written = os.path.join(out, name + ".mp3")
                info = probe(written)
                self.assertEqual(info["codec_name"], "mp3")
                self.assert_stereo_at(info, rate)
                # Below 32 kHz MP3 is MPEG-2, whose highest rate is 160 kbit/s.
                self.assertEqual(int(info["bit_rate"]), 192000 if rate >= 32000 else 160000)
                self.assertAlmostEqual(desktop.decoded_duration(written), seconds, delta=0.1)

    def test_damaged_file_stays_listed_and_the_others_are_written(self):
        damaged = os.path.join(self.sources, "damaged.wav")
        with open(damaged, "wb") as f:
            f.write(b"RIFF\x10\x00\x00\x00WAVE" + os.urandom(4096))

        paths = [self.source("tone.wav", "sine", "440", rate=44100, seconds=1), damaged,
                 self.source("voice.ogg", "sine", "300", rate=22050, seconds=1)]
        out = self.destination()

        self.convert(paths, "16 bit WAV", out, ["tone.wav", "voice.wav"], rows_after=1)

        # Its filename's tooltip gives the path and, below it, the reason.
        rows_area = (0, desktop.TABLE_TOP + desktop.HEADER_HEIGHT, desktop.WIDTH, 120)
        pop_up_grey = (160, 160, 160)
        self.assertLess(self.screen.screenshot().count_near(pop_up_grey, rows_area, 14), 100)
        self.screen.hover((60, desktop.TABLE_TOP + desktop.HEADER_HEIGHT + 11), 1.5)
        tip = self.screen.screenshot()
        tip.save(os.path.join(ARTEFACTS, "damaged-left-listed.png"))
        self.assertGreater(tip.count_near(pop_up_grey, rows_area, 14), 2000, "no tooltip shown")

        self.assertEqual(desktop.listing(out), ["tone.wav", "voice.wav"])
        for name, rate in (("tone", 44100), ("voice", 22050)):
            with self.subTest(name):
                info = probe(os.path.join(out, name + ".wav"))
                self.assertEqual(info["codec_name"], "pcm_s16le")
                self.assert_stereo_at(info, rate)

    def test_cancel_in_a_long_file_leaves_no_part_and_keeps_the_list(self):
        paths = [self.source("short.wav", "sine", "440", rate=44100, seconds=0.5), self.long_source()]
        out = self.destination()

        self.screen.drop(paths)
        self.screen.wait_for_rows(2)
        self.screen.choose_format("320kbps OGG")
        mark = self.screen.mark()
        self.screen.convert_into(out)
        self.screen.wait_for_state("overlay shown", mark)

        wait_until(lambda: partial_outputs(out) and "short.ogg" in os.listdir(out), 30, "the long file's output to begin")
        self.screen.wait_for_overlay_drawn()
        self.screen.screenshot().save(os.path.join(ARTEFACTS, "converting.png"))

        mark = self.screen.mark()
        self.screen.click(desktop.CANCEL)
        self.screen.wait_for_state("overlay hidden", mark, timeout=10)
        self.assertNotIn("long.ogg", os.listdir(out), "the run ended before the cancel")
        kept = self.screen.wait_for_rows(2)
        kept.save(os.path.join(ARTEFACTS, "after-cancel.png"))

        self.assertEqual(desktop.listing(out), ["short.ogg"], "no partial file is left")
        info = probe(os.path.join(out, "short.ogg"))
        self.assertEqual(info["codec_name"], "vorbis")
        self.assert_stereo_at(info, 44100)

    def test_second_conversion_into_the_same_folder_overwrites_nothing(self):
        tone = self.source("tone.wav", "sine", "440", rate=44100, bits=16, seconds=1)
        out = self.destination()

        self.convert([tone], "16 bit WAV", out, ["tone.wav"], rows_after=0)
        first = digest(os.path.join(out, "tone.wav"))

        # The output of the first is there: asked, the user keeps both.
        self.screen.drop([tone])
        self.screen.wait_for_rows(1)
        self.screen.choose_format("24 bit WAV")
        mark = self.screen.mark()
        self.screen.convert_into(out)
        self.screen.answer_question("Keep both", mark)
        wait_for_outputs(out, ["tone (1).wav", "tone.wav"])
        self.screen.wait_for_state("overlay hidden", mark, timeout=60)
        self.screen.wait_for_rows(0)

        self.assertEqual(desktop.listing(out), ["tone (1).wav", "tone.wav"])
        self.assertEqual(digest(os.path.join(out, "tone.wav")), first)
        self.assertEqual(probe(os.path.join(out, "tone.wav"))["codec_name"], "pcm_s16le")
        self.assertEqual(probe(os.path.join(out, "tone (1).wav"))["codec_name"], "pcm_s24le")

        # Each click opens the chooser afresh, titled and for folders only,
        # at the desktop's default location. What the system's own dialog
        # was asked for does not show from outside; its title does.
        if self.screen.wine:
            self.assertEqual(self.screen.system_choosers_shown, [desktop.CHOOSER_TITLE] * 2)
            return

        calls = self.screen.chooser_calls()
        self.assertEqual(len(calls), 2)
        for call in calls:
            self.assertIn("--file-selection", call)
            self.assertIn("--title=" + desktop.CHOOSER_TITLE, call)
            self.assertIn("--directory", call)
            self.assertNotIn("--filename", call)

    def test_outputs_that_exist_are_asked_about_once_and_each_answer_is_followed(self):
        tone = self.source("tone.wav", "sine", "440", rate=44100, seconds=1)
        user_file = b"the user's own file"

        for answer, replaced, kept_both in (("Skip them", False, False), ("Replace them", True, False),
                                            ("Keep both", False, True)):
            with self.subTest(answer):
                out = self.destination("out " + answer)
                with open(os.path.join(out, "tone.flac"), "wb") as f:
                    f.write(user_file)

                self.screen.drop([tone])
                self.screen.wait_for_rows(1)
                self.screen.choose_format("FLAC (low compression)")
                mark = self.screen.mark()
                self.screen.convert_into(out)
                self.screen.wait_for_state("question 1 of 1 files already exist in %s." % os.path.basename(out), mark)
                if answer == "Skip them":
                    self.screen.screenshot().save(os.path.join(ARTEFACTS, "outputs-exist-question.png"))
                self.screen.answer_question(answer, mark)

                # The overlay, shown since the folder was chosen, goes when the run is over.
                expected = ["tone (1).flac", "tone.flac"] if kept_both else ["tone.flac"]
                wait_for_outputs(out, expected)
                self.screen.wait_for_state("overlay hidden", mark, timeout=60)
                self.screen.wait_for_rows(0)

                self.assertEqual(desktop.listing(out), expected)
                with open(os.path.join(out, "tone.flac"), "rb") as f:
                    self.assertEqual(f.read() != user_file, replaced)
                for name in expected:
                    if name != "tone.flac" or replaced:
                        self.assertEqual(probe(os.path.join(out, name))["codec_name"], "flac")

    def test_dropped_folder_is_mirrored_under_the_chosen_folder(self):
        drums = os.path.join(self.sources, "Drums")
        for relative in ("Kicks/kick 10.wav", "Kicks/kick 2.wav", "Snares/snare.aiff", "top.flac", ".hidden.wav"):
            os.makedirs(os.path.dirname(os.path.join(drums, relative)), exist_ok=True)
            self.source(os.path.join("Drums", relative), "sine", "300", rate=44100, seconds=0.3)
        with open(os.path.join(drums, "notes.txt"), "w") as f:
            f.write("not audio")
        loose = self.source("loose.wav", "sine", "500", rate=44100, seconds=0.3)
        out = self.destination()

        expected = ["Drums/Kicks/kick 10.flac", "Drums/Kicks/kick 2.flac", "Drums/Snares/snare.flac",
                    "Drums/top.flac", "loose.flac"]

        self.screen.drop([drums, loose])
        self.screen.wait_for_rows(5)
        self.run_conversion("FLAC (low compression)", out, expected, rows_after=0)

        written = sorted(os.path.relpath(os.path.join(root, name), out)
                         for root, _, names in os.walk(out) for name in names)
        self.assertEqual(written, expected)
        for relative in expected[:-1]:
            with self.subTest(relative):
                source = [p for p in (os.path.join(drums, os.path.splitext(relative[len("Drums/"):])[0] + ext)
                                      for ext in (".wav", ".aiff", ".flac")) if os.path.exists(p)][0]
                self.assertEqual(sox_raw(os.path.join(out, relative)), sox_raw(source, channels=2))

    def test_cancelled_chooser_starts_nothing(self):
        tone = self.source("tone.wav", "sine", "440", rate=44100, seconds=1)
        other = self.source("other.wav", "sine", "550", rate=44100, seconds=1)
        out = self.destination()

        self.screen.drop([tone])
        self.screen.wait_for_rows(1)
        mark = self.screen.mark()
        self.screen.convert_into(None)

        # The program answers the chooser before it handles the next drop, so
        # once that drop is listed, a run that the chooser started would
        # have shown its overlay already.
        self.screen.drop([other])
        self.screen.wait_for_rows(2)
        self.assertNotIn("overlay shown", self.screen.states_since(mark))
        self.assertFalse(self.screen.screenshot().overlay_shown())
        self.assertEqual(desktop.listing(out), [])

    def test_files_dropped_during_a_conversion_are_ignored(self):
        first = self.source("first.wav", "sine", "440", rate=44100, seconds=1)
        late = self.source("late.wav", "sine", "550", rate=44100, seconds=1)
        out = self.destination()

        self.screen.drop([first])
        self.screen.wait_for_rows(1)

        # The encoder is held back, so the run is still under way whatever
        # the drop below takes.
        self.screen.hold_encoder()
        self.screen.choose_format("128kbps MP3")
        mark = self.screen.mark()
        self.screen.convert_into(out)
        self.screen.wait_for_state("overlay shown", mark)
        wait_until(lambda: self.screen.encoder_starts() == 1, 30, "the encoder to start")

        self.screen.drop([late])
        self.screen.release_encoder()

        wait_for_outputs(out, ["first.mp3"])
        self.screen.wait_for_state("overlay hidden", mark, timeout=60)

        # A listed late file would have stayed in the list after the run.
        self.screen.wait_for_rows(0)
        self.assertEqual(self.screen.encoder_starts(), 1)
        self.assertEqual(desktop.listing(out), ["first.mp3"])
        self.assertAlmostEqual(desktop.decoded_duration(os.path.join(out, "first.mp3")), 1.0, delta=0.1)


if __name__ == "__main__":
    APP, ARTEFACTS = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]])
