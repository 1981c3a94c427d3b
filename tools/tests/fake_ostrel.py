#!/usr/bin/env python3
"""Stands in for `ostrel race --json` so that rank_policies can be tested without racing. Every
rider of a race gets the figures of its policy: `--policy autopilot` those of the JSON file named
by FAKE_OSTREL_AUTOPILOT (or plain defaults), any other policy those of the policy file itself, a
JSON object:

  {"speed": 22.0, "offroad": 0.0, "laps": 5, "collision": 10.0, "idle": 0, "disqualified": 0,
   "races": {"default_road:3": {"speed": 20.0, "rider": {"offroad": 0.025}}},
   "fail": false, "garbage": false}

"races" changes the figures of one race (road file stem and seed), "rider" those of its first
rider only. Each call is appended to the file FAKE_OSTREL_LOG names, as one JSON line."""
import argparse
import json
import os
import sys

DEFAULTS = {"speed": 20.0, "offroad": 0.0, "laps": 5, "collision": 10.0, "idle": 0, "disqualified": 0}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("command", choices=["race"])
    for flag in ("--riders", "--seconds", "--seed"):
        p.add_argument(flag, type=int, required=True)
    p.add_argument("--policy", required=True)
    p.add_argument("--road", required=True)
    p.add_argument("--json", action="store_true", required=True)
    a = p.parse_args()
    if os.environ.get("FAKE_OSTREL_LOG"):
        with open(os.environ["FAKE_OSTREL_LOG"], "a") as log:
            log.write(json.dumps({"policy": a.policy, "road": a.road, "seed": a.seed, "riders": a.riders,
                                  "seconds": a.seconds}) + "\n")
    source = os.environ.get("FAKE_OSTREL_AUTOPILOT") if a.policy == "autopilot" else a.policy
    asked = json.load(open(source)) if source else {}
    if asked.get("fail"):
        sys.exit("race: the policy file is broken")
    if asked.get("garbage"):
        print("not json")
        return
    race = dict(DEFAULTS, **{k: v for k, v in asked.items() if k in DEFAULTS})
    race.update(asked.get("races", {}).get(f"{os.path.basename(a.road).rsplit('.', 1)[0]}:{a.seed}", {}))
    table = []
    for i in range(a.riders):
        f = dict(race, **(race.get("rider", {}) if i == 0 else {}))
        table.append({"rider": f"Motorcycle {i + 1}", "rank": i + 1, "laps": f["laps"], "distance": 1000.0,
                      "meanSpeed": f["speed"], "offRoadShare": f["offroad"], "collisions": 0,
                      "collisionPenalty": f["collision"],
                      "episodeEnds": {"disqualified": f["disqualified"], "idle": f["idle"], "fieldReset": 0,
                                      "manualReset": 0, "stepLimit": 0},
                      "decisions": 6000})
    print(json.dumps({"policy": a.policy, "road": a.road, "seed": a.seed, "riders": a.riders,
                      "fieldResets": 0, "table": table}, indent=2))


if __name__ == "__main__":
    main()
