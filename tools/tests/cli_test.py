#!/usr/bin/python3
"""End-to-end tests of the tavrel tool on the scenes render_e2e.py made.

  cli_test.py --dir DIR --tavrel PATH [--emulator "qemu-aarch64 -L /"] [unittest arguments]

Floors: the scenes are easy ones whose rows the exact path finds; the dora and hand rows must be
found exactly (every tile, IoU >= 0.5, no extra rectangle), the called rows of the long layouts
at least three quarters of their tiles. Recognition floors are the measured rates (27 % and 46 %
of the found tiles for the 640 x 480 and 1280 x 720 long hands) less a margin; docs/accuracy.md
explains why they are this low.
"""

import json
import os
import shlex
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "synth"))
import evaluate  # noqa: E402
from PIL import Image  # noqa: E402

DIR = None
TAVREL = []  # the tool's command: its path, after the emulator of a cross build
RECOGNITION_FLOOR = {"hand-640-long": 0.20, "hand-640-usual": 0.20, "hand-1280-long": 0.35}


def tavrel(*args):
    return subprocess.run(TAVREL + [str(a) for a in args], capture_output=True, text=True)


def scene(name):
    with open(os.path.join(DIR, name + ".json")) as f:
        truth = json.load(f)
    with open(os.path.join(DIR, name + ".cli.json")) as f:
        result = json.load(f)
    return truth, result


def crop_arg(truth):
    c = truth["crop"]
    return "%d,%d,%d,%d" % (c["x"], c["y"], c["w"], c["h"])


def path(name):
    return os.path.join(DIR, name)


def picture_size(file):
    with Image.open(file) as img:
        return img.size


def picture_pixels(file):
    with Image.open(file) as img:
        return list(img.convert("RGB").getdata())


def without_paths_and_timings(result):
    r = dict(result)
    for k in ("hand", "samples", "timings_ms"):
        r.pop(k, None)
    return r


class Sheets(unittest.TestCase):
    def test_every_slot_found_on_its_tile_and_a_full_sample_set(self):
        for name in ("sheet-640", "sheet-1280"):
            truth, result = scene(name)
            with self.subTest(name):
                self.assertGreaterEqual(result["count"], 34)
                cmp = evaluate.compare_sheet(result, truth)
                self.assertEqual(cmp["matched"], result["count"], "every slot found lies on its tile")
                self.assertEqual(os.path.getsize(path(name + ".bin")), 208896)

    def test_text_output_annotation_and_tile_sheet(self):
        truth, _ = scene("sheet-640")
        with tempfile.TemporaryDirectory() as tmp:
            ann, tiles, out = (os.path.join(tmp, n) for n in ("ann.png", "tiles.png", "s.bin"))
            p = tavrel("register", "--exact", path("sheet-640.png"), "--crop", crop_arg(truth), "-o", out, "--annotate", ann,
                       "--tiles", tiles)
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertIn("found 36 of 36 slots; sample set written to " + out, p.stdout)
            with open(out, "rb") as a, open(path("sheet-640.bin"), "rb") as b:
                self.assertEqual(a.read(), b.read())
            self.assertEqual(picture_size(ann), (640, 480))
            self.assertEqual(picture_size(tiles), (9 * 68 + 4, 4 * 100 + 4))

    def test_a_sheet_without_tiles_is_refused_and_writes_nothing(self):
        with tempfile.TemporaryDirectory() as tmp:
            black = os.path.join(tmp, "black.png")
            Image.new("RGB", (320, 240)).save(black)
            out = os.path.join(tmp, "s.bin")
            p = tavrel("register", "--exact", black, "-o", out)
            self.assertEqual(p.returncode, 1)
            self.assertIn("no slot found", p.stderr)
            self.assertFalse(os.path.exists(out))


