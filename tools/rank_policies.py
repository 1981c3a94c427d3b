#!/usr/bin/env python3
"""Rides policies against the autopilot of the same build in `ostrel race --json` races and judges
them by the set bar: sets of races (a road and its seeds), each judged as a whole by the checks
of BARS below. By default the sets are the shipped road on seeds 1-20 ("shipped" checks) and each
of heldout_1 ... heldout_5 on seeds 1-5 ("heldout" checks). Prints, per policy, a table per set (a
row per seed, policy / autopilot), a verdict line per check and a verdict for the policy, then a
ranking; --json FILE keeps every race's figures.

Choose among a training run's policies (DIR/policies/policy-N.safetensors) on training roads and
seeds of their own: --roads and --seeds replace the sets (every road one set on those seeds),
judged by the checks --bar names; then judge the chosen one by the default sets."""
import argparse
import concurrent.futures
import json
import math
import os
import re
import subprocess
import sys

ROADS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "roads"))

# The bar, every threshold in one place. Each check is (measure, threshold); MEASURES says what a
# measure is and which way it must lie. Judged over a set's races together: a single race is too
# noisy for collisions in the pack.
BARS = {
    "shipped": (("speed_set", 1.10),       # mean speed over the set, x the autopilot's
                ("speed_race", 1.05),      # ... and in every race
                ("offroad_rider", 2.0),    # % of decisions off the road, every rider of every race
                ("clean_races", 0.9),      # share of races without an idle or DQ end: 18 of 20
                ("laps", 3),               # laps of every rider of every race
                ("collision_sum", 1.0)),   # collision penalty per rider summed, x the autopilot's
    "heldout": (("speed_set", 1.0),
                ("offroad_set", 3.0),      # % of all riders' decisions over the set
                ("ends_per_race", 1.0)),   # idle and DQ ends per race, on average
}
# The default sets: (road file in assets/roads, first seed, last seed, bar).
SETS = (("default_road.json", 1, 20, "shipped"),) + tuple(
    (f"heldout_{k}.json", 1, 5, "heldout") for k in range(1, 6))


def parse():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("policies", nargs="+", help="policy files, or folders whose *.safetensors are all taken")
    p.add_argument("--ostrel", default="build/release/apps/ostrel", help="the game program (default: %(default)s)")
    p.add_argument("--roads", nargs="+",
                   help="road files, each one set of races on --seeds, instead of the default sets")
    p.add_argument("--seeds", type=seeds_of,
                   help="race seeds of every --roads set, as A-B or A,B,C (default with --roads: 1-5; "
                        "alone, the shipped road on these seeds)")
    p.add_argument("--bar", choices=sorted(BARS), default="shipped",
                   help="the checks --roads sets are judged by (default: %(default)s)")
    p.add_argument("--seconds", type=int, default=600, help="simulated seconds per race (default: %(default)s)")
    p.add_argument("--riders", type=int, default=8, help="riders per race (default: %(default)s)")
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


def race_sets(args):
    """[(road file, seeds, bar name)]: the default sets, or every --roads road on --seeds."""
    if args.roads is None and args.seeds is None:
        return [(os.path.join(ROADS, road), list(range(first, last + 1)), bar) for road, first, last, bar in SETS]
    roads = args.roads or [os.path.join(ROADS, "default_road.json")]
    return [(road, args.seeds or list(range(1, 6)), args.bar) for road in roads]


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
    # One process per race: `ostrel race --worlds K` would run K seeds in one, but it races the
    # settings' road whatever --road says, and K separate processes step faster.
    cmd = [args.ostrel, "race", "--riders", str(args.riders), "--seconds", str(args.seconds), "--seed", str(seed),
           "--json", "--policy", policy, "--road", road]
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed ({r.returncode}): {r.stderr.strip()[-500:]}")
    return json.loads(r.stdout)


def figures(d):
    """One race's figures: speed (m/s) and collision penalty averaged over the riders, off-road in
    % of all decisions and of the worst rider's, idle and DQ ends of all riders, fewest laps."""
    t = d["table"]
    n = len(t)
    decisions = sum(r["decisions"] for r in t)
    return {"speed": sum(r["meanSpeed"] for r in t) / n,
            "offroad": 100.0 * sum(r["offRoadShare"] * r["decisions"] for r in t) / max(decisions, 1),
            "worstOffroad": 100.0 * max(r["offRoadShare"] for r in t),
            "decisions": decisions,
            "ends": sum(r["episodeEnds"]["disqualified"] + r["episodeEnds"]["idle"] for r in t),
            "laps": min(r["laps"] for r in t),
            "collision": sum(r["collisionPenalty"] for r in t) / n,
            "resets": d["fieldResets"]}


def mean(races, key):
    return sum(r[key] for r in races) / len(races)


