"""The night's figures of a cohort of 1000 scorings, in one run.

    /usr/bin/python3 benchmarks/cohort_benchmark.py [BUILD_DIR]

The 179 human scorings of tests/sleep/data (29 Sleep-EDF nights, 25 DOD-H
nights of six scorings each), repeated to 1000 files under names of their
own, once as text and once as EDF+ annotation files (as the review window
saves them). Times `quelvo-sleep report ... --csv` with one job and with two,
and Python's `sleep.summarize` with one and two worker processes, beside the
floor: reading every file's bytes. Best of three, files in the page cache.
"""
from __future__ import annotations

import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build").resolve()
os.environ.setdefault("QUELVO_SLEEP_LIBRARY", str(BUILD / "sleep/libQuelvoSleep.so"))
sys.path.insert(0, str(ROOT / "python"))

from quelvo import sleep  # noqa: E402

NIGHTS = 1000


def best_of(count, action) -> float:
    best = float("inf")
    for _ in range(count):
        start = time.perf_counter()
        action()
        best = min(best, time.perf_counter() - start)
    return best


def cohort(folder: Path, form: str):
    data = ROOT / "tests/sleep/data"
    sources = sorted(data.glob("SC4*E0.txt")) + sorted((data / "dod-h/dodh").glob("*/*.txt"))
    paths = []
    for n in range(NIGHTS):
        scoring = sleep.read_scoring(sources[n % len(sources)])
        path = folder / f"night{n:04d}.{form}"
        scoring.write(path)
        paths.append(str(path))
    return paths


def main() -> None:
    command = str(BUILD / "tools/quelvo-sleep")
    print(f"{NIGHTS} scorings, {os.cpu_count()} cores")
    with tempfile.TemporaryDirectory() as folder:
        for form in ("txt", "edf"):
            paths = cohort(Path(folder), form)
            size = sum(Path(p).stat().st_size for p in paths)
            floor = best_of(3, lambda: [Path(p).read_bytes() for p in paths])

            def report(jobs: int) -> None:
                subprocess.run([command, "report", *paths, "--csv", str(Path(folder) / "c.csv"),
                                "--jobs", str(jobs)], check=True, capture_output=True)

            one, two = best_of(3, lambda: report(1)), best_of(3, lambda: report(2))
            py_one = best_of(3, lambda: sleep.summarize(paths, jobs=1))
            py_two = best_of(3, lambda: sleep.summarize(paths, jobs=2))
            print(f"  as .{form} ({size / 1e6:.1f} MB)")
            print(f"    reading every file's bytes (floor)    {floor * 1e3:8.1f} ms "
                  f"({floor / NIGHTS * 1e6:.0f} us a night)")
            print(f"    quelvo-sleep report --jobs 1          {one * 1e3:8.1f} ms "
                  f"({one / NIGHTS * 1e6:.0f} us a night, {one / floor:.1f} x the floor)")
            print(f"    quelvo-sleep report --jobs 2          {two * 1e3:8.1f} ms "
                  f"(x {one / two:.2f})")
            print(f"    sleep.summarize jobs=1                {py_one * 1e3:8.1f} ms")
            print(f"    sleep.summarize jobs=2                {py_two * 1e3:8.1f} ms "
                  f"(x {py_one / py_two:.2f})")
            for p in paths:
                os.remove(p)


if __name__ == "__main__":
    main()
