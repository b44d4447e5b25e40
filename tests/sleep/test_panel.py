"""A panel of scorers and a cohort of nights: the consensus and its judging
on the 25 DOD-H nights against the authors' published figures and against
the definitions computed here with scikit-learn, the consensus written and
read back, and many nights' figures side by side, in worker processes and on
a Dask cluster."""
from __future__ import annotations

import csv
import datetime as dt
import json
import math
import os
from fractions import Fraction
from pathlib import Path

import mne
import numpy as np
import pytest
from sklearn.metrics import cohen_kappa_score, f1_score

from conftest import DATA, ROOT, run
from quelvo import sleep

DOD = DATA / "dod-h"
LABELS = ["W", "N1", "N2", "N3", "R", "?"]


def published():
    """figures.csv by night: the scorers' rows in order, and the stager's."""
    by_night = {}
    with open(DOD / "figures.csv", newline="") as f:
        for row in csv.DictReader(f):
            by_night.setdefault(row["night"], []).append(row)
    return by_night


def lines(path: Path):
    return [t.strip() for t in path.read_text().splitlines() if t.strip()]


def definitions(panel, candidate, first, count):
    """The consensus issue's definitions, epoch by epoch, with nothing shared
    with the library; kappa and F1 by scikit-learn with the confidences as
    sample weights."""
    grid = [s[first:first + count] for s in panel]
    n = len(panel)

    def votes(e, members):
        v = dict.fromkeys(LABELS, 0)
        for m in members:
            v[grid[m][e]] += 1
        return v

    def soft(i):
        others = [o for o in range(n) if o != i]
        return sum(Fraction(votes(e, others)[grid[i][e]], max(votes(e, others).values()))
                   for e in range(count)) / count

    exact = [soft(i) for i in range(n)]
    softs = [float(s) for s in exact]
    ranked = sorted(range(n), key=lambda i: -exact[i])

    def consensus(members):
        labels, weights = [], []
        for e in range(count):
            v = votes(e, members)
            top = max(v.values())
            tied = sum(1 for count in v.values() if count == top) > 1
            labels.append(grid[members[0]][e] if tied else max(v, key=v.get))
            weights.append(top / len(members))
        return labels, weights

    def judge(scoring, members):
        labels, weights = consensus(members)
        keep = [e for e in range(count) if labels[e] != "?"]
        truth = [labels[e] for e in keep]
        said = [scoring[e] for e in keep]
        w = [weights[e] for e in keep]
        per_stage = f1_score(truth, said, labels=LABELS[:5], average=None, sample_weight=w,
                             zero_division=0)
        present = {s for s in truth} | {s for s in said}
        return {"accuracy_percent": 100 * np.average(np.array(truth) == np.array(said), weights=w),
                "kappa": cohen_kappa_score(truth, said, sample_weight=w),
                "f1_weighted": f1_score(truth, said, labels=LABELS[:5], average="weighted",
                                        sample_weight=w, zero_division=0),
                "f1": {s: (per_stage[k] if s in present else None)
                       for k, s in enumerate(LABELS[:5])}}

    scorers = []
    for i in range(n):
        others = [m for m in ranked if m != i]
        scorers.append({"soft_agreement": softs[i], "rank": ranked.index(i) + 1,
                        **judge(grid[i], others)})
    judged = judge(candidate[first:first + count], ranked[:-1])
    return scorers, judged, consensus(ranked)[0]


def assert_judgement(got, want, exact_keys=("accuracy_percent", "kappa", "f1_weighted")):
    for key in exact_keys:
        assert got[key] == pytest.approx(want[key], abs=1e-6), key
    for stage, value in want["f1"].items():
        if value is None:
            assert got["f1"][stage] is None, stage
        else:
            assert got["f1"][stage] == pytest.approx(value, abs=1e-6), stage


def lights_options(row):
    options = []
    if row["lights_off_epoch"]:
        options += ["--lights-off", str(int(row["lights_off_epoch"]) * 30)]
    if row["lights_on_epoch"]:
        options += ["--lights-on", str(int(row["lights_on_epoch"]) * 30)]
    return options


