"""EDF+C recordings written byte by byte as the format describes them, for
tests and benchmarks that need signals of their own making (planted events,
resampled excerpts): one-second records, 16-bit samples over each signal's
own range, and an annotation signal with the given annotations."""
from __future__ import annotations

import datetime as dt
from pathlib import Path
from typing import Iterable, List, Sequence, Tuple

import numpy as np

Annotation = Tuple[float, float, str]  # onset s, duration s (negative: none), text


def _field(text: str, width: int) -> bytes:
    return text.encode("latin-1").ljust(width, b" ")[:width]


def _tal(onset: float, duration: float, text: str) -> bytes:
    tal = f"+{onset:.6f}".rstrip("0").rstrip(".")
    if duration >= 0:
        tal += "\x15" + f"{duration:.6f}".rstrip("0").rstrip(".")
    return (tal + "\x14" + text + "\x14\0").encode("utf-8")


def write_edf(path: Path, signals: Sequence[Tuple[str, int, np.ndarray]],
              annotations: Iterable[Annotation] = (),
              start: dt.datetime = dt.datetime(2026, 12, 16, 22, 30, 0)) -> Path:
    """`signals`: (label, samples a second, microvolts); every signal as
    many whole seconds long."""
    seconds = min(len(x) // rate for _, rate, x in signals)
    records: List[bytes] = [f"+{r}\x14\x14\0".encode() for r in range(seconds)]
    for onset, duration, text in annotations:
        records[min(seconds - 1, max(0, int(onset)))] += _tal(onset, duration, text)
    tal_samples = (max(len(r) for r in records) + 1) // 2
    ns = len(signals) + 1
    header = (_field("0", 8) + _field("X X X X", 80)
              + _field(start.strftime("Startdate %d-") + start.strftime("%b").upper()
                       + start.strftime("-%Y X X X"), 80)
              + _field(start.strftime("%d.%m.%y"), 8) + _field(start.strftime("%H.%M.%S"), 8)
              + _field(str(256 * (ns + 1)), 8) + _field("EDF+C", 44) + _field(str(seconds), 8)
              + _field("1", 8) + _field(str(ns), 4))
    ranges = []
    for _, rate, x in signals:
        x = np.asarray(x[: seconds * rate], dtype=float)
        ranges.append((int(np.floor(x.min())) - 1, int(np.ceil(x.max())) + 1))
    labels = [label for label, _, _ in signals] + ["EDF Annotations"]
    units = ["uV"] * len(signals) + [""]
    physical = [(str(lo), str(hi)) for lo, hi in ranges] + [("-1", "1")]
    counts = [rate for _, rate, _ in signals] + [tal_samples]
    header += b"".join(_field(label, 16) for label in labels)
    header += _field("", 80) * ns
    header += b"".join(_field(unit, 8) for unit in units)
    header += b"".join(_field(lo, 8) for lo, _ in physical)
    header += b"".join(_field(hi, 8) for _, hi in physical)
    header += _field("-32768", 8) * ns + _field("32767", 8) * ns
    header += _field("", 80) * ns
    header += b"".join(_field(str(n), 8) for n in counts)
    header += _field("", 32) * ns
    digital = []
    for (_, rate, x), (lo, hi) in zip(signals, physical):
        low, high = float(lo), float(hi)
        scale = 65535 / (high - low)
        d = np.round((np.asarray(x[: seconds * rate], dtype=float) - low) * scale - 32768)
        digital.append(np.clip(d, -32768, 32767).astype("<i2").reshape(seconds, rate))
    body = bytearray()
    for r in range(seconds):
        for d in digital:
            body += d[r].tobytes()
        body += records[r].ljust(2 * tal_samples, b"\0")
    path.write_bytes(header + bytes(body))
    return path
