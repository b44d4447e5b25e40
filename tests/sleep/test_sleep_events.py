"""Spindles and slow waves through the command and Python on nights with
events planted at known moments: the events where they were planted, the
stages, densities and the N3 share of each epoch from the definitions; every
file written read back by an independent reader (csv, json, MNE-Python)."""
from __future__ import annotations

import csv
import io
import json
from pathlib import Path

import mne
import numpy as np
import pytest

from conftest import run
from edf_writing import write_edf
from quelvo import sleep

SPINDLES = [(95.0, 1.0, 13.0), (125.0, 0.8, 12.0), (160.0, 1.4, 14.0), (400.0, 1.2, 13.0),
            (520.0, 0.9, 12.5)]
# Five slow waves of 1.5 s fill 7.5 s of epoch 8 (210-240 s): 25 % of it.
SLOW_WAVES = [(212.0 + 5.0 * k, 1.5, 70.0) for k in range(5)] + [(300.0, 1.5, 80.0)]
# Epoch by epoch: the third spindle in N3, the others in N2.
STAGES = ["W"] * 3 + ["N2"] * 2 + ["N3", "N1"] + ["N3"] * 4 + ["R"] * 2 + ["N2"] * 7
BAD = (400.0 - 2.0, 5.0)  # over the fourth spindle


def _night(rate: int, seed: int = 3) -> np.ndarray:
    rng = np.random.default_rng(seed)
    n = 600 * rate
    pole = np.exp(-2 * np.pi * 0.5 / rate)
    slow = np.zeros(n)
    noise = rng.standard_normal(n) * 8 * np.sqrt(1 - pole * pole)
    for i in range(1, n):
        slow[i] = pole * slow[i - 1] + noise[i]
    x = slow + 3 * np.sqrt(rate / 128) * rng.standard_normal(n)
    t = np.arange(n) / rate
    for onset, duration, hz in SPINDLES:
        inside = (t >= onset) & (t < onset + duration)
        u = t[inside] - onset
        ramp = np.clip(np.minimum(u, duration - u) / 0.1, 0, 1)
        x[inside] += 20 * (0.5 - 0.5 * np.cos(np.pi * ramp)) * np.sin(2 * np.pi * hz * u)
    for onset, period, amplitude in SLOW_WAVES:
        inside = (t >= onset) & (t < onset + period)
        x[inside] -= amplitude * np.sin(2 * np.pi * (t[inside] - onset) / period)
    return x


@pytest.fixture(scope="module", params=[128, 256])
def night(request, tmp_path_factory) -> Path:
    rate = request.param
    folder = tmp_path_factory.mktemp(f"events{rate}")
    path = write_edf(folder / "NIGHT.edf", [("EEG Fpz-Cz", rate, _night(rate))],
                     annotations=[(BAD[0], BAD[1], "BAD_movement")])
    (folder / "stages.txt").write_text("\n".join(STAGES) + "\n")
    return path


def _csv(text: str):
    return list(csv.DictReader(io.StringIO(text)))


def _match(found, planted, what):
    assert len(found) == len(planted), (what, found)
    for (onset, duration), (p_onset, p_duration) in zip(found, planted):
        assert onset == pytest.approx(p_onset, abs=0.2), what
        assert duration == pytest.approx(p_duration, abs=0.2), what