def test_every_night_reproduces_the_published_figures_and_the_definitions():
    nights = published()
    assert len(nights) == 25
    for night, rows in nights.items():
        folder = DOD / "dodh" / night
        files = [str(folder / f"scorer_{k}.txt") for k in range(1, 6)]
        model = str(folder / "model_SimpleNet.txt")
        done = run("consensus", *files, "--judge", model, *lights_options(rows[0]), "--json", "-")
        assert done.returncode == 0, done.stderr
        got = json.loads(done.stdout)
        assert list(got) == ["epochs", "first_epoch", "scorers", "judged"]
        assert (got["first_epoch"], got["epochs"]) == (int(rows[0]["span_first_epoch"]),
                                                       int(rows[0]["span_epochs"])), night
        lights = {}
        if rows[0]["lights_off_epoch"]:
            lights["lights_off"] = int(rows[0]["lights_off_epoch"]) * 30
        if rows[0]["lights_on_epoch"]:
            lights["lights_on"] = int(rows[0]["lights_on_epoch"]) * 30
        assert sleep.consensus(files, judge=model, **lights) == got, night

        mine, judged, _ = definitions([lines(Path(f)) for f in files], lines(Path(model)),
                                      got["first_epoch"], got["epochs"])
        for scorer, row, expected in zip(got["scorers"], rows, mine):
            assert list(scorer) == ["file", "soft_agreement", "rank", "accuracy_percent",
                                    "kappa", "f1_weighted", "f1"]
            assert scorer["file"] == files[int(row["who"][-1]) - 1]
            assert scorer["rank"] == int(row["rank"]) == expected["rank"], night
            assert scorer["soft_agreement"] == pytest.approx(float(row["soft_agreement"]),
                                                             abs=1e-6)
            assert scorer["soft_agreement"] == pytest.approx(expected["soft_agreement"],
                                                             abs=1e-12)
            assert_judgement(scorer, expected)
            # The published F1 is 0 where our definition says null.
            published_f1 = {s: float(row[f"f1_{s}"]) for s in sleep.STAGES}
            assert_judgement(scorer, {**{k: float(row[k]) for k in
                                         ("accuracy_percent", "kappa", "f1_weighted")},
                                      "f1": {s: None if scorer["f1"][s] is None else v
                                             for s, v in published_f1.items()}})
            assert all(published_f1[s] == 0 for s in sleep.STAGES if scorer["f1"][s] is None)
        stager = rows[-1]
        assert stager["who"] == "model_SimpleNet" and got["judged"]["file"] == model
        assert "rank" not in got["judged"] and "soft_agreement" not in got["judged"]
        assert_judgement(got["judged"], judged)
        assert got["judged"]["accuracy_percent"] == pytest.approx(
            float(stager["accuracy_percent"]), abs=1e-6)
        assert got["judged"]["kappa"] == pytest.approx(float(stager["kappa"]), abs=1e-6)


def test_the_published_means_over_the_nights():
    accuracy, kappa = [], []
    for night, rows in published().items():
        folder = DOD / "dodh" / night
        got = sleep.consensus([folder / f"scorer_{k}.txt" for k in range(1, 6)],
                              **{k: int(rows[0][f"{k}_epoch"]) * 30
                                 for k in ("lights_off", "lights_on") if rows[0][f"{k}_epoch"]})
        accuracy += [s["accuracy_percent"] for s in got["scorers"]]
        kappa += [s["kappa"] for s in got["scorers"]]
    # The paper: accuracy 86.5 % (SD 8.1), kappa 0.799 (SD 0.114).
    assert np.mean(accuracy) == pytest.approx(86.5, abs=0.05)
    assert np.std(accuracy) == pytest.approx(8.1, abs=0.1)
    assert np.mean(kappa) == pytest.approx(0.799, abs=0.0005)


