#!/usr/bin/env python3
"""Runs marshal_bench binaries in turns and prints each case's speed beside msgpack-cxx's.

    benchmarks/compare.py build/benchmarks/marshal_bench [older/marshal_bench ...]

Every binary runs ROUNDS times (default 7, QAX_BENCH_ROUNDS), in turns, so load on the
machine falls on all of them alike; a case's figure is its fastest round (the round
least disturbed). Each binary's msgpack cases are its own reference, so the ratios of
two builds compare even when one machine state favours one of them.
"""
import json
import os
import subprocess
import sys

CASES = [
    ("row set of 10,000 rows, write", "BM_WriteRowSet", "BM_MsgpackWriteRowSet"),
    ("row set of 10,000 rows, read", "BM_ReadRowSet", "BM_MsgpackReadRowSet"),
    ("nested tree, write", "BM_WriteNestedTree", "BM_MsgpackWriteNestedTree"),
    ("nested tree, read", "BM_ReadNestedTree", "BM_MsgpackReadNestedTree"),
    ("1 MiB buffer, write", "BM_WriteBuffer1MB", "BM_Memcpy1MB"),
    ("1 MiB buffer, read", "BM_ReadBuffer1MB", "BM_Memcpy1MB"),
]


def run_once(binary):
    out = subprocess.run(
        [binary, "--benchmark_format=json", "--benchmark_min_time=0.2", "--benchmark_enable_random_interleaving=true"],
        check=True, capture_output=True, text=True).stdout
    return {b["name"]: b for b in json.loads(out)["benchmarks"]}


def main():
    binaries = sys.argv[1:]
    if not binaries:
        sys.exit(__doc__)
    rounds = int(os.environ.get("QAX_BENCH_ROUNDS", "7"))
    best = {b: {} for b in binaries}
    for _ in range(rounds):
        for b in binaries:
            for name, r in run_once(b).items():
                cur = best[b].get(name)
                if cur is None or r["cpu_time"] < cur["cpu_time"]:
                    best[b][name] = r
    for b in binaries:
        print(f"\n{b}")
        print("| case | ours: items/s | ours: MB/s | reference: items/s | reference: MB/s | ratio (items/s) |")
        print("|---|---|---|---|---|---|")
        for label, ours, ref in CASES:
            o, r = best[b].get(ours), best[b].get(ref)
            if o is None or r is None:
                continue
            ratio = o["items_per_second"] / r["items_per_second"]
            print(f"| {label} | {o['items_per_second']:,.0f} | {o['bytes_per_second'] / 1e6:,.0f} "
                  f"| {r['items_per_second']:,.0f} | {r['bytes_per_second'] / 1e6:,.0f} | {ratio:.2f} x |")


if __name__ == "__main__":
    main()
