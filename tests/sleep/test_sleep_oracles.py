"""The sleep library against independent oracles: the figures on 29 human
nights against a computation written here from the README's definitions,
agreement against scikit-learn, scoring files against MNE-Python, the
spectrogram against SciPy on recordings written by EDFlib, and the command
against the module."""
from __future__ import annotations

import json
import os
import warnings
from pathlib import Path

import mne
import numpy as np
import pytest
import scipy.signal
from sklearn.metrics import cohen_kappa_score, confusion_matrix, f1_score

import subprocess

from conftest import COMMAND, DATA, make_night, run
from quelvo import sleep

RK = {"W": "W", "1": "N1", "2": "N2", "3": "N3", "4": "N3", "R": "R", "?": None}
SLEEP = {"N1", "N2", "N3", "R"}


def figures(stages, lights_off=None, lights_on=None):
    """The definitions, epoch by epoch, with nothing shared with the library."""
    scored = [i for i, s in enumerate(stages) if s is not None]
    off = lights_off if lights_off is not None else scored[0] * 30.0
    on = lights_on if lights_on is not None else (scored[-1] + 1) * 30.0
    inside = [(i, s) for i, s in enumerate(stages) if off <= i * 30.0 < on]
    count = {k: sum(1 for _, s in inside if s == k) for k in ("W", "N1", "N2", "N3", "R", None)}
    tst = 0.5 * sum(count[k] for k in SLEEP)
    tib = (on - off) / 60
    out = {"lights_off_s": off, "lights_on_s": on, "TIB_min": tib, "TST_min": tst,
           "SE_percent": 100 * tst / tib, "W_min": 0.5 * count["W"], "N1_min": 0.5 * count["N1"],
           "N2_min": 0.5 * count["N2"], "N3_min": 0.5 * count["N3"], "R_min": 0.5 * count["R"],
           "unscored_min": 0.5 * count[None], "LPS_min": None}
    run_ = 0
    for i, s in inside:
        run_ = run_ + 1 if s in SLEEP else 0
        if run_ == 20:
            out["LPS_min"] = ((i - 19) * 30.0 - off) / 60
            break
    sleeping = [i for i, s in inside if s in SLEEP]
    if not sleeping:
        out.update(SOL_min=None, SPT_min=None, WASO_min=None, REM_latency_min=None,
                   N1_percent=None, N2_percent=None, N3_percent=None, R_percent=None, awakenings=0)
        return out
    onset, final = sleeping[0] * 30.0, (sleeping[-1] + 1) * 30.0
    between = [stages[i] for i in range(sleeping[0], sleeping[-1] + 1)]
    runs = sum(1 for k, s in enumerate(between) if s == "W" and (k == 0 or between[k - 1] != "W"))
    rem = [i for i, s in inside if s == "R"]
    out.update(SOL_min=(onset - off) / 60, SPT_min=(final - onset) / 60,
               WASO_min=0.5 * between.count("W"),
               REM_latency_min=(rem[0] * 30.0 - onset) / 60 if rem else None, awakenings=runs,
               **{f"{k}_percent": 100 * 0.5 * count[k] / tst for k in ("N1", "N2", "N3", "R")})
    return out


def assert_same(actual, expected):
    assert set(actual) == set(expected)
    for key, value in expected.items():
        if value is None:
            assert actual[key] is None, key
        else:
            assert actual[key] == pytest.approx(value, abs=1e-9), key


def test_the_figures_of_every_human_night_follow_the_definitions(nights):
    assert len(nights) == 29
    for name, tokens in nights.items():
        stages = [RK[t] for t in tokens]
        scoring = sleep.read_scoring(DATA / f"{name}.txt")
        assert list(scoring.stages) == stages, name
        assert_same(scoring.metrics(), figures(stages))
        # Lights between the hours of wake that start and end these nights,
        # once off the epoch grid.
        for off, on in ((6 * 3600.0, 15 * 3600.0), (20015.5, 52000.25)):
            assert_same(scoring.metrics(lights_off=off, lights_on=on), figures(stages, off, on))


def test_a_night_has_the_absolute_figures_counted_by_hand():
    # SC4001: the first sleep epoch is 1021 (30630 s), 653 epochs of sleep.
    scoring = sleep.read_scoring(DATA / "SC4001E0.txt")
    m = scoring.metrics()
    assert m["TST_min"] == 326.5 and m["SOL_min"] == 510.5 and m["awakenings"] == 10
    assert m["TIB_min"] == 1325.0 and m["REM_latency_min"] == 89.0
    # Its first 20 sleep epochs run on from 1021 unbroken.
    assert m["LPS_min"] == 510.5
    # Persistent sleep needs 20 sleep epochs in a row inside the lights.
    brief = ["W", "W", "N1", "W"] + ["N2"] * 20 + ["W"]
    m = sleep.Scoring(np.array(brief, dtype=object)).metrics(lights_off=0)
    assert (m["SOL_min"], m["LPS_min"]) == (1.0, 2.0)
    assert sleep.Scoring(np.array(brief, dtype=object)).metrics(0, 23 * 30)["LPS_min"] is None