def test_the_consensus_written_reads_back_in_every_format(tmp_path):
    night = "5bf0f969-304c-581e-949c-50c108f62846"  # lights off at 1800 s
    folder = DOD / "dodh" / night
    files = [folder / f"scorer_{k}.txt" for k in range(1, 6)]
    panel = [lines(f) for f in files]
    got = sleep.consensus(files, lights_off=1800)
    *_, expected = definitions(panel, panel[0], got["first_epoch"], got["epochs"])
    first, count = got["first_epoch"], got["epochs"]
    want = [None] * len(panel[0])
    want[first:first + count] = [None if s == "?" else s for s in expected]
    for name in ("consensus.txt", "consensus.csv", "consensus.edf"):
        done = run("consensus", *map(str, files), "--lights-off", "1800", "--out",
                   str(tmp_path / name))
        assert done.returncode == 0, done.stderr
        assert f"written to {tmp_path / name}" in done.stdout
        back = sleep.read_scoring(tmp_path / name)
        assert list(back.stages) == want, name
    assert lines(tmp_path / "consensus.txt")[:61] == ["?"] * 60 + [want[60]]
    # MNE reads the EDF+ file: the lights and the first scored epoch where they belong.
    annotations = mne.read_annotations(tmp_path / "consensus.edf")
    assert (1800.0, "Lights off") in zip(annotations.onset, annotations.description)
    assert annotations.onset[1] == 1800.0 and annotations.description[0] == "Sleep stage ?"
    # Python writes the same consensus.
    sleep.consensus(files, lights_off=1800, out=tmp_path / "python.txt")
    assert lines(tmp_path / "python.txt") == lines(tmp_path / "consensus.txt")
    # convert writes text too.
    done = run("convert", str(tmp_path / "consensus.edf"), str(tmp_path / "again.txt"))
    assert done.returncode == 0, done.stderr
    assert lines(tmp_path / "again.txt") == lines(tmp_path / "consensus.txt")


def test_scorings_with_start_times_are_aligned_by_the_clock(tmp_path):
    start = dt.datetime(2026, 12, 15, 23, 0, 0)
    a = sleep.Scoring(np.array(["W", "N1", "N2", "N2", "N3", "R"], dtype=object), start)
    # b starts one epoch later, c one epoch earlier: aligned, they agree with a.
    b = sleep.Scoring(np.array(["N1", "N2", "N2", "N3", "R", "W"], dtype=object),
                      start + dt.timedelta(seconds=30))
    c = sleep.Scoring(np.array(["W", "W", "N1", "N2", "N1", "N3"], dtype=object),
                      start - dt.timedelta(seconds=30))
    got = sleep.consensus([a, b, c])
    # The span: a from 0, b from a's 1, c from a's -1 up to a's 4 (c's last epoch).
    assert (got["first_epoch"], got["epochs"]) == (1, 4)
    assert [s["file"] for s in got["scorers"]] == [None] * 3
    # a and b agree everywhere on the span, c differs at a's epoch 3 (N1 for N2).
    assert [s["rank"] for s in got["scorers"]] == [1, 2, 3]
    assert got["scorers"][2]["soft_agreement"] == pytest.approx(0.75)
    assert got["scorers"][0]["accuracy_percent"] == 100.0
    # Starts that are not a whole number of epochs apart cannot be paired.
    d = sleep.Scoring(a.stages, start + dt.timedelta(seconds=10))
    with pytest.raises(sleep.ScoringError, match="do not line up"):
        sleep.consensus([a, d])
    # Without a start in every scoring, epochs pair by index.
    e = sleep.Scoring(b.stages)
    assert sleep.consensus([a, e])["first_epoch"] == 0


def test_a_tie_goes_to_the_highest_ranked_scorer_among_the_tied(tmp_path):
    # Four scorers; at epoch 3 two say N2 and two say N3. Scorer d agrees
    # least elsewhere, so the tie at epoch 3 goes to the label of the best of
    # the others that voted for a tied label.
    a = ["W", "N1", "N2", "N2", "N3", "N3"]
    b = ["W", "N1", "N2", "N3", "N3", "N3"]
    c = ["W", "N1", "N2", "N3", "N3", "N3"]
    d = ["W", "W", "N1", "N2", "N2", "R"]
    paths = []
    for name, stages in zip("abcd", (a, b, c, d)):
        (tmp_path / f"{name}.txt").write_text("\n".join(stages) + "\n")
        paths.append(str(tmp_path / f"{name}.txt"))
    done = run("consensus", *paths, "--out", str(tmp_path / "c.txt"))
    assert done.returncode == 0, done.stderr
    assert "Epochs judged        6 (epochs 1 to 6 of the first scoring)" in done.stdout
    got = sleep.consensus(paths)
    ranks = [s["rank"] for s in got["scorers"]]
    assert ranks[3] == 4
    best_of_tied = min((ranks[k], k) for k in range(3))[1]
    assert lines(tmp_path / "c.txt")[3] == [a, b, c][best_of_tied][3]


