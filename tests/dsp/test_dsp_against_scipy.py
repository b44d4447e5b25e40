"""The display filters and the Welch estimate held against SciPy."""
import os
import subprocess

import numpy as np
import pytest
from scipy import signal

PROBE = os.environ.get("QUELVO_DSP_PROBE", "dsp_probe")
FS = 128.0
NOTCH_DEPTH_DB = 45.0  # the notch's design target at mains +- 0.5 Hz


def probe(*args, stdin=""):
    out = subprocess.run([PROBE, *map(str, args)], input=stdin, capture_output=True,
                         text=True, check=True, timeout=60)
    return out.stdout


def designed(*args):
    rows = [list(map(float, line.split())) for line in probe("design", *args).splitlines()]
    return np.array([[b0, b1, b2, 1.0, a1, a2] for b0, b1, b2, a1, a2 in rows])


def run_filter(x, hp=0, lp=0, notch=0, gaps=()):
    """Our chain on `x`, in frames; `gaps` are (before_index, samples) pairs."""
    tokens, at = [], 0
    for before, count in sorted(gaps) + [(len(x), 0)]:
        tokens += ["%.17g" % v for v in x[at:before]]
        if count:
            tokens.append("gap:%d" % count)
        at = before
    return np.array(list(map(float, probe("filter", hp, lp, notch,
                                          stdin=" ".join(tokens)).split())))


def response_db(sos, freqs):
    _, h = signal.sosfreqz(sos, worN=np.asarray(freqs, dtype=float), fs=FS)
    return 20 * np.log10(np.maximum(np.abs(h), 1e-300))


def scipy_notch(f0):
    """SciPy's own band-stop with the edges that give the notch's depth at f0 +- 0.5 Hz."""
    warp = lambda f: np.tan(np.pi * f / FS)
    g = 10 ** (-NOTCH_DEPTH_DB / 20)
    x = (g * g / (1 - g * g)) ** (1 / 4)
    w0 = warp(f0)
    b = max(abs(warp(f) ** 2 - w0 ** 2) / (warp(f) * x) for f in (f0 - 0.5, f0 + 0.5))
    w1 = -b / 2 + np.sqrt(b * b / 4 + w0 * w0)
    edges = [FS / np.pi * np.arctan(w) for w in (w1, w1 + b)]
    return signal.butter(2, edges, "bandstop", fs=FS, output="sos")


def scipy_chain(hp=0, lp=0, notch=0):
    parts = []
    if hp:
        parts.append(signal.butter(4, hp, "highpass", fs=FS, output="sos"))
    if notch:
        parts.append(scipy_notch(notch))
    if lp:
        parts.append(signal.butter(4, lp, "lowpass", fs=FS, output="sos"))
    return np.vstack(parts)


def scipy_filter(x, sos):
    """sosfilt started in the steady state of the first sample."""
    y, _ = signal.sosfilt(sos, x, zi=signal.sosfilt_zi(sos) * x[0])
    return y


def bench_signal(seconds, seed=1):
    """Electrode offset, mains hum, alpha and noise, in uV."""
    t = np.arange(int(seconds * FS)) / FS
    rng = np.random.default_rng(seed)
    return (150 + 80 * np.sin(2 * np.pi * 50 * t) + 20 * np.sin(2 * np.pi * 10 * t)
            + 3 * rng.standard_normal(t.size))


@pytest.mark.parametrize("kind,order,hz", [
    ("hp", 2, 0.5), ("hp", 4, 0.5), ("hp", 4, 1), ("hp", 4, 10), ("hp", 2, 20),
    ("lp", 2, 30), ("lp", 4, 30), ("lp", 4, 40), ("lp", 4, 60),
])
def test_butterworth_matches_scipy(kind, order, hz):
    ours = designed(kind, order, hz)
    theirs = signal.butter(order, hz, {"hp": "highpass", "lp": "lowpass"}[kind], fs=FS,
                           output="sos")
    freqs = np.linspace(0.01, 63.9, 4000)
    _, h_ours = signal.sosfreqz(ours, worN=freqs, fs=FS)
    _, h_theirs = signal.sosfreqz(theirs, worN=freqs, fs=FS)
    np.testing.assert_allclose(h_ours, h_theirs, rtol=1e-9, atol=1e-12)
    assert response_db(ours, [hz])[0] == pytest.approx(-3.0103, abs=1e-3)