def test_agreement_matches_scikit_learn(nights):
    names = list(nights)
    for a, b in zip(names, names[1:] + names[:1]):
        ref = [RK[t] for t in nights[a]]
        other = [RK[t] for t in nights[b]]
        pairs = [(x, y) for x, y in zip(ref, other) if x is not None and y is not None]
        x = [p[0] for p in pairs]
        y = [p[1] for p in pairs]
        got = sleep.compare(sleep.read_scoring(DATA / f"{a}.txt"),
                            sleep.read_scoring(DATA / f"{b}.txt"))
        labels = list(sleep.STAGES)
        assert got["epochs"] == len(pairs)
        assert got["kappa"] == pytest.approx(cohen_kappa_score(x, y), abs=1e-12)
        assert (got["confusion"] == confusion_matrix(x, y, labels=labels)).all()
        assert got["agreement_percent"] == pytest.approx(100 * np.mean(np.array(x) == np.array(y)))
        present = [s for s in labels if s in x or s in y]
        expected_f1 = f1_score(x, y, labels=present, average=None)
        for stage, value in zip(present, expected_f1):
            assert got["f1"][stage] == pytest.approx(value, abs=1e-12), (a, b, stage)


def test_the_original_hypnogram_file_reads_as_its_text(nights):
    scoring = sleep.read_scoring(DATA / "SC4001EC-Hypnogram.edf")
    expected = [RK[t] for t in nights["SC4001E0"]]
    assert list(scoring.stages[:2650]) == expected
    assert all(s is None for s in scoring.stages[2650:])
    assert scoring.start.isoformat() == "1989-04-24T16:13:00"
    # MNE reads the same file: every stage annotation lands where ours does.
    for a in mne.read_annotations(DATA / "SC4001EC-Hypnogram.edf"):
        first = int(round(a["onset"] / 30))
        n = int(round(a["duration"] / 30))
        want = RK[a["description"].split()[-1]]
        assert all(s == want for s in scoring.stages[first:first + n])


def test_written_scorings_read_back_in_mne_with_the_exact_texts(tmp_path):
    stages = ["W", "W", "N1", "N2", "N2", None, "N3", "R", "R", "W"]
    import datetime as dt
    scoring = sleep.Scoring(np.array(stages, dtype=object), dt.datetime(2026, 12, 15, 22, 47, 10),
                            lights_off=45.0, lights_on=290.5)
    path = tmp_path / "NIGHT.scoring.edf"
    scoring.write(path)
    annotations = mne.read_annotations(path)
    got = sorted(zip(annotations.onset, annotations.duration, annotations.description))
    assert got == [(0.0, 60.0, "Sleep stage W"), (45.0, 0.0, "Lights off"),
                   (60.0, 30.0, "Sleep stage N1"), (90.0, 60.0, "Sleep stage N2"),
                   (150.0, 30.0, "Sleep stage ?"), (180.0, 30.0, "Sleep stage N3"),
                   (210.0, 60.0, "Sleep stage R"), (270.0, 30.0, "Sleep stage W"),
                   (290.5, 0.0, "Lights on")]
    back = sleep.read_scoring(path)
    assert list(back.stages) == stages and back.start == scoring.start
    assert (back.lights_off, back.lights_on) == (45.0, 290.5)
    # The file's records span the night: MNE keeps every annotation whole,
    # with no warning that one runs past the data.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        raw = mne.io.read_raw_edf(path, verbose="warning")
    assert sorted(zip(raw.annotations.onset, raw.annotations.duration,
                      raw.annotations.description)) == got
    mine = scoring.to_mne_annotations()
    assert sorted(zip(mine.onset, mine.duration, mine.description)) == got
    # CSV: epoch,onset_s,clock_time,stage,date and the lights' rows, read back
    # whole: the stages, the start and the lights.
    scoring.write(tmp_path / "night.csv")
    lines = (tmp_path / "night.csv").read_text().splitlines()
    assert lines[:3] == ["epoch,onset_s,clock_time,stage,date", "1,0,22:47:10,W,2026-12-15",
                         "2,30,22:47:40,W,2026-12-15"]
    assert lines[-2:] == [",45,22:47:55,Lights off,2026-12-15",
                          ",290.5,22:52:00,Lights on,2026-12-15"]
    back = sleep.read_scoring(tmp_path / "night.csv")
    assert list(back.stages) == stages and back.start == scoring.start
    assert (back.lights_off, back.lights_on) == (45.0, 290.5)


