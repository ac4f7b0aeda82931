#!/usr/bin/env python3
"""Times commands in pairs: ROUNDS rounds, each running every command once
(as `bash cmd/<name>.sh`, output discarded) in a fresh random order, so that
a change of load hits every command alike. Prints each command's median and,
for each command, the median over the rounds of its ratio to the baseline's
and to curl's run of the same operation in that round.

    paired.py ROUNDS OUT.json NAME...
Names are "<side>.<operation>[.<variant>]" with side plugin, baseline or curl.
"""
import json
import random
import statistics
import subprocess
import sys
import time


def main():
    rounds, out, names = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    times = {name: [] for name in names}
    for _ in range(3):  # warm-up: page cache, the service's own caches
        for name in names:
            run(name)
    for _ in range(rounds):
        order = names[:]
        random.shuffle(order)
        for name in order:
            times[name].append(run(name))
    json.dump(times, open(out, "w"))

    print(f"paired timings, {rounds} rounds (median; median of per-round ratios):")
    for name in names:
        side, rest = name.split(".", 1)
        line = f"  {name:34} {statistics.median(times[name]) * 1e3:7.1f} ms"
        for other in ("baseline", "curl"):
            peer = f"{other}.{rest}"
            if other != side and peer in times:
                ratios = [a / b for a, b in zip(times[name], times[peer])]
                line += f"   {statistics.median(ratios):5.2f} x {other}"
        print(line)


def run(name):
    start = time.perf_counter()
    subprocess.run(["bash", f"cmd/{name}.sh"], stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


if __name__ == "__main__":
    main()