@pytest.mark.parametrize("order,low,high,rate", [
    (4, 11, 16, 128), (4, 11, 16, 100), (4, 11, 16, 256), (2, 0.3, 1.5, 128),
    (2, 0.3, 1.5, 200), (4, 0.5, 30, 128), (6, 8, 12, 100)])
def test_band_pass_matches_scipy(order, low, high, rate):
    ours = np.array([[b0, b1, b2, 1.0, a1, a2] for b0, b1, b2, a1, a2 in
                     (map(float, line.split())
                      for line in probe("design", "bp", order, low, high, rate).splitlines())])
    theirs = signal.butter(order, [low, high], "bandpass", fs=rate, output="sos")
    freqs = np.linspace(0.01, rate / 2 - 0.01, 4000)
    _, h_ours = signal.sosfreqz(ours, worN=freqs, fs=rate)
    _, h_theirs = signal.sosfreqz(theirs, worN=freqs, fs=rate)
    np.testing.assert_allclose(np.abs(h_ours), np.abs(h_theirs), rtol=1e-7, atol=1e-12)
    _, edges = signal.sosfreqz(ours, worN=[low, high], fs=rate)
    np.testing.assert_allclose(20 * np.log10(np.abs(edges)), -3.0103, atol=1e-3)


@pytest.mark.parametrize("f0", [50, 60])
def test_notch_depth_centre_and_passband(f0):
    sos = designed("notch", f0)
    centre, below, above = response_db(sos, [f0, f0 - 0.5, f0 + 0.5])
    assert centre < -100
    assert below <= -NOTCH_DEPTH_DB + 1e-6 and above <= -NOTCH_DEPTH_DB + 1e-6
    around = np.linspace(f0 - 3, min(f0 + 3, 63.99), 60001)
    assert around[np.argmin(response_db(sos, around))] == pytest.approx(f0, abs=1e-3)
    passband = response_db(sos, np.linspace(2, 30, 2801))
    assert passband.min() > -0.2 and passband.max() < 1e-9
    # The same band-stop as SciPy designs it.
    freqs = np.linspace(0.01, 63.9, 4000)
    _, h_ours = signal.sosfreqz(sos, worN=freqs, fs=FS)
    _, h_theirs = signal.sosfreqz(scipy_notch(f0), worN=freqs, fs=FS)
    np.testing.assert_allclose(h_ours, h_theirs, rtol=1e-9, atol=1e-12)


CHAINS = [dict(hp=1, lp=40, notch=50), dict(hp=0.5), dict(hp=1, lp=30, notch=60),
          dict(hp=10, lp=60, notch=50), dict(hp=20), dict(lp=40), dict(notch=60)]


def signals():
    t = np.arange(int(12 * FS)) / FS
    rng = np.random.default_rng(7)
    steps = np.where((t % 3) < 1.5, -200.0, 300.0)
    chirp = 100 * signal.chirp(t, 0.2, t[-1], 63)
    return {"bench": bench_signal(12), "noise": 50 * rng.standard_normal(t.size),
            "steps": steps, "chirp": chirp}


@pytest.mark.parametrize("chain", CHAINS, ids=str)
@pytest.mark.parametrize("name", ["bench", "noise", "steps", "chirp"])
def test_filter_output_matches_sosfilt(chain, name):
    x = signals()[name]
    ours = run_filter(x, **chain)
    theirs = scipy_filter(x, scipy_chain(**chain))
    assert np.max(np.abs(ours - theirs)) < 1e-6