def test_bad_scorings_raise_an_error_naming_the_file(tmp_path):
    (tmp_path / "bad.txt").write_text("W\nN5\n")
    with pytest.raises(sleep.ScoringError, match=r"bad.txt: line 2: unknown stage \"N5\""):
        sleep.read_scoring(tmp_path / "bad.txt")
    with pytest.raises(sleep.ScoringError, match="unknown stage 'X'"):
        sleep.Scoring(np.array(["W", "X"], dtype=object)).write(tmp_path / "x.edf")
    with pytest.raises(sleep.ScoringError, match="needs the scoring's start time"):
        sleep.read_scoring(DATA / "SC4001E0.txt").metrics(lights_off="23:00")


def welch(x):
    return scipy.signal.welch(x, fs=128, window="hann", nperseg=512, noverlap=256)


def test_the_spectrogram_matches_scipy_per_epoch_and_leaves_bad_epochs_out(tmp_path):
    path = make_night(tmp_path / "night.edf", minutes=12, bad=[(95, 3), (400, 0)])
    spec = sleep.spectrogram(path)
    raw = mne.io.read_raw_edf(path, preload=True, verbose="error")
    eeg = raw.get_data(picks="EEG Ch1")[0] * 1e6
    emg = raw.get_data(picks="EMG Ch2")[0] * 1e6
    assert spec.psd.shape == (24, 257) and spec.eeg_label == "EEG Ch1"
    assert spec.start.isoformat() == "2026-12-15T22:47:10"
    # 95-98 s lies in epoch 3, the instant at 400 s in epoch 14.
    assert [i for i, v in enumerate(spec.valid) if not v] == [3, 13]
    for e in range(24):
        if not spec.valid[e]:
            assert np.isnan(spec.psd[e]).all() and np.isnan(spec.emg_rms[e])
            continue
        x = eeg[e * 3840:(e + 1) * 3840]
        freqs, density = welch(x)
        assert np.allclose(spec.freqs, freqs)
        assert np.allclose(spec.psd[e], density, rtol=1e-9, atol=0)
        for name, (low, high) in sleep.BANDS.items():
            band = (freqs >= low) & (freqs < high)
            assert spec.bands[name][e] == pytest.approx(density[band].sum() * 0.25, rel=1e-9)
        y = emg[e * 3840:(e + 1) * 3840]
        assert spec.emg_rms[e] == pytest.approx(np.sqrt(np.mean((y - y.mean()) ** 2)), rel=1e-9)
    # The sine of 10 Hz and the one of 1.5 Hz put their power in their bands.
    assert np.nanargmax(spec.psd[0, 4:]) + 4 in (6, 40)


def test_a_foreign_recording_by_type_prefix_or_by_label(tmp_path):
    foreign = make_night(tmp_path / "foreign.edf", minutes=3, rate=100, eeg="EEG Fpz-Cz",
                         emg="EMG submental")
    spec = sleep.spectrogram(foreign)
    assert (spec.eeg_label, spec.emg_label) == ("EEG Fpz-Cz", "EMG submental")
    assert spec.psd.shape == (6, 201)
    raw = mne.io.read_raw_edf(foreign, preload=True, verbose="error")
    x = raw.get_data(picks="EEG Fpz-Cz")[0][3000:6000] * 1e6
    _, density = scipy.signal.welch(x, fs=100, nperseg=400, noverlap=200)
    assert np.allclose(spec.psd[1], density, rtol=1e-9, atol=0)

    plain = make_night(tmp_path / "plain.edf", minutes=1, eeg="Fpz", emg="")
    with pytest.raises(sleep.ScoringError, match=r'no signal labelled "EEG \.\.\."'):
        sleep.spectrogram(plain)
    spec = sleep.spectrogram(plain, eeg="Fpz")
    assert spec.emg_label == "" and np.isnan(spec.emg_rms).all()