def offroad_of(races):
    """% of all riders' decisions off the road over the races."""
    return sum(r["offroad"] * r["decisions"] for r in races) / max(sum(r["decisions"] for r in races), 1)


# A measure takes a set's races (policy's, autopilot's, in seed order) and their seeds and gives
# the value its threshold is compared with and a text saying what was found.
def speed_set(mine, base, seeds):
    ratio = mean(mine, "speed") / mean(base, "speed")
    return ratio, f"{mean(mine, 'speed'):.2f} / {mean(base, 'speed'):.2f} m/s = {ratio:.3f} x the autopilot's"


def speed_race(mine, base, seeds):
    ratios = [m["speed"] / b["speed"] for m, b in zip(mine, base)]
    low = min(range(len(ratios)), key=lambda i: ratios[i])
    return ratios[low], f"lowest {ratios[low]:.3f} x the autopilot's (seed {seeds[low]})"


def offroad_rider(mine, base, seeds):
    worst = max(range(len(mine)), key=lambda i: mine[i]["worstOffroad"])
    return mine[worst]["worstOffroad"], f"worst rider {mine[worst]['worstOffroad']:.1f} % (seed {seeds[worst]})"


def offroad_set(mine, base, seeds):
    return offroad_of(mine), f"{offroad_of(mine):.2f} % of all decisions"


def clean_races(mine, base, seeds):
    clean = sum(m["ends"] == 0 for m in mine)
    return clean / len(mine), f"{clean} of {len(mine)}"


def laps(mine, base, seeds):
    fewest = min(range(len(mine)), key=lambda i: mine[i]["laps"])
    return mine[fewest]["laps"], f"fewest {mine[fewest]['laps']} (seed {seeds[fewest]})"


def ends_per_race(mine, base, seeds):
    ends = sum(m["ends"] for m in mine)
    return ends / len(mine), f"{ends} in {len(mine)} races = {ends / len(mine):.2f}"


def collision_sum(mine, base, seeds):
    a, b = sum(m["collision"] for m in mine), sum(x["collision"] for x in base)
    return (a / b if b > 0 else (0.0 if a == 0 else math.inf)), f"{a:.1f} against the autopilot's {b:.1f}"


# measure: (what it says, which way the value must lie, the measure, the threshold in words for n races)
MEASURES = {
    "speed_set": ("mean speed over the set", ">=", speed_set, lambda t, n: f"at least {t:.2f} x"),
    "speed_race": ("speed in every race", ">=", speed_race, lambda t, n: f"at least {t:.2f} x"),
    "offroad_rider": ("off-road, every rider", "<=", offroad_rider, lambda t, n: f"at most {t:g} %"),
    "offroad_set": ("off-road over the set", "<=", offroad_set, lambda t, n: f"at most {t:g} %"),
    "clean_races": ("races without an idle or DQ end", ">=", clean_races,
                    lambda t, n: f"at least {math.ceil(t * n - 1e-9)} of {n}"),
    "ends_per_race": ("idle and DQ ends per race", "<=", ends_per_race, lambda t, n: f"at most {t:g} on average"),
    "laps": ("laps of every rider", ">=", laps, lambda t, n: f"at least {t}"),
    "collision_sum": ("collision penalty per rider, summed", "<=", collision_sum,
                      lambda t, n: "at most the autopilot's" if t == 1.0 else f"at most {t:g} x the autopilot's"),
}


def judge(mine, base, seeds, bar):
    """[(check's words, met, the set's figure, the threshold)] for one set's races."""
    verdicts = []
    for measure, threshold in BARS[bar]:
        words, way, value_of, threshold_text = MEASURES[measure]
        value, text = value_of(mine, base, seeds)
        met = value >= threshold - 1e-12 if way == ">=" else value <= threshold + 1e-12
        verdicts.append((words, met, text, threshold_text(threshold, len(mine))))
    return verdicts