@pytest.mark.parametrize("hp", [0.5, 1, 10, 20])
def test_high_pass_starts_without_transient(hp):
    out = run_filter(np.full(int(4 * FS), 100.0), hp=hp, lp=40, notch=50)
    assert np.max(np.abs(out)) < 1


def test_offset_hum_and_alpha_leave_only_alpha():
    x = bench_signal(6)
    out = run_filter(x, hp=1, lp=40, notch=50)
    t = np.arange(x.size) / FS
    alpha = 20 * np.sin(2 * np.pi * 10 * t)
    settled = slice(int(2 * FS), None)
    assert np.max(np.abs(out[settled])) < 40
    assert abs(np.mean(out[settled])) < 1
    # Alpha passes at its amplitude, delayed by the chain.
    assert np.std(out[settled]) == pytest.approx(np.std(alpha[settled]), rel=0.15)


def drifting_signal(seconds, seed):
    """Offset, a slow drift, alpha and noise, in uV, without hum."""
    t = np.arange(int(seconds * FS)) / FS
    rng = np.random.default_rng(seed)
    return (150 + 15 * np.sin(2 * np.pi * 0.3 * t) + 20 * np.sin(2 * np.pi * 10 * t)
            + 3 * rng.standard_normal(t.size))


def gap_errors(x, chain, gap_at, gap=int(FS)):
    """Our output after a gap, as |difference| to the signal never interrupted."""
    kept = np.concatenate([x[:gap_at], x[gap_at + gap:]])
    ours = run_filter(kept, gaps=[(gap_at, gap)], **chain)
    sos = scipy_chain(**chain)
    # SciPy on the same input with the line drawn in gives the same output.
    line = np.linspace(x[gap_at - 1], x[gap_at + gap], gap + 2)[1:-1]
    bridged = scipy_filter(np.concatenate([x[:gap_at], line, x[gap_at + gap:]]), sos)
    assert np.max(np.abs(ours - np.delete(bridged, np.s_[gap_at:gap_at + gap]))) < 1e-6
    zeros = x.copy()
    zeros[gap_at:gap_at + gap] = 0
    whole = scipy_filter(x, sos)
    return (np.abs(ours[gap_at:] - whole[gap_at + gap:]),
            np.abs(scipy_filter(zeros, sos) - whole)[gap_at + gap:])


@pytest.mark.parametrize("chain,settle_median,settle_max", [
    (dict(hp=1, lp=40, notch=50), 1.0, 1.5),
    (dict(hp=0.5, lp=40, notch=50), 2.0, 3.0),
], ids=str)
def test_gap_is_bridged_with_a_straight_line(chain, settle_median, settle_max):
    """A 1 s gap at 16 places in a second: the error left and how soon it is under 1 uV."""
    peaks, settles = [], []
    for seed in (0, 1):
        x = drifting_signal(12, seed)
        for gap_at in range(int(4 * FS), int(5 * FS), 16):
            error, through_zeros = gap_errors(x, chain, gap_at)
            assert error.max() < through_zeros.max() / 4
            above = np.nonzero(error >= 1)[0]
            peaks.append(error.max())
            settles.append((above[-1] + 1) / FS if above.size else 0)
    assert max(peaks) <= 25
    assert np.median(settles) <= settle_median and max(settles) <= settle_max


def test_gap_with_strong_hum_still_beats_zeros():
    x = bench_signal(12, seed=3)
    error, through_zeros = gap_errors(x, dict(hp=1, lp=40, notch=50), int(4 * FS))
    assert error.max() < through_zeros.max() / 2


def welch_ours(x):
    lines = probe("welch", stdin=" ".join("nan" if np.isnan(v) else "%.17g" % v
                                           for v in x)).splitlines()
    segments = int(lines[0].split()[1])
    table = np.array([list(map(float, line.split())) for line in lines[1:]])
    return segments, table[:, 0], table[:, 1]


def welch_scipy(x):
    return signal.welch(x, fs=FS, window="hann", nperseg=256, noverlap=128, scaling="density")