def test_the_command_gives_the_modules_numbers(tmp_path):
    night = DATA / "SC4012E0.txt"
    done = run("report", str(night), "--lights-off", "20000", "--json", "-")
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == sleep.read_scoring(night).metrics(lights_off=20000)
    assert list(json.loads(done.stdout)) == [
        "lights_off_s", "lights_on_s", "TIB_min", "SOL_min", "TST_min", "SPT_min", "WASO_min",
        "SE_percent", "REM_latency_min", "W_min", "N1_min", "N2_min", "N3_min", "R_min",
        "unscored_min", "N1_percent", "N2_percent", "N3_percent", "R_percent", "awakenings",
        "LPS_min"]
    done = run("compare", str(night), str(DATA / "SC4011E0.txt"), "--json", "-")
    result = json.loads(done.stdout)
    expected = sleep.compare(sleep.read_scoring(night), sleep.read_scoring(DATA / "SC4011E0.txt"))
    assert result["kappa"] == pytest.approx(expected["kappa"], abs=1e-9)
    assert result["confusion"] == expected["confusion"].tolist()

    # A recording stands for its scoring beside it; clock times need its start.
    recording = make_night(tmp_path / "NIGHT.edf", minutes=6, bad=[(30, 1)])
    stages = ["W", "W", "N1", "N2", "N2", "R", "R", "W", "N2", "N2", "N3", "W"]
    scoring = sleep.Scoring(np.array(stages, dtype=object), sleep.spectrogram(recording).start)
    scoring.write(sleep.scoring_path(recording))
    done = run("report", str(recording), "--lights-off", "22:48", "--json", "-")
    assert done.returncode == 0, done.stderr
    figures_ = json.loads(done.stdout)
    assert figures_["lights_off_s"] == 50 and figures_["TST_min"] == 4.0

    done = run("spectrogram", str(recording), "--csv", str(tmp_path / "spec.csv"))
    assert done.returncode == 0, done.stderr
    rows = (tmp_path / "spec.csv").read_text().splitlines()
    assert rows[0].startswith("epoch,onset_s,clock_time,valid,delta_uV2")
    # The bad second at 30 s is the second epoch's.
    assert rows[1].startswith("1,0,22:47:10,1,") and rows[2].startswith("2,30,22:47:40,0,,")
    assert len(rows) == 13

    done = run("plot", str(recording), "-o", str(tmp_path / "night.png"))
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "night.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


@pytest.mark.parametrize("args, status, message", [
    (["report"], 2, "report takes at least one file"),
    (["report", "x.txt", "--lights-off", "25:00"], 1, "cannot be opened"),
    (["frobnicate"], 2, "unknown command"),
    (["spectrogram", "x.edf"], 2, "needs --csv"),
    (["plot", "x.edf", "-o", "x.png", "--width", "5"], 2, "--width"),
    # An option a command does not take is refused, not ignored.
    (["compare", "x.txt", "x.txt", "--csv", "x.csv"], 2, "compare does not take --csv"),
    (["report", "x.txt", "-o", "x.png"], 2, "report does not take -o"),
    (["report", "x.txt", "--lights-off"], 2, "--lights-off needs a value"),
    (["report", "x.txt", "--frobnicate"], 2, "unknown option --frobnicate"),
])
def test_the_command_refuses_bad_use(tmp_path, args, status, message):
    done = run(*[str(tmp_path / a) if a.startswith("x.") else a for a in args])
    assert done.returncode == status and message in done.stderr
    assert done.stderr.count("quelvo-sleep:") == 1, done.stderr


@pytest.mark.parametrize("value", ["1e300", "-1e300", "-5", "1e400", "nan", "1209601"])
def test_a_time_far_from_any_night_is_refused_alike(value):
    done = run("report", str(DATA / "SC4001E0.txt"), "--lights-off", value)
    assert done.returncode == 2
    assert (f'--lights-off: "{value}" is neither seconds from the start (0 to 1209600) nor a '
            "clock time") in done.stderr, done.stderr


def test_convert_sets_the_lights_given(tmp_path):
    night = DATA / "SC4012E0.txt"
    done = run("convert", str(night), str(tmp_path / "n.edf"), "--lights-off", "20000",
               "--lights-on", "50000")
    assert done.returncode == 0, done.stderr
    back = sleep.read_scoring(tmp_path / "n.edf")
    assert (back.lights_off, back.lights_on) == (20000.0, 50000.0)
    assert list(back.stages) == list(sleep.read_scoring(night).stages)


def test_a_write_that_fails_leaves_the_old_scoring_and_says_so(tmp_path):
    import resource
    import signal
    night = DATA / "SC4001E0.txt"
    target = tmp_path / "NIGHT.scoring.edf"
    good = sleep.Scoring(np.array(["W", "N2"], dtype=object))
    good.write(target)
    before = target.read_bytes()

    def small_disk():  # writes past 8 KiB fail, as on a full disk
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (8192, 8192))

    done = subprocess.run([COMMAND, "convert", str(night), str(target)], capture_output=True,
                          text=True, preexec_fn=small_disk, timeout=60)
    assert done.returncode == 1, done.stdout
    assert f"{target}: cannot be written" in done.stderr and "written" not in done.stdout
    assert target.read_bytes() == before
    assert [p.name for p in tmp_path.iterdir()] == ["NIGHT.scoring.edf"]