class Hands(unittest.TestCase):
    def check_rows(self, name, result, truth, called_floor):
        rows = evaluate.compare_hand(result, truth)
        for row in ("dora", "hand"):
            r = rows[row]
            if truth["layout"] == "usual" and row == "dora":
                # 1 to 4 dora indicators never cross the row frame's probe columns: not found by design.
                self.assertEqual(r["detected"], 0, "%s dora" % name)
                continue
            self.assertEqual((r["detected"], r["matched"]), (r["truth"], r["truth"]), "%s %s" % (name, row))
        called = rows["called"]
        if called_floor is not None:
            self.assertGreaterEqual(called["matched"], called_floor * called["truth"], name + " called")
            self.assertGreaterEqual(called["matched"], 0.75 * called["detected"], name + " called precision")
        return rows

    def test_rows_match_the_ground_truth(self):
        for name in RECOGNITION_FLOOR:
            truth, result = scene(name)
            with self.subTest(name):
                rows = self.check_rows(name, result, truth, 0.75 if truth["layout"] == "long" else None)
                pairs = [p for r in rows.values() for p in r["pairs"]]
                correct = sum(p["kind"] == p["true_kind"] for p in pairs)
                self.assertGreaterEqual(correct, RECOGNITION_FLOOR[name] * len(pairs), "%s recognition" % name)
                for p in pairs:
                    self.assertTrue(0 <= p["kind"] <= 33)
                    self.assertTrue(0 <= p["score"] <= 255 or p["score"] == 1000)

    def test_json_describes_rows_in_picture_coordinates(self):
        truth, result = scene("hand-640-long")
        self.assertEqual([r["name"] for r in result["rows"]], ["dora", "hand", "called"])
        self.assertEqual(result["crop"], truth["crop"])
        self.assertEqual([r["band"]["y"] - result["crop"]["y"] for r in result["rows"]], [0, 150, 310])
        tile = result["rows"][1]["tiles"][0]
        for key in ("x", "y", "w", "h", "signal", "sideways", "kind", "name", "score"):
            self.assertIn(key, tile)
        self.assertGreaterEqual(tile["y"], result["crop"]["y"] + 150)
        self.assertEqual(result["total"], sum(r["count"] for r in result["rows"]))
        for key in ("load", "crop", "detect", "recognise"):
            self.assertGreaterEqual(result["timings_ms"][key], 0)
        self.assertEqual(result["rows"][1]["diagnosis"]["frame"]["h"] >= 55, True)

    def test_jpeg_raw_nv21_and_sheet_inputs_give_the_same_reading(self):
        truth, result = scene("hand-640-long")
        crop = crop_arg(truth)
        p = tavrel("read", "--exact", path("hand-640-long.jpg"), "--samples", path("sheet-640.bin"), "--crop", crop, "--json")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.check_rows("jpeg", json.loads(p.stdout), truth, None)
        raw = tavrel("read", "--exact", path("hand-640-long.nv21"), "--size", "640x480", "--samples", path("sheet-640.bin"),
                     "--crop", crop, "--json")
        self.assertEqual(raw.returncode, 0, raw.stderr)
        self.assertEqual(without_paths_and_timings(json.loads(raw.stdout)), without_paths_and_timings(result))
        sheet_truth, _ = scene("sheet-640")
        viasheet = tavrel("read", "--exact", path("hand-640-long.png"), "--sheet", path("sheet-640.png"), "--sheet-crop",
                          crop_arg(sheet_truth), "--crop", crop, "--json")
        self.assertEqual(viasheet.returncode, 0, viasheet.stderr)
        self.assertEqual(without_paths_and_timings(json.loads(viasheet.stdout)), without_paths_and_timings(result))

    def test_convert_writes_the_synthesizers_frame(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "f.nv21")
            p = tavrel("convert", path("hand-1280-long.png"), "-o", out)
            self.assertEqual(p.returncode, 0, p.stderr)
            with open(out, "rb") as a, open(path("hand-1280-long.nv21"), "rb") as b:
                self.assertEqual(a.read(), b.read())

    def test_text_output_and_annotation(self):
        truth, result = scene("hand-1280-long")
        with tempfile.TemporaryDirectory() as tmp:
            ann, tiles = os.path.join(tmp, "a.png"), os.path.join(tmp, "t.png")
            p = tavrel("read", "--exact", path("hand-1280-long.png"), "--samples", path("sheet-1280.bin"), "--crop",
                       crop_arg(truth), "--annotate", ann, "--tiles", tiles)
            self.assertEqual(p.returncode, 0, p.stderr)
            lines = p.stdout.splitlines()
            for row in result["rows"]:
                expect = "%s (%d):%s" % (row["name"], row["count"], "".join(" " + t["name"] for t in row["tiles"]))
                self.assertIn(expect, lines)
                if row["count"]:
                    self.assertIn("  scores:" + "".join(" %d" % t["score"] for t in row["tiles"]), lines)
            self.assertIn("annotated hand written to " + ann, lines)
            self.assertEqual(picture_size(ann), (1280, 720))
            self.assertEqual(picture_size(tiles)[1], 6 * 100 + 4)

    def test_verbose_shows_the_librarys_log_lines(self):
        truth, _ = scene("hand-640-usual")
        p = tavrel("read", "--exact", path("hand-640-usual.png"), "--samples", path("sheet-640.bin"), "--crop", crop_arg(truth),
                   "--verbose")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("V/native: ------TEHAI----", p.stderr)
        self.assertIn("V/native: ---easyMatching---", p.stderr)
        quiet = tavrel("read", "--exact", path("hand-640-usual.png"), "--samples", path("sheet-640.bin"), "--crop",
                       crop_arg(truth))
        self.assertEqual(quiet.stderr, "")


