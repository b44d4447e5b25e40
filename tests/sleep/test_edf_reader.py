"""The EDF reader, through Python's read_edf and the command line, against
MNE-Python's reader on a table of files written here byte by byte as the
format describes them; EDF+D files (which MNE reads as if continuous)
against the places their time-keeping gives."""
from __future__ import annotations

from pathlib import Path
from typing import Dict, List, Optional, Sequence

import mne
import numpy as np
import pytest

import quelvo

RNG = np.random.default_rng(7)


def _field(text: str, width: int) -> bytes:
    return text.encode("latin-1").ljust(width, b" ")[:width]


def _signal(label: str, per_record: int, records: int, unit: str = "uV",
            physical=(-3276.8, 3276.7), digital=(-32768, 32767)) -> Dict:
    return dict(label=label, unit=unit, physical=physical, digital=digital, n=per_record,
                data=RNG.integers(digital[0], digital[1], (records, per_record), endpoint=True))


def _write(path: Path, signals: Sequence[Dict], records: int, layout: str = "EDF+C",
           tals: Optional[List[bytes]] = None, bdf: bool = False, record_s: str = "1",
           count: Optional[str] = None, start=("16.12.26", "22.30.00")) -> Path:
    """An EDF/BDF file; with `tals`, an annotation signal first holding each
    record's time-stamped annotation lists."""
    width = 3 if bdf else 2
    every = list(signals)
    if tals is not None:
        every.insert(0, dict(label="BDF Annotations" if bdf else "EDF Annotations", unit="",
                             physical=(-1, 1), digital=(-32768, 32767), n=60))
    ns = len(every)
    header = ((b"\xffBIOSEMI" if bdf else _field("0", 8)) + _field("X X X X", 80)
              + _field("Startdate 16-DEC-2026 X X X", 80) + _field(start[0], 8)
              + _field(start[1], 8) + _field(str(256 * (ns + 1)), 8) + _field(layout, 44)
              + _field(count if count is not None else str(records), 8) + _field(record_s, 8)
              + _field(str(ns), 4))
    header += b"".join(_field(s["label"], 16) for s in every)
    header += _field("", 80) * ns
    header += b"".join(_field(s["unit"], 8) for s in every)
    for key, index in (("physical", 0), ("physical", 1), ("digital", 0), ("digital", 1)):
        header += b"".join(_field(str(s[key][index]), 8) for s in every)
    header += _field("", 80) * ns
    header += b"".join(_field(str(s["n"]), 8) for s in every)
    header += _field("", 32) * ns
    body = []
    for r in range(records):
        if tals is not None:
            body.append(tals[r].ljust(60 * width, b"\0"))
        for s in signals:
            values = s["data"][r].astype(np.int64)
            if bdf:
                u = values & 0xFFFFFF
                body.append(np.stack([u & 0xFF, (u >> 8) & 0xFF, (u >> 16) & 0xFF], 1)
                            .astype(np.uint8).tobytes())
            else:
                body.append(values.astype("<i2").tobytes())
    path.write_bytes(header + b"".join(body))
    return path


def _keeping(onsets, extra: Dict[int, bytes] = None) -> List[bytes]:
    extra = extra or {}
    return [f"+{o:g}\x14\x14\0".encode() + extra.get(r, b"") for r, o in enumerate(onsets)]


def _microvolts(s: Dict) -> np.ndarray:
    (pmin, pmax), (dmin, dmax) = s["physical"], s["digital"]
    scale = (pmax - pmin) / (dmax - dmin) * (1000 if s["unit"] == "mV" else 1)
    return (pmin * (1000 if s["unit"] == "mV" else 1)
            + (s["data"].reshape(-1).astype(float) - dmin) * scale)