@pytest.mark.parametrize("args, output", [
    (["plot", "{night}", "-o", "{out}"], "out.png"),
    (["plot", "{night}", "-o", "{out}"], "out.pdf"),
    (["report", "{night}", "--pdf", "{out}"], "out.pdf"),
    (["report", "{night}", "--json", "{out}"], "out.json"),
    (["report", "{a}", "{b}", "--csv", "{out}"], "cohort.csv"),
    (["spectrogram", "{night}", "--csv", "{out}"], "out.csv"),
    (["spindles", "{night}", "--csv", "{out}"], "out.csv"),
    (["slow-waves", "{night}", "--csv", "{out}"], "out.csv"),
    (["epochs", "{night}", "--csv", "{out}"], "out.csv"),
    (["consensus", "{a}", "{b}", "--json", "{out}"], "out.json"),
])
def test_an_output_that_cannot_be_written_leaves_the_earlier_file(tmp_path, args, output):
    """Under a file-size limit (the signal left at its default, which kills a
    program that does not ignore it) every output fails with its reason and
    the earlier file stays byte for byte, with nothing beside it."""
    import resource
    folder = tmp_path / "work"
    folder.mkdir()
    night = make_night(tmp_path / "night.edf", 10)
    sleep.Scoring(np.array(["W"] * 4 + ["N2"] * 16, dtype=object)).write(
        tmp_path / "night.scoring.edf")
    target = folder / output
    before = b"the earlier file\n" * 8
    target.write_bytes(before)
    names = {"night": night, "out": target, "a": DATA / "SC4001E0.txt", "b": DATA / "SC4002E0.txt"}

    def small_disk():  # writes past 64 bytes fail, as on a full disk
        resource.setrlimit(resource.RLIMIT_FSIZE, (64, 64))

    done = subprocess.run([COMMAND, *[a.format(**names) for a in args]], capture_output=True,
                          text=True, preexec_fn=small_disk, timeout=120)
    assert done.returncode == 1, (done.returncode, done.stderr)
    assert f"{target}: cannot be written: File too large" in done.stderr
    assert target.read_bytes() == before
    assert [p.name for p in folder.iterdir()] == [output]


def test_a_linked_scoring_is_written_through_with_its_mode_and_no_stale_temporaries(tmp_path):
    import os
    import stat
    real = tmp_path / "store" / "NIGHT.scoring.edf"
    real.parent.mkdir()
    sleep.Scoring(np.array(["W"], dtype=object)).write(real)
    os.chmod(real, 0o640)
    link = tmp_path / "NIGHT.scoring.edf"
    link.symlink_to(real)
    # A temporary that a killed writer left (no process 999999999), and one
    # of a process that lives (this one).
    stale = real.parent / "NIGHT.scoring.edf.partial-999999999-3"
    alive = real.parent / f"NIGHT.scoring.edf.partial-{os.getpid()}-77"
    stale.write_bytes(b"half")
    alive.write_bytes(b"half")
    sleep.Scoring(np.array(["W", "N1", "N2"], dtype=object)).write(link)
    assert link.is_symlink()
    assert list(sleep.read_scoring(real).stages) == ["W", "N1", "N2"]
    assert stat.S_IMODE(real.stat().st_mode) == 0o640
    assert not stale.exists() and alive.exists()


@pytest.mark.parametrize("text, stages, message", [
    ("\ufeffonset,duration,stage\n0,30,W\n30,60,N2\n", ["W", "N2", "N2"], None),
    ("onset,duration,stage\n0,0,W\n30,30,R\n", ["W", "R"], None),  # 0: one epoch
    ("onset,duration,stage\n0,30,W\n-30,30,R\n", None, "line 3 lies before the start"),
    ("onset,duration,stage\n1e300,1e300,R\n", None, "line 2 reaches past"),
    ("onset,duration,stage\n0,30,W\n1e300,30,R\n", None, "line 3 reaches past"),
])
def test_csv_scorings_in_the_wild(tmp_path, text, stages, message):
    path = tmp_path / "night.csv"
    path.write_text(text, encoding="utf-8")
    if message is None:
        assert list(sleep.read_scoring(path).stages) == stages
    else:
        with pytest.raises(sleep.ScoringError, match=message):
            sleep.read_scoring(path)
        done = run("convert", str(path), str(tmp_path / "out.edf"))
        assert done.returncode == 1 and message in done.stderr
        assert not (tmp_path / "out.edf").exists()


def test_the_command_reads_the_file_named_and_reports_what_it_could_not_write(tmp_path):
    # A scoring is read as itself, even with a NIGHT.scoring.edf beside it;
    # only a recording stands for that.
    (tmp_path / "night2.csv").write_text("epoch,stage\n1,W\n2,W\n3,W\n")
    sleep.Scoring(np.array(["N2"] * 4, dtype=object)).write(tmp_path / "night2.scoring.edf")
    done = run("report", str(tmp_path / "night2.csv"), "--json", "-")
    assert json.loads(done.stdout)["TST_min"] == 0
    # One stream, one format.
    done = run("report", str(tmp_path / "night2.csv"), "--csv", "-")
    assert done.returncode == 0 and len(done.stdout.splitlines()) == 2
    done = run("report", str(tmp_path / "night2.csv"), "--json", "-", "--csv", "-")
    assert done.returncode == 2 and "two formats" in done.stderr
    # A result that cannot be written is a failure.
    with open("/dev/full", "w") as full:
        done = subprocess.run([COMMAND, "report", str(tmp_path / "night2.csv"), "--json", "-"],
                              stdout=full, stderr=subprocess.PIPE, text=True, timeout=60)
    assert done.returncode == 1 and "standard output cannot be written" in done.stderr
    # No epoch in common is an error, not an agreement over nothing.
    (tmp_path / "later.csv").write_text("epoch,stage\n10,W\n")
    done = run("compare", str(tmp_path / "night2.csv"), str(tmp_path / "later.csv"))
    assert done.returncode == 1 and "no epoch scored in both" in done.stderr
    done = run("report", str(tmp_path))
    assert done.returncode == 1 and "is a folder" in done.stderr