class Preview(unittest.TestCase):
    def test_three_decoders(self):
        with tempfile.TemporaryDirectory() as tmp:
            for mode in ("rgb", "gray", "bin"):
                out = os.path.join(tmp, mode + ".png")
                p = tavrel("preview", path("hand-640-usual.png"), "--mode", mode, "-o", out)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(picture_size(out), (640, 480))
                colours = set(picture_pixels(out))
                if mode == "bin":
                    self.assertLessEqual(colours, {(0, 0, 0), (255, 255, 255)})
                if mode == "gray":
                    self.assertTrue(all(r == g == b for r, g, b in colours))
            raw = os.path.join(tmp, "raw.png")
            p = tavrel("preview", path("hand-640-usual.nv21"), "--size", "640x480", "--mode", "gray", "-o", raw)
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertEqual(picture_pixels(raw), picture_pixels(os.path.join(tmp, "gray.png")))


class Errors(unittest.TestCase):
    def expect(self, args, status, message):
        p = tavrel(*args)
        self.assertEqual(p.returncode, status, "%s: %s" % (args, p.stderr))
        self.assertIn(message, p.stderr, args)
        self.assertTrue(p.stderr.startswith("tavrel"), p.stderr)

    def test_unusable_input_is_reported_with_status_1(self):
        with tempfile.TemporaryDirectory() as tmp:
            short = os.path.join(tmp, "short.bin")
            with open(short, "wb") as f:
                f.write(bytes(1000))
            text = os.path.join(tmp, "notes.txt")
            with open(text, "w") as f:
                f.write("not a picture\n")
            broken = os.path.join(tmp, "broken.png")
            with open(path("hand-640-usual.png"), "rb") as f, open(broken, "wb") as g:
                g.write(f.read()[:2000])
            out = os.path.join(tmp, "o.png")
            hand, samples = path("hand-640-usual.png"), path("sheet-640.bin")
            self.expect(["read", "--exact", os.path.join(tmp, "missing.png"), "--samples", samples], 1, "missing.png")
            self.expect(["read", "--exact", hand, "--samples", short], 1, "holds 1000 bytes; a sample set holds 208896")
            self.expect(["read", "--exact", hand, "--samples", samples, "--crop", "20,40,700,400"], 1, "lies outside")
            self.expect(["read", "--exact", path("hand-640-usual.nv21"), "--size", "640x400", "--samples", samples], 1,
                        "NV21 frame holds")
            self.expect(["preview", text, "--mode", "rgb", "-o", out], 1, "not a PNG or JPEG")
            self.expect(["preview", broken, "--mode", "rgb", "-o", out], 1, "unreadable PNG")
            self.expect(["preview", hand, "--mode", "rgb", "-o", os.path.join(tmp, "no", "dir.png")], 1,
                        "cannot write")

    def test_a_tiny_crop_reads_nothing_without_failing(self):
        p = tavrel("read", "--exact", path("hand-640-usual.png"), "--samples", path("sheet-640.bin"), "--crop", "300,200,3,2",
                   "--json")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(json.loads(p.stdout)["total"], 0)

    def test_wrong_command_lines_are_reported_with_status_2(self):
        hand, samples = path("hand-640-usual.png"), path("sheet-640.bin")
        self.expect(["read", "--exact", hand], 2, "--samples FILE or --sheet SHEET")
        self.expect(["read", "--exact", hand, "--samples", samples, "--sheet", hand], 2, "either")
        self.expect(["read", "--exact", hand, "--samples", samples, "--crop", "1,2,3"], 2, "X,Y,W,H")
        self.expect(["read", "--exact", hand, "--samples", samples, "--frobnicate"], 2, "unknown option --frobnicate")
        self.expect(["read", "--exact", "--samples", samples], 2, "no HAND given")
        self.expect(["register", "--exact", hand], 2, "-o samples.bin")
        self.expect(["preview", hand, "--mode", "sepia", "-o", "x.png"], 2, "rgb, gray or bin")
        self.expect(["preview", hand, "--mode", "rgb", "-o", "x.png", "--size", "12"], 2, "WIDTHxHEIGHT")
        self.expect(["dance"], 2, "unknown command")

    def test_help_on_every_command(self):
        for cmd in ("preview", "register", "read", "convert"):
            p = tavrel(cmd, "--help")
            self.assertEqual(p.returncode, 0)
            self.assertTrue(p.stdout.startswith("usage: tavrel " + cmd), p.stdout)
        p = tavrel("--help")
        self.assertEqual(p.returncode, 0)
        self.assertIn("commands:", p.stdout)