def set_table(road, seeds, mine, base):
    name = os.path.basename(road).rsplit(".", 1)[0]
    rows = [f"| road | seed | speed policy / autopilot (m/s) | ratio | off-road policy / autopilot | "
            "worst rider off-road policy / autopilot | idle + DQ ends policy / autopilot | "
            "min laps policy / autopilot | collision penalty per rider policy / autopilot | "
            "field resets policy / autopilot |", "|---|---|---|---|---|---|---|---|---|---|"]
    for s, m, b in zip(seeds, mine, base):
        rows.append(f"| {name} | {s} | {m['speed']:.2f} / {b['speed']:.2f} | {m['speed'] / b['speed']:.3f} | "
                    f"{m['offroad']:.2f} % / {b['offroad']:.2f} % | {m['worstOffroad']:.1f} % / {b['worstOffroad']:.1f} % | "
                    f"{m['ends']} / {b['ends']} | {m['laps']} / {b['laps']} | "
                    f"{m['collision']:.2f} / {b['collision']:.2f} | {m['resets']} / {b['resets']} |")
    ms, bs = mean(mine, "speed"), mean(base, "speed")
    rows.append(f"| {name} | all | {ms:.2f} / {bs:.2f} | {ms / bs:.3f} | {offroad_of(mine):.2f} % / "
                f"{offroad_of(base):.2f} % | {max(x['worstOffroad'] for x in mine):.1f} % / "
                f"{max(x['worstOffroad'] for x in base):.1f} % | {sum(x['ends'] for x in mine)} / "
                f"{sum(x['ends'] for x in base)} | {min(x['laps'] for x in mine)} / {min(x['laps'] for x in base)} | "
                f"{sum(x['collision'] for x in mine):.2f} / {sum(x['collision'] for x in base):.2f} (sum) | "
                f"{sum(x['resets'] for x in mine)} / {sum(x['resets'] for x in base)} |")
    return "\n".join(rows)


def seeds_text(seeds):
    if len(seeds) > 2 and seeds == list(range(seeds[0], seeds[-1] + 1)):
        return f"seeds {seeds[0]}-{seeds[-1]}"
    return "seeds " + ", ".join(map(str, seeds)) if len(seeds) > 1 else f"seed {seeds[0]}"


def main():
    args = parse()
    if not os.access(args.ostrel, os.X_OK):
        sys.exit(f"rank_policies: --ostrel '{args.ostrel}': not an executable program")
    sets = race_sets(args)
    for road, _, _ in sets:
        if not os.path.isfile(road):
            sys.exit(f"rank_policies: {'--roads: ' if args.roads else ''}'{road}': no such road file")
    files = policy_files(args)
    jobs = [(p, road, s) for p in ["autopilot"] + files for road, seeds, _ in sets for s in seeds]
    jobs = list(dict.fromkeys(jobs))  # a road named twice is raced once
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
        futures = {pool.submit(race, args, *j): j for j in jobs}
        for done, f in enumerate(concurrent.futures.as_completed(futures), 1):
            try:
                results[futures[f]] = figures(f.result())
            except RuntimeError as e:
                pool.shutdown(cancel_futures=True)
                sys.exit(f"\nrank_policies: {e}")
            except (ValueError, KeyError, TypeError, ZeroDivisionError) as e:
                pool.shutdown(cancel_futures=True)
                policy, road, seed = futures[f]
                sys.exit(f"\nrank_policies: {policy} on {road}, seed {seed}: not a race summary ({e!r})")
            print(f"\rrank_policies: {done}/{len(jobs)} races", end="", file=sys.stderr, flush=True)
    print(file=sys.stderr)

    ranking = []
    for p in files:
        out, checks, ratios = [f"\n## {p}"], [], []
        for road, seeds, bar in sets:
            mine = [results[(p, road, s)] for s in seeds]
            base = [results[("autopilot", road, s)] for s in seeds]
            ratios.append(mean(mine, "speed") / mean(base, "speed"))
            name = os.path.basename(road).rsplit(".", 1)[0]
            out.append(f"\n### {name}, {seeds_text(seeds)} ({bar} checks)\n\n{set_table(road, seeds, mine, base)}\n")
            for words, met, text, threshold in judge(mine, base, seeds, bar):
                checks.append((f"{name}: {words}", met))
                out.append(f"- {'met' if met else 'MISSED'}: {name}: {words}: {text} ({threshold})")
        missed = [c for c, met in checks if not met]
        out.append(f"\nverdict for {p}: " + (f"the bar is met ({len(checks)} of {len(checks)} checks)" if not missed else
                   f"the bar is missed ({len(missed)} of {len(checks)} checks missed: {'; '.join(missed)})"))
        if not args.quiet:
            print("\n".join(out))
        ranking.append((len(checks) - len(missed), len(checks), min(ratios), p))
    print(f"\nranking ({len(sets)} sets of races: " + ", ".join(
        f"{os.path.basename(r).rsplit('.', 1)[0]} {seeds_text(s)} ({b})" for r, s, b in sets) +
          ")\n\n| policy | bar | checks met | lowest speed ratio over a set |\n|---|---|---|---|")
    for met, asked, lowest, p in sorted(ranking, key=lambda r: (-r[0], -r[2])):
        print(f"| {p} | {'met' if met == asked else 'missed'} | {met} / {asked} | {lowest:.3f} |")
    if args.json:
        with open(args.json, "w") as out:
            json.dump([{"policy": k[0], "road": k[1], "seed": k[2], **v} for k, v in results.items()], out, indent=1)


if __name__ == "__main__":
    main()
