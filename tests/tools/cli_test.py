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
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "synth"))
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
                self.assertGreaterEqual(result["found"], 34)
                cmp = evaluate.compare_sheet(result, truth)
                self.assertEqual(cmp["matched"], result["found"], "every slot found lies on its tile")
                self.assertEqual(os.path.getsize(path(name + ".bin")), 208896)

    def test_text_output_annotation_and_tile_sheet(self):
        truth, _ = scene("sheet-640")
        with tempfile.TemporaryDirectory() as tmp:
            ann, tiles, out = (os.path.join(tmp, n) for n in ("ann.png", "tiles.png", "s.bin"))
            p = tavrel("register", "--exact", path("sheet-640.png"), "--crop", evaluate.crop_arg(truth), "-o", out, "--annotate", ann,
                       "--tiles", tiles)
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertIn("found 36 of 36 slots; sample set written to " + out, p.stdout)
            with open(out, "rb") as a, open(path("sheet-640.bin"), "rb") as b:
                self.assertEqual(a.read(), b.read())
            self.assertEqual(picture_size(ann), (640, 480))
            # Four lines of nine 68-pixel cells, each line 100 rows of tiles and 22 of kind labels.
            self.assertEqual(picture_size(tiles), (9 * 68 + 4, 4 * (100 + 22) + 4))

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
        crop = evaluate.crop_arg(truth)
        p = tavrel("read", "--exact", path("hand-640-long.jpg"), "--samples", path("sheet-640.bin"), "--crop", crop, "--json")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.check_rows("jpeg", json.loads(p.stdout), truth, None)
        raw = tavrel("read", "--exact", path("hand-640-long.nv21"), "--size", "640x480", "--samples", path("sheet-640.bin"),
                     "--crop", crop, "--json")
        self.assertEqual(raw.returncode, 0, raw.stderr)
        self.assertEqual(without_paths_and_timings(json.loads(raw.stdout)), without_paths_and_timings(result))
        sheet_truth, _ = scene("sheet-640")
        viasheet = tavrel("read", "--exact", path("hand-640-long.png"), "--sheet", path("sheet-640.png"), "--sheet-crop",
                          evaluate.crop_arg(sheet_truth), "--crop", crop, "--json")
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
                       evaluate.crop_arg(truth), "--annotate", ann, "--tiles", tiles)
            self.assertEqual(p.returncode, 0, p.stderr)
            lines = p.stdout.splitlines()
            for row in result["rows"]:
                expect = "%s (%d):%s" % (row["name"], row["count"], "".join(" " + t["name"] for t in row["tiles"]))
                self.assertIn(expect, lines)
                if row["count"]:
                    self.assertIn("  scores:" + "".join(" %d" % t["score"] for t in row["tiles"]), lines)
            self.assertIn("annotated hand written to " + ann, lines)
            self.assertEqual(picture_size(ann), (1280, 720))
            # Per row: a titled line of tiles as cut, a titled line of chosen samples captioned with
            # kind and score (two label lines).
            self.assertEqual(picture_size(tiles)[1], 3 * (2 * (22 + 100) + 40) + 4)

    def test_verbose_shows_the_librarys_log_lines(self):
        truth, _ = scene("hand-640-usual")
        p = tavrel("read", "--exact", path("hand-640-usual.png"), "--samples", path("sheet-640.bin"), "--crop", evaluate.crop_arg(truth),
                   "--verbose")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("V/native: ------TEHAI----", p.stderr)
        self.assertIn("V/native: ---easyMatching---", p.stderr)
        quiet = tavrel("read", "--exact", path("hand-640-usual.png"), "--samples", path("sheet-640.bin"), "--crop",
                       evaluate.crop_arg(truth))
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
        self.expect(["register", "--exact", hand], 2, "-o SAMPLES.bin")
        self.expect(["register", hand], 2, "-o TEMPLATES.rt")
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
        p = tavrel("register", path(name + ".png"), "--crop", evaluate.crop_arg(truth), "-o", out)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("found 36 of 36 slots; templates written to", p.stdout)
        with open(out, "rb") as f:
            self.assertEqual(f.read(8), b"TAVRELRT")
        return out

    def test_register_and_read_every_row_of_a_usual_hand(self):
        with tempfile.TemporaryDirectory() as tmp:
            templates = self.register(tmp, "sheet-640")
            truth, _ = scene("hand-640-usual")
            p = tavrel("read", path("hand-640-usual.png"), "--samples", templates, "--crop", evaluate.crop_arg(truth), "--json")
            self.assertEqual(p.returncode, 0, p.stderr)
            result = json.loads(p.stdout)
            self.assertEqual(result["path"], "reader")
            rows = {r["name"]: r for r in result["rows"]}
            for row in truth["rows"]:
                # The short dora and called rows that the exact path cannot see are read too.
                want = [t["name"] for t in row["tiles"]]
                got = [t["name"] for t in rows[row["name"]]["tiles"]]
                self.assertEqual(got, want, row["name"])
            text = tavrel("read", path("hand-640-usual.png"), "--samples", templates, "--crop", evaluate.crop_arg(truth))
            self.assertEqual(text.returncode, 0, text.stderr)
            self.assertTrue(text.stdout.startswith("dora ("), text.stdout)

    def test_read_score_scores_only_a_clean_complete_reading(self):
        with tempfile.TemporaryDirectory() as tmp:
            templates = self.register(tmp, "sheet-640")
            # The usual scene reads cleanly but is no winning hand: scored as "not a complete hand".
            truth, _ = scene("hand-640-usual")
            p = tavrel("read", path("hand-640-usual.png"), "--samples", templates, "--crop", evaluate.crop_arg(truth),
                       "--score", "--json", "--seat", "S")
            self.assertEqual(p.returncode, 1, p.stderr)
            result = json.loads(p.stdout)
            self.assertFalse(result["score"]["ok"])
            self.assertEqual(result["score"]["reason"], "not a complete hand")
            want = "".join(t["name"] for t in result["rows"][1]["tiles"])
            self.assertTrue(want)
            # A reading with a failed check is refused and says why.
            truth, _ = scene("hand-640-long")
            p = tavrel("read", path("hand-640-long.png"), "--samples", templates, "--crop", evaluate.crop_arg(truth), "--score")
            self.assertEqual(p.returncode, 1)
            self.assertIn("not scored: the reading has failed checks or uncertain tiles", p.stderr)
            self.assertIn("tile_count", p.stderr)
            p = tavrel("read", "--exact", path("hand-640-long.png"), "--samples", path("sheet-640.bin"), "--score")
            self.assertEqual(p.returncode, 2)
            self.assertIn("drop --exact", p.stderr)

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