class ReaderPath(unittest.TestCase):
    """The default path of register and read: the robust reader, its templates and its checks."""

    def register(self, tmp, name):
        out = os.path.join(tmp, name + ".rt")
        truth = json.load(open(path(name + ".json")))
        p = tavrel("register", path(name + ".png"), "--crop", crop_arg(truth), "-o", out)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("found 36 of 36 slots; templates written to", p.stdout)
        with open(out, "rb") as f:
            self.assertEqual(f.read(8), b"TAVRELRT")
        return out

    def test_register_and_read_every_row_of_a_usual_hand(self):
        with tempfile.TemporaryDirectory() as tmp:
            templates = self.register(tmp, "sheet-640")
            truth, _ = scene("hand-640-usual")
            p = tavrel("read", path("hand-640-usual.png"), "--samples", templates, "--crop", crop_arg(truth), "--json")
            self.assertEqual(p.returncode, 0, p.stderr)
            result = json.loads(p.stdout)
            self.assertEqual(result["path"], "reader")
            rows = {r["name"]: r for r in result["rows"]}
            for row in truth["rows"]:
                # The short dora and called rows that the exact path cannot see are read too.
                want = [t["name"] for t in row["tiles"]]
                got = [t["name"] for t in rows[row["name"]]["tiles"]]
                self.assertEqual(got, want, row["name"])
            text = tavrel("read", path("hand-640-usual.png"), "--samples", templates, "--crop", crop_arg(truth))
            self.assertEqual(text.returncode, 0, text.stderr)
            self.assertTrue(text.stdout.startswith("dora ("), text.stdout)

    def test_the_two_paths_refuse_each_others_files(self):
        with tempfile.TemporaryDirectory() as tmp:
            templates = self.register(tmp, "sheet-640")
            hand = path("hand-640-usual.png")
            p = tavrel("read", hand, "--samples", path("sheet-640.bin"))
            self.assertEqual(p.returncode, 1)
            self.assertIn("is a sample set of the exact path: read it with --exact", p.stderr)
            p = tavrel("read", "--exact", hand, "--samples", templates)
            self.assertEqual(p.returncode, 1)
            self.assertIn("holds reader templates: read without --exact", p.stderr)
            short = os.path.join(tmp, "short.rt")
            with open(short, "wb") as f:
                f.write(b"TAVRELRT\x01\x00\x00\x00")
            p = tavrel("read", hand, "--samples", short)
            self.assertEqual(p.returncode, 1)
            self.assertTrue(p.stderr.startswith("tavrel"), p.stderr)

    def test_a_sheet_without_tiles_is_not_registered(self):
        with tempfile.TemporaryDirectory() as tmp:
            black = os.path.join(tmp, "black.png")
            Image.new("RGB", (64, 48)).save(black)
            out = os.path.join(tmp, "t.rt")
            p = tavrel("register", black, "-o", out)
            self.assertEqual(p.returncode, 1)
            self.assertIn("was not registered", p.stderr)
            self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    args = sys.argv[1:]
    options = ("--dir", "--tavrel", "--emulator")
    value = {o: args[args.index(o) + 1] for o in options if o in args}
    DIR = value["--dir"]
    TAVREL = shlex.split(value.get("--emulator", "")) + [value["--tavrel"]]
    rest = [a for i, a in enumerate(args) if a not in options and (i == 0 or args[i - 1] not in options)]
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