@pytest.mark.parametrize("name", ["bench", "noise", "steps", "chirp"])
@pytest.mark.parametrize("seconds", [2, 5, 10])
def test_welch_matches_scipy(name, seconds):
    x = signals()[name][-int(seconds * FS):]
    segments, f, density = welch_ours(x)
    f_ref, d_ref = welch_scipy(x)
    assert segments == seconds - 1
    np.testing.assert_allclose(f, f_ref, rtol=0, atol=1e-12)
    np.testing.assert_allclose(density, d_ref, rtol=1e-9, atol=1e-9 * d_ref.max())


def test_welch_peaks_at_alpha_and_mains():
    _, f, density = welch_ours(bench_signal(10))
    peaks = f[signal.find_peaks(density, height=density.max() / 100)[0]]
    assert list(peaks) == [10.0, 50.0]


def test_welch_leaves_out_segments_with_missing_samples():
    x = signals()["noise"][-int(10 * FS):].copy()
    x[700:710] = np.nan  # in segments 4 and 5 (starting at 512 and 640)
    segments, _, density = welch_ours(x)
    assert segments == 7
    kept = [s for s in range(9) if s not in (4, 5)]
    expected = np.mean([welch_scipy(x[128 * s:128 * s + 256])[1] for s in kept], axis=0)
    np.testing.assert_allclose(density, expected, rtol=1e-9)
    segments, _, _ = welch_ours(np.full(256, np.nan))
    assert segments == 0


def run_filtfilt(x, hp, lp, notch, start, count, margin):
    out = probe("filtfilt", hp, lp, notch, start, count, margin,
                stdin=" ".join("%.9g" % v for v in x))
    return np.array(list(map(float, out.split())))


@pytest.mark.parametrize("chain", [dict(hp=0.5, lp=35), dict(hp=0.3, notch=50),
                                   dict(hp=10, lp=60, notch=60)])
def test_zero_phase_page_matches_sosfiltfilt(chain):
    x = bench_signal(600).astype(np.float32)
    start, count, margin = int(300 * FS), int(30 * FS), int(60 * FS)
    ours = run_filtfilt(x, chain.get("hp", 0), chain.get("lp", 0), chain.get("notch", 0),
                        start, count, margin)
    # SciPy over the same stretch, each pass started in the steady state of
    # its first sample (no padding).
    stretch = x[start - margin:start + count + margin].astype(float)
    theirs = signal.sosfiltfilt(scipy_chain(**chain), stretch, padlen=0)[margin:margin + count]
    assert ours.size == count
    np.testing.assert_allclose(ours, theirs, atol=1e-3)
    # No delay: the alpha wave keeps its phase (a causal chain would shift it).
    t = (start + np.arange(count)) / FS
    alpha = 20 * np.sin(2 * np.pi * 10 * t)
    if chain.get("lp", 0) != 60:
        assert np.corrcoef(ours, alpha)[0, 1] > 0.95
    # A longer margin changes nothing visible: the page is the page.
    longer = run_filtfilt(x, chain.get("hp", 0), chain.get("lp", 0), chain.get("notch", 0),
                          start, count, 2 * margin)
    assert np.max(np.abs(longer - ours)) < 0.01


@pytest.mark.parametrize("name", ["bench", "noise", "steps", "chirp"])
@pytest.mark.parametrize("pad", [0, 50, 300])
def test_band_filtfilt_matches_sosfiltfilt(name, pad):
    x = signals()[name]
    out = probe("bandfiltfilt", 4, 11, 16, FS, pad, stdin=" ".join("%.17g" % v for v in x))
    ours = np.array(out.split(), dtype=float)
    sos = signal.butter(4, [11, 16], "bandpass", fs=FS, output="sos")
    theirs = signal.sosfiltfilt(sos, x.astype(np.float32).astype(float), padtype="odd",
                                padlen=pad)
    # The samples are floats between the two passes.
    np.testing.assert_allclose(ours, theirs, atol=2e-5 * np.abs(x).max())
