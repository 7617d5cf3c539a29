#!/usr/bin/env python3
"""Times one of our programs (A) against a peer program (B) as whole processes.

    whole_process.py RUNS LABEL_A LABEL_B -- A... -- B...

A and B run in turn RUNS times (A B A B ...) after one uncounted run of each, pinned to the core
$CORE (default 2), their output thrown away. Printed: the medians of wall and CPU seconds, peak
resident memory and minor page faults, and the median of the per-pair ratios A/B with their
spread (pairs keep the ratio fair when the machine's speed drifts). The machine's load is printed
too: figures from a busy machine are noisy.
"""
import os
import statistics
import subprocess
import sys
import time


def one_run(argv, core):
    start = time.monotonic()
    with open(os.devnull, "wb") as null:
        proc = subprocess.Popen(["taskset", "-c", core] + argv, stdout=null, stderr=null)
        _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"{' '.join(argv)} exited with {proc.returncode}")
    return {"wall": wall, "cpu": usage.ru_utime + usage.ru_stime, "peak": usage.ru_maxrss / 1024.0,
            "faults": usage.ru_minflt}


def main():
    args = sys.argv[1:]
    runs, label_a, label_b = int(args[0]), args[1], args[2]
    rest = args[3:]
    if not rest or rest[0] != "--" or "--" not in rest[1:]:
        sys.exit(__doc__)
    split = rest.index("--", 1)
    a, b = rest[1:split], rest[split + 1:]
    core = os.environ.get("CORE", "2")
    one_run(a, core)
    one_run(b, core)
    ra, rb = [], []
    for _ in range(runs):
        ra.append(one_run(a, core))
        rb.append(one_run(b, core))
    load = open("/proc/loadavg").read().split()[:3]
    print(f"load: {' '.join(load)}, cores: {os.cpu_count()}, runs: {runs} each, pinned to core {core}")
    print(f"{'':32} {'wall ms':>9} {'cpu ms':>9} {'peak MiB':>9} {'faults':>8}")
    for label, rs in ((label_a, ra), (label_b, rb)):
        med = {k: statistics.median(r[k] for r in rs) for k in rs[0]}
        print(f"{label:32} {med['wall'] * 1e3:9.1f} {med['cpu'] * 1e3:9.1f} {med['peak']:9.1f} {med['faults']:8.0f}")
    for what in ("cpu", "wall"):
        ratios = sorted(x[what] / y[what] for x, y in zip(ra, rb) if y[what] > 0)
        print(f"{what} ratio A/B: median {statistics.median(ratios):.3f} (min {ratios[0]:.3f}, max {ratios[-1]:.3f})")
    peak = statistics.median(r["peak"] for r in ra) / statistics.median(r["peak"] for r in rb)
    print(f"peak memory ratio A/B: {peak:.3f}")


if __name__ == "__main__":
    main()