def test_lights_by_time_and_clock_times_read_as_the_next_day_are_explained(tmp_path):
    path = tmp_path / "night.csv"
    path.write_text("onset,duration,stage\n300,0,Lights on\n0,30,W\n30,30,N2\n60,30,N2\n"
                    "90,0,Lights off\n30,0,Lights off\n120,0,Lights on\n")
    scoring = sleep.read_scoring(path)
    assert (scoring.lights_off, scoring.lights_on) == (30.0, 300.0)
    done = run("report", str(path), "--json", "-")
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout)["TIB_min"] == 4.5

    start = __import__("datetime").datetime(2026, 12, 15, 22, 47, 13)
    sleep.Scoring(np.array(["W", "N2", "N2"], dtype=object), start).write(tmp_path / "s.edf")
    done = run("report", str(tmp_path / "s.edf"), "--lights-off", "22:47", "--lights-on", "270")
    assert done.returncode == 1
    assert (f"{tmp_path / 's.edf'}: lights on (270.0 s) must come after lights off" in done.stderr
            and "(22:47 is before the recording's start 22:47:13, so it was read as the next day)"
            in done.stderr), done.stderr


def test_lights_off_before_the_start_count_alike_in_python_and_the_command(tmp_path, nights):
    # Lights out ten minutes before the recording began, as files may say.
    for name, tokens in list(nights.items())[:6]:
        path = tmp_path / f"{name}.csv"
        rows = [f"{n * 30},30,{t}" for n, t in enumerate(tokens) if t != "?"]
        path.write_text("onset,duration,stage\n-600,0,Lights off\n" + "\n".join(rows) + "\n")
        done = run("report", str(path), "--json", "-")
        assert done.returncode == 0, done.stderr
        expected = figures([RK[t] for t in tokens], -600.0)
        assert_same(json.loads(done.stdout), expected)
        assert_same(sleep.read_scoring(path).metrics(), expected)
    # EDF+ as EDFlib writes it holds no annotation before the start.
    done = run("convert", str(path), str(tmp_path / "n.edf"))
    assert done.returncode == 1 and "cannot hold lights off before its start" in done.stderr
    done = run("convert", str(path), str(tmp_path / "n.edf"), "--lights-off", "0")
    assert done.returncode == 0, done.stderr


def with_unit(source: Path, target: Path, unit: str, scale: float) -> Path:
    """A copy of an EDF file whose EEG and EMG say `unit`, their physical
    range divided by `scale` so that the samples stay the same voltages."""
    header = bytearray(source.read_bytes())
    ns = int(header[252:256])

    def field(base, width, s):
        return 256 + ns * base + s * width

    for s in range(ns):
        label = header[field(0, 16, s):field(0, 16, s) + 16].decode().strip()
        if not label.startswith(("EEG", "EMG")):
            continue
        header[field(96, 8, s):field(96, 8, s) + 8] = unit.encode("latin-1").ljust(8)
        for base in (104, 112):
            at = field(base, 8, s)
            value = float(header[at:at + 8]) / scale
            header[at:at + 8] = f"{value:.8g}"[:8].encode().ljust(8)
    target.write_bytes(bytes(header))
    return target


def test_the_spectrogram_is_in_microvolts_whatever_unit_the_file_uses(tmp_path):
    source = make_night(tmp_path / "uv.edf", minutes=2)
    expected = sleep.spectrogram(source)
    raw = mne.io.read_raw_edf(source, preload=True, verbose="error")
    for unit, scale in (("mV", 1e3), ("V", 1e6), ("MV", 1e3), ("UV", 1)):
        path = with_unit(source, tmp_path / "unit.edf", unit, scale)
        got = sleep.spectrogram(path)
        assert np.allclose(got.psd, expected.psd, rtol=1e-4), unit
        if unit not in ("mV", "V"):  # MNE knows these spellings only
            continue
        # MNE reads the file in volts whatever its unit: the same samples.
        other = mne.io.read_raw_edf(path, preload=True, verbose="error")
        assert np.allclose(other.get_data(), raw.get_data(), rtol=1e-4, atol=1e-9), unit
    with_unit(source, tmp_path / "temperature.edf", "degC", 1)
    with pytest.raises(sleep.ScoringError, match='"degC", which is no voltage'):
        sleep.spectrogram(tmp_path / "temperature.edf")


