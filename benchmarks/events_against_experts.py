"""Spindles found by the sleep library against human experts' marks.

    /usr/bin/python3 benchmarks/events_against_experts.py [DREAMS_DIR]

Reads the DREAMS spindle excerpts (EEG, one sample a line, with the spindles
two experts marked) from DREAMS_DIR, by default ../shared/data/
dreams-spindles-dev beside the checkout, or $QUELVO_DREAMS_DIR; skips
cleanly when they are absent (their licence forbids copies in this
repository). Each excerpt is resampled to 128 Hz, as the receiver records,
written as an EDF+ file in a temporary folder and searched through
quelvo.sleep.spindles; also at its own rate. Agreement is event F1:
detections and expert spindles (intervals [onset, onset + duration)) pair
when they overlap, greedily by the largest overlap, each at most once;
F1 = 2 TP / (2 TP + FP + FN), summed over excerpts; against expert 1 only
onsets before 1000 s count (where that expert stopped), against expert 2
the whole excerpt, as does the database's own detector for comparison.
"""
from __future__ import annotations

import os
import sys
import tempfile
from fractions import Fraction
from pathlib import Path
from typing import Dict, List, Sequence, Tuple

import numpy as np
import scipy.signal

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "python"))
sys.path.insert(0, str(ROOT / "tests" / "sleep"))
os.environ.setdefault("QUELVO_SDK_LIBRARY", str(ROOT / "build/sdk/libQuelvoSerialSDK.so"))
os.environ.setdefault("QUELVO_SLEEP_LIBRARY", str(ROOT / "build/sleep/libQuelvoSleep.so"))

from edf_writing import write_edf  # noqa: E402
from quelvo import sleep  # noqa: E402

Event = Tuple[float, float]
EXPERT_1_UNTIL = 1000.0


def _events(path: Path) -> List[Event]:
    rows = np.loadtxt(path, skiprows=1, ndmin=2)
    return [(float(onset), float(onset + duration)) for onset, duration in rows]


def matches(found: Sequence[Event], marked: Sequence[Event],
            until: float = float("inf")) -> Tuple[int, int, int]:
    """TP, FP, FN: pairs by the largest overlap first, each event once."""
    found = [e for e in found if e[0] < until]
    marked = [e for e in marked if e[0] < until]
    pairs = sorted(((min(f[1], m[1]) - max(f[0], m[0]), i, j)
                    for i, f in enumerate(found) for j, m in enumerate(marked)
                    if min(f[1], m[1]) > max(f[0], m[0])), reverse=True)
    used_f, used_m = set(), set()
    for _, i, j in pairs:
        if i not in used_f and j not in used_m:
            used_f.add(i)
            used_m.add(j)
    tp = len(used_f)
    return tp, len(found) - tp, len(marked) - tp


def f1(counts: Sequence[int]) -> float:
    tp, fp, fn = counts
    return 2 * tp / (2 * tp + fp + fn) if tp + fp + fn else float("nan")


def _excerpt(folder: Path, number: int) -> Tuple[str, int, np.ndarray]:
    lines = (folder / f"excerpt{number}.txt").read_text().split("\n", 1)
    samples = np.array(lines[1].split(), dtype=float)
    rate = round(len(samples) / 1800)
    return lines[0].strip("[] "), rate, samples


def main() -> int:
    default = ROOT.parent / "shared" / "data" / "dreams-spindles-dev"
    folder = Path(sys.argv[1] if len(sys.argv) > 1
                  else os.environ.get("QUELVO_DREAMS_DIR", default))
    numbers = sorted(int(p.stem[len("excerpt"):]) for p in folder.glob("excerpt*.txt"))
    if not numbers:
        print(f"skipped: no DREAMS excerpts in {folder}")
        return 0
    print("F1 against the DREAMS experts (DREAMS Sleep Spindles database, University of Mons"
          " and CHU de Charleroi, CC BY-NC-ND 3.0)")
    totals: Dict[str, List[int]] = {}
    with tempfile.TemporaryDirectory() as temporary:
        for number in numbers:
            label, rate, samples = _excerpt(folder, number)
            expert1 = _events(folder / f"Visual_scoring1_excerpt{number}.txt")
            expert2_path = folder / f"Visual_scoring2_excerpt{number}.txt"
            expert2 = _events(expert2_path) if expert2_path.exists() else None
            theirs = _events(folder / f"Automatic_detection_excerpt{number}.txt")
            for target in (128, rate):
                ratio = Fraction(target, rate)
                x = scipy.signal.resample_poly(samples, ratio.numerator, ratio.denominator)
                path = write_edf(Path(temporary) / f"excerpt{number}_{target}.edf",
                                 [(f"EEG {label}", target, x)])
                table = sleep.spindles(path)
                ours = list(zip(table["onset_s"],
                                (o + d for o, d in zip(table["onset_s"], table["duration_s"]))))
                rows = [(f"ours at {target} Hz vs expert 1", matches(ours, expert1, EXPERT_1_UNTIL))]
                if expert2 is not None:
                    rows.append((f"ours at {target} Hz vs expert 2", matches(ours, expert2)))
                if target == 128:
                    rows.append(("database's detector vs expert 1",
                                 matches(theirs, expert1, EXPERT_1_UNTIL)))
                    if expert2 is not None:
                        rows.append(("expert 2 vs expert 1",
                                     matches(expert2, expert1, EXPERT_1_UNTIL)))
                for name, counts in rows:
                    print(f"  excerpt {number} ({rate} Hz) {name:34s} F1 {f1(counts):.3f}"
                          f"  (TP {counts[0]}, FP {counts[1]}, FN {counts[2]})")
                    total = totals.setdefault(name, [0, 0, 0])
                    for k in range(3):
                        total[k] += counts[k]
                if target == rate:
                    break
    print("Pooled over the excerpts:")
    for name, counts in totals.items():
        tp, fp, fn = counts
        print(f"  {name:34s} F1 {f1(counts):.3f}  precision {tp / max(1, tp + fp):.2f}"
              f"  recall {tp / max(1, tp + fn):.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
