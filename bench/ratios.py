#!/usr/bin/env python3
"""Runs the audio benchmarks in one program run and prints the README's performance table.

The repetitions of all cases run in random order, so that a burst of load on a shared machine
falls on several cases rather than on all repetitions of one. Each case's median time per frame
over the repetitions, for the literal reference path and the
shipped one where the case has both, and the shipped one's ratio to the floor
(Floor/SixFloatBiquads; the 32-frame cases to Floor/SixFloatBiquads/32), all from the same run.

usage: bench/ratios.py BENCH-BINARY [REPETITIONS]
"""
import json
import statistics
import subprocess
import sys

FILTER = "Floor/|Process/Settled|FastPath/"


def main():
    binary = sys.argv[1]
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    run = subprocess.run(
        [binary, f"--benchmark_filter={FILTER}", f"--benchmark_repetitions={repetitions}",
         "--benchmark_enable_random_interleaving=true", "--benchmark_format=json"],
        check=True, capture_output=True, text=True)
    times = {}
    for b in json.loads(run.stdout)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        times.setdefault(b["run_name"].split("/iterations:")[0], []).append(b["per_frame"] * 1e9)
    # The cases in the program's order, not the run's.
    listed = subprocess.run([binary, f"--benchmark_filter={FILTER}", "--benchmark_list_tests"],
                            check=True, capture_output=True, text=True).stdout.split()
    order = [name.split("/iterations:")[0] for name in listed]
    median = {name: statistics.median(times[name]) for name in order if name in times}

    rows = {}
    for name in median:
        case, _, path = name.rpartition("/")
        if path in ("literal", "fast"):
            rows.setdefault(case, {})[path] = median[name]
        else:
            rows.setdefault(name, {})["fast"] = median[name]
    floor = median["Floor/SixFloatBiquads"]
    floor32 = median["Floor/SixFloatBiquads/32"]
    print("| case | literal, ns/frame | shipped, ns/frame | shipped / floor |")
    print("|---|---|---|---|")
    for case, paths in rows.items():
        base = floor32 if case.endswith("/32") else floor
        literal = f"{paths['literal']:.1f}" if "literal" in paths else ""
        print(f"| `{case}` | {literal} | {paths['fast']:.1f} | {paths['fast'] / base:.2f} |")


if __name__ == "__main__":
    main()
