#!/usr/bin/env python3
"""Runs the audio benchmarks in one program run and prints the README's performance table.

Each case's median time per frame over the repetitions and its ratio to the floor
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
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True)
    per_frame = {}
    order = []
    for b in json.loads(run.stdout)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name = b["run_name"].split("/iterations:")[0]
        if name not in per_frame:
            per_frame[name] = []
            order.append(name)
        per_frame[name].append(b["per_frame"] * 1e9)
    median = {name: statistics.median(values) for name, values in per_frame.items()}
    floor = median["Floor/SixFloatBiquads"]
    floor32 = median["Floor/SixFloatBiquads/32"]
    print("| case | ns per frame | ratio to the floor |")
    print("|---|---|---|")
    for name in order:
        base = floor32 if name.endswith("/32") else floor
        print(f"| `{name}` | {median[name]:.1f} | {median[name] / base:.2f} |")


if __name__ == "__main__":
    main()
