#!/usr/bin/env python3
"""Rides policies against the autopilot in `ostrel race --json` races and ranks them by the
competence bar: per race, speed along the road at least SPEED x the autopilot's, off-road at most
OFFROAD % of decisions, no idle or disqualification end, collision penalty per rider no more
than the autopilot's (--no-collision leaves that out, as the held-out road's bar does). Prints
one markdown table per policy (a row per road and seed) and a ranking; --json FILE keeps every
race's figures.

Choose among a training run's policies (DIR/policies/policy-N.safetensors) on training roads and
seeds of their own; report the chosen one on the seeds and roads it is judged by."""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys


def parse():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("policies", nargs="+", help="policy files, or folders whose *.safetensors are all taken")
    p.add_argument("--ostrel", default="build/release/apps/ostrel", help="the game program (default: %(default)s)")
    p.add_argument("--roads", nargs="+", default=["assets/roads/default_road.json"],
                   help="road files (default: %(default)s)")
    p.add_argument("--seeds", default="1-5", type=seeds_of,
                   help="race seeds, as A-B or A,B,C (default: %(default)s)")
    p.add_argument("--seconds", type=int, default=600, help="simulated seconds per race (default: %(default)s)")
    p.add_argument("--riders", type=int, default=8, help="riders per race (default: %(default)s)")
    p.add_argument("--speed", type=float, default=1.1, help="speed ratio the bar asks for (default: %(default)s)")
    p.add_argument("--offroad", type=float, default=2.0, help="off-road %% the bar allows (default: %(default)s)")
    p.add_argument("--collision", action=argparse.BooleanOptionalAction, default=True,
                   help="whether the bar asks for no more collision penalty than the autopilot's (default: %(default)s)")
    p.add_argument("--min-updates", type=int, default=0,
                   help="skip policy-N files with N below this (default: %(default)s)")
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 1, help="races at once (default: %(default)s)")
    p.add_argument("--json", help="write every race's figures to this file")
    p.add_argument("--quiet", action="store_true", help="print the ranking only")
    return p.parse_args()


# What `ostrel race --seed` takes, and more races than anyone waits for.
MAX_SEED = 2**64 - 1
MAX_SEEDS = 100_000


def seeds_of(text):
    """The seeds --seeds names, or an argument error saying what is wrong with them."""
    parts = text.split("-", 1) if "-" in text else text.split(",")
    if not all(re.fullmatch(r"[0-9]+", x) for x in parts):
        raise argparse.ArgumentTypeError(f"'{text}': expected A-B or A,B,C, whole numbers from 0")
    numbers = [int(x) for x in parts]
    if max(numbers) > MAX_SEED:
        raise argparse.ArgumentTypeError(f"'{text}': a seed is at most {MAX_SEED}")
    if "-" not in text:
        count = len(numbers)
    elif numbers[0] > numbers[1]:
        raise argparse.ArgumentTypeError(f"'{text}': names no seed (A-B needs A <= B)")
    else:
        count = numbers[1] - numbers[0] + 1
    if count > MAX_SEEDS:
        raise argparse.ArgumentTypeError(f"'{text}': {count} seeds, at most {MAX_SEEDS}")
    return list(range(numbers[0], numbers[1] + 1)) if "-" in text else numbers


def updates_of(path):
    stem = os.path.basename(path).rsplit(".", 1)[0]
    tail = stem.rsplit("-", 1)[-1]
    return int(tail) if stem.startswith("policy-") and tail.isdigit() else None


def policy_files(args):
    files = []
    for p in args.policies:
        if os.path.isdir(p):
            found = [os.path.join(p, f) for f in os.listdir(p) if f.endswith(".safetensors")]
            found = [f for f in found if (updates_of(f) or 0) >= args.min_updates]
            files += sorted(found, key=lambda f: (updates_of(f) or 0, f))
        elif os.path.isfile(p):
            files.append(p)
        else:
            sys.exit(f"rank_policies: '{p}': no such policy file or folder")
    if not files:
        sys.exit("rank_policies: no policy files to ride")
    return files


def race(args, policy, road, seed):
    cmd = [args.ostrel, "race", "--riders", str(args.riders), "--seconds", str(args.seconds), "--seed", str(seed),
           "--json", "--policy", policy, "--road", road]
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed ({r.returncode}): {r.stderr.strip()[-500:]}")
    return json.loads(r.stdout)