def _cases(tmp: Path):
    records = 6
    # (MNE cuts annotations at the recording's end: all of these end within it.)
    notes = {0: b"+0\x15" + b"3\x14Sleep stage W\x14\0",
             2: b"+2.5\x14Lights off\x14\0+2.75\x150.5\x14BAD_artefact\x14Arousal \xc3\xa4\x14\0",
             5: b"+5.125\x150\x14Marker\x14\0"}
    eeg, emg = _signal("EEG Fpz-Cz", 128, records), _signal("EMG chin", 128, records)
    yield "edf+ annotations first", _write(tmp / "a.edf", [eeg, emg], records,
                                           tals=_keeping(range(records), notes)), (eeg, emg)
    eeg, emg = _signal("EEG C3", 256, records, digital=(-8388608, 8388607)), \
        _signal("EMG chin", 256, records, digital=(-8388608, 8388607))
    yield "bdf+", _write(tmp / "b.bdf", [eeg, emg], records, tals=_keeping(range(records)),
                         bdf=True), (eeg, emg)
    eeg, emg = _signal("EEG Cz", 100, records), _signal("EMG", 100, records)
    yield "plain edf at 100 Hz", _write(tmp / "p.edf", [eeg, emg], records, layout=""), \
        (eeg, emg)
    eeg = _signal("EEG Fz", 200, records, physical=(3276.7, -3276.8))
    emg = _signal("EMG chin", 200, records, unit="mV", physical=(-3.2768, 3.2767))
    yield "inverted range, millivolts", _write(tmp / "i.edf", [eeg, emg], records,
                                                tals=_keeping(range(records))), (eeg, emg)
    eeg, emg = _signal("EEG Fpz-Cz", 64, records), _signal("EMG chin", 64, records)
    yield "two-second records", _write(tmp / "t.edf", [eeg, emg], records,
                                       tals=_keeping(range(0, 2 * records, 2)),
                                       record_s="2"), (eeg, emg)


def test_recordings_read_as_mne_reads_them(tmp_path):
    for name, path, (eeg, emg) in _cases(tmp_path):
        ours = quelvo.read_edf(path)
        reader = mne.io.read_raw_bdf if path.suffix == ".bdf" else mne.io.read_raw_edf
        raw = reader(path, preload=True, verbose="error")
        theirs = raw.get_data(picks=[eeg["label"], emg["label"]]) * 1e6
        assert ours.sfreq == raw.info["sfreq"], name
        # The samples as the file gives them, and as MNE reads them.
        np.testing.assert_allclose(ours.eeg, _microvolts(eeg), rtol=1e-12, atol=1e-9)
        np.testing.assert_allclose(ours.emg, _microvolts(emg), rtol=1e-12, atol=1e-9)
        np.testing.assert_allclose(ours.eeg, theirs[0], rtol=1e-9, atol=1e-6, err_msg=name)
        np.testing.assert_allclose(ours.emg, theirs[1], rtol=1e-9, atol=1e-6, err_msg=name)
        assert ours.start.replace(tzinfo=None) == raw.info["meas_date"].replace(tzinfo=None), name
        got = [(a.onset, a.duration, a.description) for a in ours.annotations]
        want = [(float(a["onset"]), float(a["duration"]), a["description"])
                for a in raw.annotations]
        assert [g[2] for g in got] == [w[2] for w in want], name
        np.testing.assert_allclose([g[:2] for g in got], [w[:2] for w in want], atol=1e-9,
                                   err_msg=name)


def test_a_discontinuous_file_lies_where_its_records_times_put_it(tmp_path):
    onsets = [0, 1, 5, 6, 7, 20]
    eeg, emg = _signal("EEG Fpz-Cz", 128, 6), _signal("EMG chin", 128, 6)
    path = _write(tmp_path / "d.edf", [eeg, emg], 6, layout="EDF+D",
                  tals=_keeping(onsets, {3: b"+6.5\x151\x14BAD_movement\x14\0"}))
    with pytest.warns(UserWarning, match="2 gap"):
        ours = quelvo.read_edf(path)
    expected = np.full(21 * 128, np.nan)
    values = _microvolts(eeg).reshape(6, 128)
    for record, onset in enumerate(onsets):
        expected[onset * 128:(onset + 1) * 128] = values[record]
    np.testing.assert_allclose(ours.eeg, expected, rtol=1e-12, atol=1e-9)
    assert [(a.onset, a.duration, a.description) for a in ours.annotations] == \
        [(6.5, 1.0, "BAD_movement")]


def test_a_sub_second_start_moves_the_first_sample(tmp_path):
    """The first record's time-keeping 0.25 s after the header's second: the
    start is that much later, the annotations count from the first sample
    (as EDFlib reads them)."""
    eeg, emg = _signal("EEG Fpz-Cz", 128, 3), _signal("EMG chin", 128, 3)
    path = _write(tmp_path / "s.edf", [eeg, emg], 3,
                  tals=_keeping([0.25, 1.25, 2.25], {1: b"+2.25\x14Lights off\x14\0"}))
    ours = quelvo.read_edf(path)
    assert ours.start.isoformat() == "2026-12-16T22:30:00.250000"
    assert [(a.onset, a.description) for a in ours.annotations] == [(2.0, "Lights off")]