class HostileFiles(unittest.TestCase):
    """Inputs that are not what they claim, and outputs that must never be damaged."""

    def test_a_truncated_jpeg_is_refused_and_nothing_is_written(self):
        truth, _ = scene("sheet-640")
        with tempfile.TemporaryDirectory() as tmp:
            jpeg = os.path.join(tmp, "sheet.jpg")
            Image.open(path("sheet-640.png")).save(jpeg, quality=90)
            with open(jpeg, "rb") as f:
                data = f.read()
            cut = os.path.join(tmp, "cut.jpg")
            with open(cut, "wb") as f:
                f.write(data[:len(data) // 2])
            out = os.path.join(tmp, "s.bin")
            for extra in (["--exact"], []):
                p = tavrel("register", cut, "--crop", evaluate.crop_arg(truth), "-o", out, *extra)
                self.assertEqual(p.returncode, 1, p.stdout)
                self.assertIn("unreadable JPEG", p.stderr)
                self.assertFalse(os.path.exists(out))

    def test_a_fifo_or_a_folder_as_input_is_refused_at_once(self):
        with tempfile.TemporaryDirectory() as tmp:
            fifo = os.path.join(tmp, "frame.png")
            os.mkfifo(fifo)
            p = subprocess.run(TAVREL + ["preview", fifo, "--mode", "rgb", "-o", os.path.join(tmp, "o.png")],
                               capture_output=True, text=True, timeout=20)
            self.assertEqual(p.returncode, 1)
            self.assertIn("is a FIFO, not a regular file", p.stderr)
            p = tavrel("read", tmp, "--samples", path("sheet-640.bin"), "--exact")
            self.assertEqual(p.returncode, 1)
            self.assertIn("is a folder, not a regular file", p.stderr)

    def test_a_png_claiming_a_huge_size_is_refused_before_decoding(self):
        import struct
        import zlib
        with tempfile.TemporaryDirectory() as tmp:
            ihdr = struct.pack(">IIBBBBB", 100000, 100000, 8, 2, 0, 0, 0)
            chunk = lambda kind, body: (struct.pack(">I", len(body)) + kind + body +
                                        struct.pack(">I", zlib.crc32(kind + body)))
            bomb = os.path.join(tmp, "bomb.png")
            with open(bomb, "wb") as f:
                f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(b"\0" * 1000)) +
                        chunk(b"IEND", b""))
            p = tavrel("preview", bomb, "--mode", "rgb", "-o", os.path.join(tmp, "o.png"))
            self.assertEqual(p.returncode, 1)
            self.assertIn("claims 100000 x 100000 pixels", p.stderr)

    def test_an_output_may_not_be_the_input_or_another_output(self):
        with tempfile.TemporaryDirectory() as tmp:
            sheet = os.path.join(tmp, "sheet.png")
            with open(path("sheet-640.png"), "rb") as f, open(sheet, "wb") as g:
                g.write(f.read())
            with open(sheet, "rb") as f:
                before = f.read()
            for args in (["register", sheet, "-o", sheet], ["register", "--exact", sheet, "-o", os.path.join(tmp, ".", "sheet.png")],
                         ["register", sheet, "-o", os.path.join(tmp, "t.rt"), "--annotate", os.path.join(tmp, "t.rt")],
                         ["preview", sheet, "--mode", "rgb", "-o", sheet],
                         ["read", path("hand-640-usual.png"), "--samples", path("sheet-640.bin"), "--exact",
                          "--annotate", path("sheet-640.bin")]):
                p = tavrel(*args)
                self.assertEqual(p.returncode, 2, args)
                self.assertTrue("is the input" in p.stderr or "are the same file" in p.stderr, p.stderr)
            with open(sheet, "rb") as f:
                self.assertEqual(f.read(), before)
            self.assertFalse(os.path.exists(os.path.join(tmp, "t.rt")))

    def test_a_fifo_as_output_is_refused_and_kept(self):
        with tempfile.TemporaryDirectory() as tmp:
            fifo = os.path.join(tmp, "out.png")
            os.mkfifo(fifo)
            p = subprocess.run(TAVREL + ["preview", path("hand-640-usual.png"), "--mode", "gray", "-o", fifo],
                               capture_output=True, text=True, timeout=20)
            self.assertEqual(p.returncode, 1)
            self.assertIn("it is a FIFO", p.stderr)
            import stat
            self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))
            self.assertEqual(os.listdir(tmp), ["out.png"])


