#!/usr/bin/python3
"""Tests of tavrel score: text and JSON reports, waits, the situation and rule options, errors.

  score_cli_test.py --tavrel PATH [--emulator "qemu-aarch64 -L /"] [unittest arguments]
"""

import json
import shlex
import subprocess
import sys
import unittest

TAVREL = None
EMULATOR = []  # the emulator of a cross build, before the tool


def tavrel(*args):
    return subprocess.run(EMULATOR + [TAVREL] + [str(a) for a in args], capture_output=True, text=True)


def score(*args):
    p = tavrel("score", "--json", *args)
    return p.returncode, json.loads(p.stdout)


class ScoreCommand(unittest.TestCase):
    def test_json_of_a_riichi_tsumo(self):
        status, r = score("234m567m23p678s55s4p", "--tsumo", "--riichi", "--seat", "S", "--dora", "3m",
                          "--honba", "1", "--sticks", "2")
        self.assertEqual(status, 0)
        self.assertTrue(r["ok"])
        best = r["decompositions"][r["best"]]
        self.assertEqual({y["id"] for y in best["yaku"]}, {"riichi", "menzen_tsumo", "pinfu", "tanyao", "dora"})
        self.assertEqual((best["han"], best["fu"]), (5, 20))
        pts = best["points"]
        self.assertEqual((pts["limit"], pts["hand"], pts["dealer_pays"], pts["others_pay"], pts["total"]),
                         ("mangan", 8000, 4100, 2100, 8300 + 2000))

    def test_text_report_and_the_winning_tile_option(self):
        # 4m6m567m: with --win 5m the kanchan and ryanmen readings are both listed.
        p = tavrel("score", "123p789p44s46m567m5m", "--riichi", "--seat", "W")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("best reading", p.stdout)
        self.assertIn("(kanchan)", p.stdout)
        self.assertIn("Pinfu: 1 han", p.stdout)
        self.assertIn("the discarder pays 2000", p.stdout)
        status, r = score("123p789p44s46m567m5m", "--win", "4s", "--riichi", "--seat", "W")
        self.assertEqual(status, 0)
        self.assertEqual(r["decompositions"][r["best"]]["wait"], "tanki")

    def test_rule_options(self):
        hand = ["11p123s456s789m23p4p", "--riichi", "--dora", "9p", "--seat", "S"]
        self.assertEqual(score(*hand)[1]["decompositions"][0]["points"]["hand"], 7700)
        self.assertEqual(score(*hand, "--kiriage")[1]["decompositions"][0]["points"]["hand"], 8000)
        status, r = score("234p678s55s34p[666m]5p", "--no-open-tanyao", "--seat", "S")
        self.assertEqual((status, r["reason"]), (1, "no yaku"))
        r = score("19m19p19s1234567z1m", "--single-yakuman")[1]
        self.assertEqual(r["decompositions"][0]["points"]["yakuman"], 1)

    def test_waits_of_thirteen_tiles(self):
        status, r = score("1112345678999m")
        self.assertEqual(status, 0)
        self.assertEqual(r["waits"], ["%dm" % n for n in range(1, 10)])
        p = tavrel("score", "123m456p789s23s11z")
        self.assertEqual(p.stdout, "hand 123m456p78923s11z waits on: 1s 4s\n")

    def test_errors(self):
        p = tavrel("score", "123m456m11p22p2p")
        self.assertEqual(p.returncode, 1)
        self.assertIn("bad input", p.stderr)
        p = tavrel("score", "123m456m789m11p22p2p", "--tsumo", "--houtei")
        self.assertEqual(p.returncode, 1)
        self.assertIn("houtei is a ron win", p.stderr)
        for args in (["12x"], ["123m456m789m11p22p2p", "--seat", "Q"], ["123m456m789m11p22p2p", "--honba", "-1"],
                     [], ["123m456m789m11p22p2p", "--tsumo", "--ron"], ["123m", "--red", "5m"]):
            p = tavrel("score", *args)
            self.assertEqual(p.returncode, 2, args)
            self.assertTrue(p.stderr.startswith("tavrel score: "), p.stderr)
        p = tavrel("score", "--help")
        self.assertEqual(p.returncode, 0)
        self.assertIn("[123m] chi", p.stdout)


if __name__ == "__main__":
    args = sys.argv[1:]
    rest = []
    while args:
        a = args.pop(0)
        if a == "--tavrel":
            TAVREL = args.pop(0)
        elif a == "--emulator":
            EMULATOR = shlex.split(args.pop(0))
        else:
            rest.append(a)
    if not TAVREL:
        sys.exit("score_cli_test.py: --tavrel PATH is needed")
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