def test_events_where_planted_with_their_stages(night, tmp_path):
    scoring = str(night.parent / "stages.txt")
    done = run("spindles", str(night), "--scoring", scoring, "--csv", str(tmp_path / "s.csv"),
               "--json", str(tmp_path / "s.json"), "--edf", str(tmp_path / "s.edf"))
    assert done.returncode == 0, done.stderr
    rows = _csv((tmp_path / "s.csv").read_text())
    # The spindle under "BAD_movement" is left out.
    kept = [s for s in SPINDLES if not BAD[0] <= s[0] < BAD[0] + BAD[1]]
    _match([(float(r["onset_s"]), float(r["duration_s"])) for r in rows],
           [(o, d) for o, d, _ in kept], "spindles")
    for row, (onset, _, hz) in zip(rows, kept):
        assert float(row["frequency_hz"]) == pytest.approx(hz, abs=0.5)
        assert row["stage"] == STAGES[int(onset // 30)]
    # The same table from Python, through the library.
    table = sleep.spindles(night, scoring=scoring)
    assert list(table) == list(rows[0])
    for name in table:
        mine = [str(v) if v is not None else "" for v in table[name]]
        theirs = [r[name] for r in rows]
        if name == "stage":
            assert mine == theirs
        else:
            assert [float(v) for v in mine] == [float(v) for v in theirs]
    # JSON: the same events and the densities from the definition.
    data = json.loads((tmp_path / "s.json").read_text())
    assert [e["onset_s"] for e in data["events"]] == [float(r["onset_s"]) for r in rows]
    minutes = {s: STAGES.count(s) / 2 for s in ("W", "N1", "N2", "N3", "R")}
    for stage in minutes:
        count = sum(1 for r in rows if r["stage"] == stage)
        assert data["density_per_min"][stage] == pytest.approx(count / minutes[stage])
    assert data["density_per_min"]["N2"] == pytest.approx(3 / 4.5)  # 3 in 4.5 min
    # EDF+: MNE reads the same onsets and durations, and the file spans the night.
    annotations = mne.read_annotations(tmp_path / "s.edf")
    assert list(annotations.description) == ["Sleep spindle"] * len(rows)
    np.testing.assert_allclose(annotations.onset, [float(r["onset_s"]) for r in rows], atol=1e-5)
    np.testing.assert_allclose(annotations.duration, [float(r["duration_s"]) for r in rows],
                               atol=1e-5)
    raw = mne.io.read_raw_edf(tmp_path / "s.edf", verbose="error")
    assert raw.n_times / raw.info["sfreq"] >= 600


def test_stages_limit_the_search(night, tmp_path):
    scoring = str(night.parent / "stages.txt")
    table = sleep.spindles(night, scoring=scoring, stages=["N3"])
    assert table["stage"] and set(table["stage"]) == {"N3"}
    _match(list(zip(table["onset_s"], table["duration_s"])), [(160.0, 1.4)], "N3 spindles")
    done = run("slow-waves", str(night), "--scoring", scoring, "--stages", "N2", "--json", "-")
    assert done.returncode == 0, done.stderr
    data = json.loads(done.stdout)
    assert {e["stage"] for e in data["events"]} <= {"N2"}
    assert data["density_per_min"]["N3"] is None
    # No scoring: no stage, no densities.
    plain = json.loads(run("spindles", str(night), "--json", "-").stdout)
    assert plain["events"] and all(e["stage"] is None for e in plain["events"])
    assert "density_per_min" not in plain


def test_slow_waves_and_the_share_of_each_epoch(night, tmp_path):
    waves = sleep.slow_waves(night)
    _match(list(zip(waves["onset_s"], waves["duration_s"])),
           [(o, p) for o, p, _ in SLOW_WAVES], "slow waves")
    for ptp, (_, _, amplitude) in zip(waves["peak_to_peak_uv"], SLOW_WAVES):
        assert ptp == pytest.approx(2 * amplitude, rel=0.25)
    done = run("epochs", str(night), "--scoring", str(night.parent / "stages.txt"),
               "--csv", str(tmp_path / "e.csv"))
    assert done.returncode == 0, done.stderr
    rows = _csv((tmp_path / "e.csv").read_text())
    assert len(rows) == 20
    assert [r["stage"] for r in rows] == STAGES
    # The BAD_ stretch (398-403 s) makes epoch 14 not valid.
    assert [r["valid"] for r in rows].count("0") == 1 and rows[13]["valid"] == "0"
    for e, row in enumerate(rows):
        covered = sum(max(0.0, min(o + d, 30.0 * (e + 1)) - max(o, 30.0 * e))
                      for o, d in zip(waves["onset_s"], waves["duration_s"]))
        assert float(row["slow_wave_percent"]) == pytest.approx(100 * covered / 30, abs=1e-9)
        assert int(row["slow_waves"]) == sum(1 for o in waves["onset_s"] if e * 30 <= o < e * 30 + 30)
    # The planted truth: 7.5 s of 30 in epoch 8, 1.5 s in epoch 11.
    assert float(rows[7]["slow_wave_percent"]) == pytest.approx(25, abs=3)
    assert float(rows[10]["slow_wave_percent"]) == pytest.approx(5, abs=1)
    assert sum(float(r["slow_wave_percent"]) for r in rows) == pytest.approx(30, abs=4)
    assert float(rows[3]["spindles"]) == 1 and float(rows[3]["sigma_uV2"]) > 0
    assert sleep.epochs(night, scoring=str(night.parent / "stages.txt"))["slow_wave_percent"] == [
        float(r["slow_wave_percent"]) for r in rows]


def _with_scoring_beside(night: Path, folder: Path) -> Path:
    """A copy of the night with its scoring as NIGHT.scoring.edf beside it."""
    folder.mkdir()
    recording = folder / "NIGHT.edf"
    recording.write_bytes(night.read_bytes())
    assert run("convert", str(night.parent / "stages.txt"),
               str(folder / "NIGHT.scoring.edf")).returncode == 0
    return recording


def test_an_artefact_marked_in_the_scoring_counts_as_the_recordings_own(tmp_path):
    """The same night twice: once with the artefact in the recording, once
    marked in its scoring (as the review window saves it). Every command and
    Python give the same results for both, and without the artefact they
    differ (the fourth spindle lies under it)."""
    results = {}
    for case in ("recording", "scoring", "none"):
        folder = tmp_path / case
        folder.mkdir()
        own = [(BAD[0], BAD[1], "BAD_movement")] if case == "recording" else []
        path = write_edf(folder / "NIGHT.edf", [("EEG Fpz-Cz", 128, _night(128))],
                         annotations=own)
        scoring = sleep.Scoring(np.array(STAGES, dtype=object))
        if case == "scoring":
            scoring.events.append((BAD[0], BAD[1], "BAD_artefact"))
        scoring.write(folder / "NIGHT.scoring.edf")
        outputs = []
        for command in (["spindles", "--csv", "-"], ["epochs", "--csv", "-"],
                        ["spectrogram", "--csv", "-"]):
            done = run(command[0], str(path), *command[1:])
            assert done.returncode == 0, done.stderr
            outputs.append(done.stdout)
        outputs.append(sleep.spectrogram(path).valid.tolist())
        outputs.append(sleep.spindles(path)["onset_s"])
        results[case] = outputs
    assert results["scoring"] == results["recording"]
    assert results["scoring"] != results["none"]
    valid = results["scoring"][3]
    assert valid[13] is False and valid[12] is True and valid.count(False) == 1


def test_report_adds_densities_for_a_recording(night, tmp_path):
    folder = tmp_path / "beside"
    recording = _with_scoring_beside(night, folder)
    with_events = json.loads(run("report", str(recording), "--json", "-").stdout)
    alone = json.loads(run("report", str(folder / "NIGHT.scoring.edf"), "--json", "-").stdout)
    keys = ["spindles_N2_per_min", "spindles_N3_per_min", "slow_waves_N2_per_min",
            "slow_waves_N3_per_min"]
    assert all(k not in alone for k in keys)
    densities = sleep.event_densities(recording)
    assert with_events["spindles_N2_per_min"] == pytest.approx(densities["spindles"]["N2"])
    assert with_events["slow_waves_N3_per_min"] == pytest.approx(densities["slow_waves"]["N3"])
    assert with_events["spindles_N3_per_min"] == pytest.approx(1 / 2.5)  # one in 2.5 min
    assert {k: v for k, v in with_events.items() if k not in keys} == alone
    # A recording whose EEG cannot be searched still has its figures.
    slow = folder / "SLOW.edf"
    write_edf(slow, [("EEG C3", 50, np.zeros(50 * 600))])
    (folder / "SLOW.scoring.edf").write_bytes((folder / "NIGHT.scoring.edf").read_bytes())
    done = run("report", str(slow), "--json", "-")
    assert done.returncode == 0 and json.loads(done.stdout) == alone
    assert "no event densities" in done.stderr and str(slow) in done.stderr


def test_report_counts_the_events_a_scoring_keeps(tmp_path):
    """Spindles and slow waves saved in a scoring (as the review window saves
    them, corrected by hand) are counted as they are, not searched for: here
    in an EEG far too slow to search, by hand a minute of N2 and half a
    minute of N3."""
    stages = [(0, 60, "Sleep stage N2"), (60, 30, "Sleep stage N3"), (90, 30, "Sleep stage W")]
    events = [(10, 1, "Sleep spindle"), (29.5, 1, "Slow wave"), (40, 1, "Sleep spindle"),
              (60, 6, "Slow wave"), (61, 10, "Arousal"), (65, 1, "Sleep spindle"),
              (75, 1.5, "Slow wave")]
    kept = write_edf(tmp_path / "KEPT.edf", [("EEG C3", 1, np.zeros(120))], stages + events)
    report = json.loads(run("report", str(kept), "--json", "-").stdout)
    assert report["spindles_N2_per_min"] == pytest.approx(2)
    assert report["spindles_N3_per_min"] == pytest.approx(2)
    assert report["slow_waves_N2_per_min"] == pytest.approx(1)
    assert report["slow_waves_N3_per_min"] == pytest.approx(4)


def test_report_densities_divide_by_the_n2_inside_the_lights(tmp_path):
    """Lights off at 120 s: the report's N2 is 3 of the 5 minutes of N2, and
    its densities count the events of those 3 minutes over them; by hand 2
    spindles and 1 slow wave in 3 minutes."""
    stages = [(0, 300, "Sleep stage N2"), (300, 60, "Sleep stage W")]
    events = [(10, 1, "Sleep spindle"), (20, 1, "Slow wave"), (130, 1, "Sleep spindle"),
              (200, 1, "Sleep spindle"), (250, 1, "Slow wave"), (310, 1, "Sleep spindle")]
    kept = write_edf(tmp_path / "KEPT.edf", [("EEG C3", 1, np.zeros(360))], stages + events)
    done = run("report", str(kept), "--lights-off", "120", "--json", "-")
    report = json.loads(done.stdout)
    assert report["N2_min"] == pytest.approx(3)
    assert report["spindles_N2_per_min"] == pytest.approx(2 / 3)
    assert report["slow_waves_N2_per_min"] == pytest.approx(1 / 3)


def test_a_scorings_events_are_read_and_written_back(tmp_path):
    """The events an EDF+ scoring keeps come through Python and go back into
    the file written, as MNE reads it; an event no file can hold is refused."""
    stages = [(0, 90, "Sleep stage N2")]
    events = [(12.25, 1.5, "Sleep spindle"), (40, 0, "look here"), (61.5, 3, "BAD_artefact")]
    kept = write_edf(tmp_path / "KEPT.edf", [("EEG C3", 1, np.zeros(90))], stages + events)
    scoring = sleep.read_scoring(kept)
    assert scoring.events == [(12.25, 1.5, "Sleep spindle"), (40.0, 0.0, "look here"),
                              (61.5, 3.0, "BAD_artefact")]
    scoring.events.append((70, 2, "Arousal"))
    scoring.write(tmp_path / "copy.edf")
    read = mne.read_annotations(tmp_path / "copy.edf")
    kept_events = [(a["onset"], a["duration"], a["description"]) for a in read
                   if not a["description"].startswith("Sleep stage")]
    assert kept_events == [(12.25, 1.5, "Sleep spindle"), (40.0, 0.0, "look here"),
                           (61.5, 3.0, "BAD_artefact"), (70.0, 2.0, "Arousal")]
    assert sleep.read_scoring(tmp_path / "copy.edf").events == scoring.events
    scoring.events.append((80, -1, "Arousal"))
    with pytest.raises(sleep.ScoringError, match="duration"):
        scoring.write(tmp_path / "bad.edf")


@pytest.mark.parametrize("case,expected", [
    ("no-eeg", "no signal"), ("slow-rate", "too few"), ("short", "shorter than one 30-s epoch"),
    ("stages-without-scoring", "no scoring")])
def test_bad_input_is_refused_with_the_reason(tmp_path, case, expected):
    rng = np.random.default_rng(1)
    if case == "no-eeg":
        path = write_edf(tmp_path / "x.edf", [("EMG chin", 128, rng.standard_normal(128 * 60))])
    elif case == "slow-rate":
        path = write_edf(tmp_path / "x.edf", [("EEG C3", 50, rng.standard_normal(50 * 60))])
    else:
        seconds = 20 if case == "short" else 60
        path = write_edf(tmp_path / "x.edf", [("EEG C3", 128, rng.standard_normal(128 * seconds))])
    extra = ["--stages", "N2"] if case == "stages-without-scoring" else []
    for command, function in (("spindles", sleep.spindles), ("slow-waves", sleep.slow_waves)):
        done = run(command, str(path), *extra)
        assert done.returncode == 1 and done.stdout == ""
        assert str(path) in done.stderr and expected in done.stderr.lower(), done.stderr
        with pytest.raises(sleep.ScoringError, match=expected.split()[0]):
            function(path, stages="N2" if extra else None)
    assert run("spindles", str(path), "--stages", "N5").returncode == 2


def test_the_report_as_a_pdf_holds_the_figures_as_text(night, tmp_path):
    """pdftotext, an independent reader, finds in the document the figures
    that report --json gives, with their Japanese labels and JSON keys."""
    import shutil
    import subprocess
    if shutil.which("pdftotext") is None:
        pytest.skip("poppler-utils (pdftotext) is not installed")
    folder = tmp_path / "night"
    recording = _with_scoring_beside(night, folder)
    done = run("report", str(recording), "--pdf", str(tmp_path / "r.pdf"), "--json", "-")
    assert done.returncode == 0, done.stderr
    figures = json.loads(done.stdout)
    info = subprocess.run(["pdfinfo", str(tmp_path / "r.pdf")], capture_output=True, text=True,
                          check=True).stdout
    assert "Pages:           1" in info and "(A4)" in info
    text = subprocess.run(["pdftotext", str(tmp_path / "r.pdf"), "-"], capture_output=True,
                          text=True, check=True).stdout
    assert "睡眠レポート" in text and "NIGHT.edf" in text and "記録開始 2026-12-16 22:30:00" in text
    for label, key, digits, unit in [("総就床時間 (TIB)", "TIB_min", 1, "分"),
                                     ("総睡眠時間 (TST)", "TST_min", 1, "分"),
                                     ("睡眠効率 (SE)", "SE_percent", 1, "%"),
                                     ("睡眠段階 N2", "N2_min", 1, "分"),
                                     ("紡錘波 (N2)", "spindles_N2_per_min", 2, "/分"),
                                     ("徐波 (N3)", "slow_waves_N3_per_min", 2, "/分")]:
        assert label in text and key in text
        assert f"{figures[key]:.{digits}f} {unit}" in text, key
    assert "22:30:00" in text  # lights off at the start, as a clock time
    assert "徐波 %" in text  # the overview's strip of each epoch's slow-wave share
    pages = subprocess.run(["pdftoppm", "-png", "-r", "50", str(tmp_path / "r.pdf"),
                            str(tmp_path / "page")], capture_output=True)
    assert pages.returncode == 0 and (tmp_path / "page-1.png").stat().st_size > 10000
    # A scoring alone: its hypnogram and figures, without events.
    assert run("report", str(folder / "NIGHT.scoring.edf"), "--pdf",
               str(tmp_path / "s.pdf")).returncode == 0
    alone = subprocess.run(["pdftotext", str(tmp_path / "s.pdf"), "-"], capture_output=True,
                           text=True, check=True).stdout
    assert "TST_min" in alone and "spindles_N2_per_min" not in alone and "徐波 %" not in alone
    assert run("report", str(recording), str(recording), "--pdf", "x.pdf").returncode == 2