class Words(unittest.TestCase):
    """What the tool says when the picture is not what the command needs, and its JSON."""

    def test_a_sheet_read_as_a_hand_is_no_hand(self):
        truth, _ = scene("sheet-640")
        with tempfile.TemporaryDirectory() as tmp:
            templates = os.path.join(tmp, "t.rt")
            self.assertEqual(tavrel("register", path("sheet-640.png"), "--crop", evaluate.crop_arg(truth), "-o", templates).returncode, 0)
            p = tavrel("read", path("sheet-640.png"), "--samples", templates, "--crop", evaluate.crop_arg(truth))
            self.assertEqual(p.returncode, 1, p.stdout)
            self.assertIn("hand (18):", p.stdout)
            self.assertIn("is not a winning hand: its hand row holds 18 tiles", p.stderr)

    def test_a_hand_or_a_small_crop_registered_as_a_sheet_says_why_without_claiming_36_slots(self):
        truth, _ = scene("hand-640-long")
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "t.rt")
            for picture, crop in ((path("hand-640-long.png"), evaluate.crop_arg(truth)), (path("sheet-640.png"), "20,40,300,200")):
                p = tavrel("register", picture, "--crop", crop, "-o", out)
                self.assertEqual(p.returncode, 1)
                self.assertNotIn("36 of 36", p.stderr)
                self.assertIn("was not registered: sheet ", p.stderr)
                self.assertIn("a sample sheet is 4 rows of 9 tiles", p.stderr)
                self.assertFalse(os.path.exists(out))

    def test_the_exact_path_says_why_in_words_and_asks_for_the_guide(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "s.bin")
            p = tavrel("register", "--exact", path("sheet-640.png"), "-o", out)
            self.assertEqual(p.returncode, 1)
            self.assertNotIn("stop:", p.stderr)
            self.assertIn("no slot found on %s: the next tile's place would leave the crop" % path("sheet-640.png"), p.stderr)
            self.assertIn("give it with --crop X,Y,W,H", p.stderr)
            p = tavrel("read", "--exact", path("hand-640-long.png"), "--samples", path("sheet-640.bin"))
            self.assertEqual(p.returncode, 0)
            self.assertIn("no tile found in any row", p.stderr)
            self.assertIn("give it with --crop X,Y,W,H", p.stderr)
            helptext = tavrel("read", "--help").stdout
            self.assertIn("expects the camera's\nguide rectangle", helptext)

    def test_verbose_shows_the_readers_steps(self):
        truth, _ = scene("hand-640-usual")
        with tempfile.TemporaryDirectory() as tmp:
            templates = os.path.join(tmp, "t.rt")
            p = tavrel("register", path("sheet-640.png"), "--crop", evaluate.crop_arg(scene("sheet-640")[0]), "-o", templates,
                       "--verbose")
            self.assertIn("tavrel: registration: ok", p.stderr)
            p = tavrel("read", path("hand-640-usual.png"), "--samples", templates, "--crop", evaluate.crop_arg(truth), "--verbose")
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertIn("tavrel: loaded %s: 640 x 480 picture" % path("hand-640-usual.png"), p.stderr)
            self.assertIn("tavrel: read in ", p.stderr)

    def test_both_paths_write_one_json_schema_in_picture_coordinates(self):
        truth, exact = scene("hand-640-usual")
        with tempfile.TemporaryDirectory() as tmp:
            templates = os.path.join(tmp, "t.rt")
            sheet = tavrel("register", path("sheet-640.png"), "--crop", evaluate.crop_arg(scene("sheet-640")[0]), "-o", templates,
                           "--json")
            reader_sheet = json.loads(sheet.stdout)
            p = tavrel("read", path("hand-640-usual.png"), "--samples", templates, "--crop", evaluate.crop_arg(truth), "--json")
            reader = json.loads(p.stdout)
        with open(path("sheet-640.cli.json")) as f:
            exact_sheet = json.load(f)
        common_read = {"version", "command", "path", "hand", "samples", "frame", "crop", "rows", "total", "timings_ms"}
        common_sheet = {"version", "command", "path", "sheet", "frame", "crop", "ok", "failure", "found", "slots",
                        "timings_ms"}
        for result, common, path_name in ((reader, common_read, "reader"), (exact, common_read, "exact"),
                                          (reader_sheet, common_sheet, "reader"), (exact_sheet, common_sheet, "exact")):
            self.assertLessEqual(common, set(result), path_name)
            self.assertEqual(result["version"], 2)
            self.assertEqual(result["path"], path_name)
            self.assertEqual(result["crop"], truth["crop"])
        for result in (reader, exact):
            self.assertEqual([r["band"]["y"] - result["crop"]["y"] for r in result["rows"]], [0, 150, 310])
            self.assertEqual({(r["band"]["x"], r["band"]["w"], r["band"]["h"]) for r in result["rows"]}, {(20, 600, 110)})
            for key in ("x", "y", "w", "h", "sideways", "kind", "name"):
                self.assertIn(key, result["rows"][1]["tiles"][0])
            self.assertEqual(result["total"], sum(r["count"] for r in result["rows"]))
        # The same hand tile in both readings lies at the same place of the picture.
        r0, e0 = reader["rows"][1]["tiles"][0], exact["rows"][1]["tiles"][0]
        self.assertLessEqual(abs(r0["x"] - e0["x"]) + abs(r0["y"] - e0["y"]), 4)
        self.assertEqual(len(reader_sheet["slots"]), 36)
        self.assertEqual(len(exact_sheet["slots"]), 36)
        for a, b in zip(reader_sheet["slots"], exact_sheet["slots"]):
            self.assertLessEqual(abs(a["x"] - b["x"]) + abs(a["y"] - b["y"]), 12, (a, b))  # crop coordinates would be 60 off


if __name__ == "__main__":
    args = sys.argv[1:]
    options = ("--dir", "--tavrel", "--emulator")
    value = {o: args[args.index(o) + 1] for o in options if o in args}
    DIR = value["--dir"]
    TAVREL = shlex.split(value.get("--emulator", "")) + [value["--tavrel"]]
    rest = [a for i, a in enumerate(args) if a not in options and (i == 0 or args[i - 1] not in options)]
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