@pytest.mark.parametrize("args, status, message", [
    (["consensus", "x.txt"], 2, "consensus takes at least two scorings"),
    (["consensus", "x.txt", "y.txt"], 1, "cannot be opened"),
    (["consensus", "a.txt", "empty.txt"], 1, "empty.txt has no scored epoch"),
    (["consensus", "a.txt", "a.txt", "--lights-off", "300"], 1, "no epoch in common"),
    (["consensus", "a.txt", "a.txt", "--out", "x.pdf"], 1, "must end in .edf, .csv or .txt"),
    (["report", "a.txt", "--jobs", "0"], 2, "--jobs must be a number"),
])
def test_the_command_refuses_bad_panels(tmp_path, args, status, message):
    (tmp_path / "a.txt").write_text("W\nN1\nN2\nN2\n")
    (tmp_path / "empty.txt").write_text("?\n?\n?\n?\n")
    done = run(*[str(tmp_path / a) if a.endswith((".txt", ".pdf")) else a for a in args])
    assert done.returncode == status, done.stderr
    assert message in done.stderr


def cohort(tmp_path):
    """The Sleep-EDF nights, the DOD-H nights' first scorers, a recording's
    scoring beside it, and a file that is no scoring."""
    paths = [str(p) for p in sorted(DATA.glob("SC4*E0.txt"))]
    paths += [str(DOD / "dodh" / n / "scorer_1.txt") for n in sorted(published())]
    (tmp_path / "broken.txt").write_text("W\nN7\n")
    paths.insert(3, str(tmp_path / "broken.txt"))
    return paths


def expected_rows(paths):
    rows = []
    for p in paths:
        try:
            rows.append({"file": p, **sleep.read_scoring(p).metrics()})
        except sleep.ScoringError as error:
            rows.append({"file": p, "error": str(error)})
    return rows


def test_the_report_of_many_nights_has_a_row_each_and_keeps_the_failed(tmp_path):
    paths = cohort(tmp_path)
    expected = expected_rows(paths)
    for jobs in ("1", "2"):
        out = tmp_path / f"cohort-{jobs}.csv"
        done = run("report", *paths, "--csv", str(out), "--jobs", jobs)
        assert done.returncode == 1, done.stderr  # one night failed
        assert "broken.txt: line 2: unknown stage" in done.stderr
        assert done.stdout == f"{len(paths)} nights, 1 failed\n"
        with open(out, newline="") as f:
            rows = list(csv.DictReader(f))
        assert list(rows[0])[0] == "file" and list(rows[0])[-1] == "error"
        assert [r["file"] for r in rows] == paths
        for row, want in zip(rows, expected):
            if "error" in want:
                assert row["error"] == want["error"] and row["TST_min"] == ""
                continue
            assert row["error"] == ""
            for key, value in want.items():
                if key == "file":
                    continue
                if value is None:
                    assert row[key] == "", key
                else:
                    assert float(row[key]) == pytest.approx(value, abs=1e-9), key
    done = run("report", *paths[:3], "--json", "-")
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == expected[:3]


def test_summarize_in_worker_processes_and_on_a_dask_cluster(tmp_path):
    paths = cohort(tmp_path)
    expected = expected_rows(paths)
    assert sleep.summarize(paths, jobs=2) == expected
    assert sleep.summarize(paths, jobs=1) == expected
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame(sleep.summarize(paths))
    assert list(frame["file"]) == paths and frame["error"].notna().sum() == 1
    assert frame.loc[0, "TST_min"] == expected[0]["TST_min"]

    distributed = pytest.importorskip("distributed")
    # The workers import the package from the checkout.
    os.environ["PYTHONPATH"] = os.pathsep.join(
        filter(None, [str(ROOT / "python"), os.environ.get("PYTHONPATH")]))
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, host="127.0.0.1") as cluster, \
            distributed.Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        assert sleep.summarize(paths, client=client) == expected
    assert not math.isnan(expected[0]["TST_min"])