def test_an_eeg_only_spectrogram_and_an_emg_at_another_rate(tmp_path):
    night = make_night(tmp_path / "night.edf", minutes=2)
    spec = sleep.spectrogram(night, emg="")
    assert spec.emg_label == "" and np.isnan(spec.emg_rms).all()
    assert np.allclose(spec.psd, sleep.spectrogram(night).psd, rtol=1e-12)
    done = run("spectrogram", str(night), "--emg", "", "--csv", str(tmp_path / "s.csv"))
    assert done.returncode == 0 and ', no EMG written' in done.stdout, done.stdout
    # The EMG at 1 Hz, as Sleep-EDF files keep it: found by its prefix, left
    # out with a notice; named, refused.
    header = bytearray(night.read_bytes())
    ns = int(header[252:256])
    record = float(header[244:252])
    rates = [int(header[256 + ns * 216 + s * 8:256 + ns * 216 + s * 8 + 8]) for s in range(ns)]
    assert rates[:2] == [128, 128] and record == 1
    done = run("spectrogram", str(make_slow_emg(night, tmp_path / "slow.edf")), "--csv",
               str(tmp_path / "slow.csv"))
    assert done.returncode == 0, done.stderr
    assert 'the EMG "EMG Ch2" (1 Hz, the EEG 128 Hz) is left out' in done.stderr
    done = run("spectrogram", str(tmp_path / "slow.edf"), "--emg", "EMG Ch2", "--csv",
               str(tmp_path / "slow.csv"))
    assert done.returncode == 1 and "different sampling rates" in done.stderr


def make_slow_emg(source: Path, target: Path) -> Path:
    """The recording with its EMG at 1 Hz: each record keeps the EMG's
    first sample only."""
    data = source.read_bytes()
    ns = int(data[252:256])
    header_bytes = int(data[184:192])
    per = [int(data[256 + ns * 216 + s * 8:256 + ns * 216 + s * 8 + 8]) for s in range(ns)]
    records = int(data[236:244])
    header = bytearray(data[:header_bytes])
    at = 256 + ns * 216 + 1 * 8
    header[at:at + 8] = b"1".ljust(8)
    body = bytearray()
    size = sum(per) * 2
    for r in range(records):
        rec = data[header_bytes + r * size:header_bytes + (r + 1) * size]
        offsets = np.cumsum([0] + per) * 2
        for s in range(ns):
            chunk = rec[offsets[s]:offsets[s + 1]]
            body += chunk[:2] if s == 1 else chunk
    target.write_bytes(bytes(header) + bytes(body))
    return target


def test_one_file_read_from_many_threads(tmp_path):
    from concurrent.futures import ThreadPoolExecutor
    night = make_night(tmp_path / "night.edf", minutes=2)
    scoring = tmp_path / "night.scoring.edf"
    sleep.Scoring(np.array(["W", "N2", "N2", "R"], dtype=object)).write(scoring)
    expected = sleep.spectrogram(night).psd

    def work(n):
        if n % 2:
            return list(sleep.read_scoring(scoring).stages) == ["W", "N2", "N2", "R"]
        return np.array_equal(sleep.spectrogram(night).psd, expected)

    with ThreadPoolExecutor(max_workers=8) as pool:
        assert all(pool.map(work, range(64)))


def test_a_round_trip_through_csv_keeps_every_epoch_the_lights_and_the_start(tmp_path):
    # SC4001's hypnogram runs past midnight: the date column follows it.
    original = DATA / "SC4001EC-Hypnogram.edf"
    done = run("convert", str(original), str(tmp_path / "n.edf"), "--lights-off", "22:44",
               "--lights-on", "07:01:30")
    assert done.returncode == 0, done.stderr
    for name in ("n.csv", "again.edf"):
        source = tmp_path / ("n.edf" if name == "n.csv" else "n.csv")
        done = run("convert", str(source), str(tmp_path / name))
        assert done.returncode == 0, done.stderr
    a, b = sleep.read_scoring(tmp_path / "n.edf"), sleep.read_scoring(tmp_path / "again.edf")
    assert list(a.stages) == list(b.stages) and a.start == b.start
    assert (b.lights_off, b.lights_on) == (a.lights_off, a.lights_on)
    assert a.start.isoformat() == "1989-04-24T16:13:00" and a.lights_off == 6.5 * 3600 + 60
    rows = (tmp_path / "n.csv").read_text().splitlines()
    assert rows[-3].endswith(",1989-04-25") and rows[1].endswith(",1989-04-24")
    ra = json.loads(run("report", str(tmp_path / "n.edf"), "--json", "-").stdout)
    rb = json.loads(run("report", str(tmp_path / "n.csv"), "--json", "-").stdout)
    assert ra == rb
    # Compared by the clock: every epoch pairs with itself.
    agreement = json.loads(run("compare", str(tmp_path / "n.edf"), str(tmp_path / "n.csv"),
                               "--json", "-").stdout)
    assert agreement["agreement_percent"] == 100.0