def figures(d):
    t = d["table"]
    n = len(t)
    decisions = sum(r["decisions"] for r in t)
    return {"speed": sum(r["meanSpeed"] for r in t) / n,
            "offroad": 100.0 * sum(r["offRoadShare"] * r["decisions"] for r in t) / max(decisions, 1),
            "ends": sum(r["episodeEnds"]["disqualified"] + r["episodeEnds"]["idle"] for r in t),
            "laps": min(r["laps"] for r in t),
            "collision": sum(r["collisionPenalty"] for r in t) / n,
            "resets": d["fieldResets"]}


def judged(args, mine, base):
    ratio = mine["speed"] / base["speed"]
    checks = {"speed": ratio >= args.speed, "offroad": mine["offroad"] <= args.offroad, "ends": mine["ends"] == 0}
    if args.collision:
        checks["collision"] = mine["collision"] <= base["collision"]
    return ratio, checks


def main():
    args = parse()
    if not os.access(args.ostrel, os.X_OK):
        sys.exit(f"rank_policies: --ostrel '{args.ostrel}': not an executable program")
    for road in args.roads:
        if not os.path.isfile(road):
            sys.exit(f"rank_policies: --roads: '{road}': no such road file")
    seeds = args.seeds
    files = policy_files(args)
    jobs = [(p, road, s) for p in ["autopilot"] + files for road in args.roads for s in seeds]
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
        futures = {pool.submit(race, args, *j): j for j in jobs}
        for done, f in enumerate(concurrent.futures.as_completed(futures), 1):
            try:
                results[futures[f]] = figures(f.result())
            except (RuntimeError, ValueError, KeyError) as e:
                pool.shutdown(cancel_futures=True)
                sys.exit(f"\nrank_policies: {e}")
            print(f"\rrank_policies: {done}/{len(jobs)} races", end="", file=sys.stderr, flush=True)
    print(file=sys.stderr)

    ranking = []
    for p in files:
        rows, passed, checks_passed, checks_asked, ratios = [], 0, 0, 0, []
        for road in args.roads:
            for s in seeds:
                mine, base = results[(p, road, s)], results[("autopilot", road, s)]
                ratio, checks = judged(args, mine, base)
                ratios.append(ratio)
                passed += all(checks.values())
                checks_passed += sum(checks.values())
                checks_asked += len(checks)
                name = os.path.basename(road).rsplit(".", 1)[0]
                rows.append(f"| {name} | {s} | {mine['speed']:.2f} / {base['speed']:.2f} | {ratio:.3f} | "
                            f"{mine['offroad']:.2f} % / {base['offroad']:.2f} % | {mine['ends']} / {base['ends']} | "
                            f"{mine['laps']} / {base['laps']} | {mine['collision']:.2f} / {base['collision']:.2f} | "
                            f"{mine['resets']} / {base['resets']} | " +
                            ("met" if all(checks.values()) else "missed: " + ", ".join(k for k, v in checks.items() if not v)) +
                            " |")
        ranking.append((passed, checks_passed, checks_asked, min(ratios), p))
        if not args.quiet:
            print(f"\n{p}\n\n| road | seed | speed policy / autopilot (m/s) | ratio | off-road policy / autopilot | "
                  "idle + DQ ends policy / autopilot | min laps policy / autopilot | collision penalty per rider "
                  "policy / autopilot | field resets policy / autopilot | bar |\n|---|---|---|---|---|---|---|---|---|---|")
            print("\n".join(rows))
    races = len(args.roads) * len(seeds)
    collision = ", collision penalty <= autopilot's" if args.collision else ""
    print(f"\nranking ({races} races each; bar: speed x{args.speed}, off-road <= {args.offroad} %, no idle or "
          f"DQ end{collision})\n\n| policy | races passed | checks passed | lowest speed ratio |\n"
          "|---|---|---|---|")
    for passed, checks_passed, checks_asked, lowest, p in sorted(ranking, key=lambda r: (-r[0], -r[1], -r[3])):
        print(f"| {p} | {passed} / {races} | {checks_passed} / {checks_asked} | {lowest:.3f} |")
    if args.json:
        with open(args.json, "w") as out:
            json.dump([{"policy": k[0], "road": k[1], "seed": k[2], **v} for k, v in results.items()], out, indent=1)


if __name__ == "__main__":
    main()
