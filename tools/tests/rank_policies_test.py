#!/usr/bin/env python3
"""rank_policies judged against a stand-in `ostrel` (fake_ostrel.py) whose races have the figures
each test's policy file asks for, so the judgement is tested without racing."""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RANK = os.path.join(HERE, "..", "rank_policies.py")
FAKE = os.path.join(HERE, "fake_ostrel.py")
# The fake autopilot rides at 20 m/s with a collision penalty of 10 per rider in every race.
GOOD = {"speed": 22.5, "collision": 9.0}
HELDOUT_CHECKS = ["mean speed over the set", "off-road over the set", "idle and DQ ends per race"]


def on(roads_seeds, figures):
    """The same race figures on every race of the given (road, seeds)."""
    return {f"{road}:{s}": figures for road, seeds in roads_seeds for s in seeds}


class RankPolicies(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.log = os.path.join(self.tmp.name, "races.log")

    def policy(self, name, asked):
        path = os.path.join(self.tmp.name, name + ".safetensors")
        with open(path, "w") as f:
            json.dump(asked, f)
        return path

    def rank(self, *args):
        env = dict(os.environ, FAKE_OSTREL_LOG=self.log)
        return subprocess.run([sys.executable, RANK, "--ostrel", FAKE, "--jobs", "8", *args],
                              capture_output=True, text=True, env=env)

    def verdicts(self, out):
        """{(set, check): met} from the verdict lines."""
        found = re.findall(r"^- (met|MISSED): ([^:]+): ([^:]+):", out, re.M)
        return {(road, check): met == "met" for met, road, check in found}

    def races(self):
        with open(self.log) as f:
            return [json.loads(line) for line in f]

    def test_the_default_sets_are_the_shipped_road_on_seeds_1_to_20_and_five_held_out_roads_on_1_to_5(self):
        r = self.rank(self.policy("good", GOOD))
        self.assertEqual(r.returncode, 0, r.stderr)
        expected = {("default_road.json", s) for s in range(1, 21)} | {
            (f"heldout_{k}.json", s) for k in range(1, 6) for s in range(1, 6)}
        races = self.races()
        for who in ("autopilot", "good.safetensors"):
            mine = [x for x in races if os.path.basename(x["policy"]) == who]
            self.assertEqual(len(mine), len(expected), who)
            self.assertEqual({(os.path.basename(x["road"]), x["seed"]) for x in mine}, expected, who)
            self.assertTrue(all(x["riders"] == 8 and x["seconds"] == 600 for x in mine), who)
            # The roads are the shipped ones, wherever it is run from.
            self.assertTrue(all(os.path.samefile(os.path.dirname(x["road"]),
                                                 os.path.join(HERE, "..", "..", "assets", "roads")) for x in mine))
        v = self.verdicts(r.stdout)
        self.assertEqual(len(v), 6 + 5 * 3)
        self.assertTrue(all(v.values()), r.stdout)
        self.assertEqual({c for (road, c) in v if road == "default_road"},
                         {"mean speed over the set", "speed in every race", "off-road, every rider",
                          "races without an idle or DQ end", "laps of every rider",
                          "collision penalty per rider, summed"})
        self.assertEqual({c for (road, c) in v if road == "heldout_3"}, set(HELDOUT_CHECKS))
        self.assertIn("the bar is met (21 of 21 checks)", r.stdout)

    def test_each_check_misses_on_its_own_fault_and_holds_at_its_threshold(self):
        cases = [  # (what, policy figures, the one check missed or None)
            ("speed 1.095 x everywhere", {"speed": 21.9}, ("default_road", "mean speed over the set")),
            ("speed exactly 1.1 x", {"speed": 22.0}, None),
            ("one race at 1.045 x, the set at 1.12 x", {"races": {"default_road:7": {"speed": 20.9}}},
             ("default_road", "speed in every race")),
            ("one race at exactly 1.05 x", {"races": {"default_road:7": {"speed": 21.0}}}, None),
            # 0.3 % of the race's decisions, but one rider 2.5 % off the road.
            ("one rider 2.5 % off the road", {"races": {"default_road:3": {"rider": {"offroad": 0.025}}}},
             ("default_road", "off-road, every rider")),
            ("one rider 2 % off the road", {"races": {"default_road:3": {"rider": {"offroad": 0.02}}}}, None),
            ("idle ends in 2 races", {"races": on([("default_road", [4, 9])], {"rider": {"idle": 3}})}, None),
            ("a DQ end in 3 races", {"races": on([("default_road", [4, 9, 20])], {"rider": {"disqualified": 1}})},
             ("default_road", "races without an idle or DQ end")),
            ("one rider 2 laps", {"races": {"default_road:12": {"rider": {"laps": 2}}}},
             ("default_road", "laps of every rider")),
            ("one rider 3 laps", {"races": {"default_road:12": {"rider": {"laps": 3}}}}, None),
            # Above the autopilot's in 15 of 20 races, below it summed: 190 against 200.
            ("collisions below summed", {"collision": 12.0, "races": on([("default_road", range(1, 6))],
                                                                        {"collision": 2.0})}, None),
            ("collisions above summed", {"collision": 10.5}, ("default_road", "collision penalty per rider, summed")),
            # The held-out roads ask for no collision figure.
            ("collisions above on held-out roads",
             {"races": on([(f"heldout_{k}", range(1, 6)) for k in range(1, 6)], {"collision": 50.0})}, None),
            ("held-out speed 0.995 x", {"races": on([("heldout_2", range(1, 6))], {"speed": 19.9})},
             ("heldout_2", "mean speed over the set")),
            ("held-out speed exactly 1.0 x", {"races": on([("heldout_2", range(1, 6))], {"speed": 20.0})}, None),
            ("held-out off-road 3.1 %", {"races": on([("heldout_5", range(1, 6))], {"offroad": 0.031})},
             ("heldout_5", "off-road over the set")),
            ("held-out off-road 3 %", {"races": on([("heldout_5", range(1, 6))], {"offroad": 0.03})}, None),
            ("held-out 6 ends in 5 races", {"races": {"heldout_4:2": {"rider": {"idle": 6}}}},
             ("heldout_4", "idle and DQ ends per race")),
            ("held-out 5 ends in 5 races", {"races": {"heldout_4:2": {"rider": {"idle": 5}}}}, None),
        ]
        for what, figures, missed in cases:
            with self.subTest(what):
                r = self.rank(self.policy("p", dict(GOOD, **figures)))
                self.assertEqual(r.returncode, 0, r.stderr)
                v = self.verdicts(r.stdout)
                self.assertEqual(len(v), 21, r.stdout)
                self.assertEqual([k for k, met in v.items() if not met], [missed] if missed else [], r.stdout)
                self.assertIn("the bar is missed (1 of 21 checks missed" if missed else "the bar is met", r.stdout)

    def test_roads_and_seeds_replace_the_sets_and_bar_chooses_their_checks(self):
        roads = []
        for name in ("train_a.json", "train_b.json"):
            roads.append(os.path.join(self.tmp.name, name))
            open(roads[-1], "w").close()
        slow = self.policy("policy-20", {"speed": 20.5, "races": {"train_b:12": {"speed": 19.0}}})
        fast = self.policy("policy-10", {"speed": 21.0})
        self.policy("policy-5", GOOD)  # below --min-updates
        r = self.rank(self.tmp.name, "--min-updates", "10", "--roads", *roads, "--seeds", "11-12", "--bar", "heldout")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted((os.path.basename(x["policy"]), os.path.basename(x["road"]), x["seed"])
                                for x in self.races()),
                         sorted((p, road, s) for p in ("autopilot", "policy-10.safetensors", "policy-20.safetensors")
                                for road in ("train_a.json", "train_b.json") for s in (11, 12)))
        v = self.verdicts(r.stdout)
        self.assertEqual(sorted({c for _, c in v}), sorted(HELDOUT_CHECKS))
        # policy-20 is 0.988 x the autopilot on train_b: it misses one check, and ranks below.
        ranking = re.findall(r"^\| (\S+policy-\d+\.safetensors) \| (met|missed) \| (\d+) / (\d+) \|", r.stdout, re.M)
        self.assertEqual([(os.path.basename(p), m, int(a), int(b)) for p, m, a, b in ranking],
                         [("policy-10.safetensors", "met", 6, 6), ("policy-20.safetensors", "missed", 5, 6)])

        # --seeds alone: the shipped road on those seeds, with the shipped road's checks.
        os.remove(self.log)
        r = self.rank(fast, "--seeds", "3,4", "--quiet")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted((os.path.basename(x["road"]), x["seed"]) for x in self.races() if x["policy"] == fast),
                         [("default_road.json", 3), ("default_road.json", 4)])
        self.assertRegex(r.stdout, r"\| \S+policy-10\.safetensors \| missed \| \d / 6 \|")

    def test_a_race_that_fails_or_is_not_a_summary_stops_it_naming_the_race(self):
        for asked, message in (({"fail": True}, "failed (1): race: the policy file is broken"),
                              ({"garbage": True}, "seed 1: not a race summary")):
            with self.subTest(message):
                r = self.rank(self.policy("bad", asked), "--seeds", "1")
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(message, r.stderr)
                self.assertIn("bad.safetensors", r.stderr)
                self.assertNotIn("Traceback", r.stderr)


if __name__ == "__main__":
    unittest.main()