def test_plot_says_nothing_of_the_session_it_runs_in(tmp_path):
    """Started from cron or a service (no XDG_RUNTIME_DIR), a picture is
    written and standard error holds none of Qt's notes."""
    night = make_night(tmp_path / "night.edf", 10)
    env = {k: v for k, v in os.environ.items() if k != "XDG_RUNTIME_DIR"}
    for picture in ("n.png", "n.pdf"):
        done = subprocess.run([COMMAND, "plot", str(night), "-o", str(tmp_path / picture)],
                              capture_output=True, text=True, env=env, timeout=120)
        assert done.returncode == 0 and done.stderr == "", done.stderr


def test_plot_places_a_scoring_by_its_own_start(tmp_path):
    night = make_night(tmp_path / "night.edf", minutes=60)
    start = sleep.spectrogram(night).start
    stages = ["W", "N1", "N2", "N2", "N3", "R"] * 10
    later = sleep.Scoring(np.array(stages, dtype=object),
                          start + __import__("datetime").timedelta(minutes=15), lights_off=60.0)
    later.write(tmp_path / "later.edf")
    # The same scoring from the recording's start, its first 15 minutes unscored.
    padded = sleep.Scoring(np.array([None] * 30 + stages, dtype=object), start,
                           lights_off=60.0 + 900)
    padded.write(tmp_path / "padded.edf")
    pictures = []
    for name in ("later", "padded"):
        out = tmp_path / f"{name}.png"
        done = run("plot", str(night), "--scoring", str(tmp_path / f"{name}.edf"), "-o", str(out))
        assert done.returncode == 0, done.stderr
        pictures.append(out.read_bytes())
    assert pictures[0] == pictures[1]


def test_plot_draws_a_scoring_alone_and_writes_pdf(tmp_path):
    """A scoring has no signals: its hypnogram alone. A .pdf name gives one
    page of the picture's size whose texts a PDF reader finds."""
    import shutil
    from PIL import Image
    scoring = DATA / "SC4001E0.txt"
    done = run("plot", str(scoring), "-o", str(tmp_path / "h.png"), "--width", "900",
               "--height", "300")
    assert done.returncode == 0, done.stderr
    assert "hypnogram of 2650 epochs" in done.stdout
    assert Image.open(tmp_path / "h.png").size == (900, 300)
    assert run("plot", str(scoring), "-o", str(tmp_path / "h.png"), "--eeg", "X").returncode == 2
    assert run("plot", str(scoring), "-o", str(tmp_path / "h.svg")).returncode == 2
    night = make_night(tmp_path / "night.edf", minutes=20)
    done = run("plot", str(night), "-o", str(tmp_path / "night.pdf"))
    assert done.returncode == 0, done.stderr
    if shutil.which("pdftotext") is None:
        pytest.skip("poppler-utils (pdftotext) is not installed")
    info = subprocess.run(["pdfinfo", str(tmp_path / "night.pdf")], capture_output=True,
                          text=True, check=True).stdout
    assert "Pages:           1" in info and "1400 x 640 pts" in info
    text = subprocess.run(["pdftotext", str(tmp_path / "night.pdf"), "-"], capture_output=True,
                          text=True, check=True).stdout
    assert "night.edf" in text and "EEG Hz" in text and "EMG" in text


def test_plot_takes_the_recordings_lights_for_a_scoring_without_its_own(tmp_path):
    from PIL import Image
    from edf_writing import write_edf
    rng = np.random.default_rng(3)
    eeg = ("EEG C3", 128, 20 * rng.standard_normal(128 * 600))
    stages = tmp_path / "stages.txt"
    stages.write_text("W\n" * 4 + "N2\n" * 16)

    def orange_columns(annotations):
        path = write_edf(tmp_path / "rec.edf", [eeg], annotations=annotations)
        out = tmp_path / "rec.png"
        done = run("plot", str(path), "--scoring", str(stages), "-o", str(out))
        assert done.returncode == 0, done.stderr
        pixels = np.asarray(Image.open(out).convert("RGB")).astype(int)
        orange = (np.abs(pixels - [0xe6, 0x9f, 0x00]).sum(axis=2) < 40).any(axis=0)
        return np.flatnonzero(orange)

    assert orange_columns([]).size == 0
    columns = orange_columns([(120.0, -1, "Lights off"), (540.0, -1, "Lights on")])
    # 20 epochs over the 1400 - 70 - 84 pixels from x = 70.
    expected = [70 + t / 600 * (1400 - 70 - 84) for t in (120, 540)]
    assert len(columns) > 0
    for x in expected:
        assert np.min(np.abs(columns - x)) <= 2