def test_lenient_where_nothing_is_misplaced(tmp_path):
    """A header still being written (-1 records), bytes after the last record,
    and a BAD_ annotation in any case all read; the spectrogram leaves out
    the epoch that a lower-case "bad_" touches, as MNE's reader would."""
    eeg, emg = _signal("EEG Fpz-Cz", 128, 60), _signal("EMG chin", 128, 60)
    tals = _keeping(range(60), {40: b"+40\x152\x14bad_movement\x14\0"})
    path = _write(tmp_path / "w.edf", [eeg, emg], 60, tals=tals, count="-1")
    with open(path, "ab") as file:
        file.write(b"\0" * 100)
    ours = quelvo.read_edf(path)
    np.testing.assert_allclose(ours.eeg, _microvolts(eeg), rtol=1e-12, atol=1e-9)
    from quelvo import sleep
    valid = sleep.spectrogram(path).valid
    assert list(valid) == [True, False]


def test_gaps_reach_mne_as_bad_acq_skip_and_its_filter_spreads_no_nan(tmp_path):
    """A 300-s EDF+D file with 60 s missing: MNE's band-pass leaves the gap
    out, so the NaN samples after it are those of the gap alone."""
    onsets = list(range(100)) + list(range(160, 300))
    eeg, emg = _signal("EEG Fpz-Cz", 128, 240), _signal("EMG chin", 128, 240)
    path = _write(tmp_path / "g.edf", [eeg, emg], 240, layout="EDF+D", tals=_keeping(onsets))
    with pytest.warns(UserWarning, match="1 gap"):
        ours = quelvo.read_edf(path)
    assert ours.gaps == [(100.0, 160.0)]
    raw = ours.to_mne()
    skips = [(a["onset"], a["duration"]) for a in raw.annotations
             if a["description"] == "BAD_ACQ_SKIP"]
    assert skips == [(100.0, 60.0)]
    before = np.isnan(raw.get_data())
    assert before.sum(axis=1).tolist() == [60 * 128, 60 * 128]
    filtered = raw.copy().filter(0.5, 30, verbose="error").get_data()
    assert (np.isnan(filtered) == before).all()


def test_files_mne_opens_with_a_date_that_is_no_date_or_a_10_mhz_signal(tmp_path):
    # 31 February: the time of day is read with a warning, and the date is
    # the recording field's (EDF+'s "Startdate"), or unknown without one; as
    # MNE reads them.
    eeg, emg = _signal("EEG Fpz-Cz", 128, 3), _signal("EMG chin", 128, 3)
    for recording, date in (("Startdate 16-DEC-2026 X X X", "2026-12-16"), ("", None)):
        path = _write(tmp_path / "d.edf", [eeg, emg], 3, tals=_keeping(range(3)),
                      start=("31.02.03", "22.30.05"))
        with open(path, "r+b") as file:
            file.seek(88)
            file.write(_field(recording, 80))
        raw = mne.io.read_raw_edf(path, preload=True, verbose="error")
        with pytest.warns(UserWarning, match=r"start date 31\.02\.03 is no date"):
            ours = quelvo.read_edf(path)
        assert ours.start.time().isoformat() == "22:30:05"
        if date:
            assert ours.start.date().isoformat() == raw.info["meas_date"].date().isoformat() \
                == date
        else:
            assert raw.info["meas_date"] is None
        np.testing.assert_allclose(ours.eeg, raw.get_data(picks="EEG Fpz-Cz")[0] * 1e6,
                                   atol=1e-6)
    # 100 samples in a record of 10 us: 10 MHz.
    eeg, emg = _signal("EEG Fpz-Cz", 100, 4), _signal("EMG chin", 100, 4)
    path = _write(tmp_path / "f.edf", [eeg, emg], 4, layout="", record_s="0.00001")
    raw = mne.io.read_raw_edf(path, preload=True, verbose="error")
    ours = quelvo.read_edf(path)
    assert ours.sfreq == raw.info["sfreq"] == 1e7
    np.testing.assert_allclose(ours.eeg, raw.get_data(picks="EEG Fpz-Cz")[0] * 1e6, atol=1e-6)
