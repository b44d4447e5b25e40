"""Where the package looks for libQuelvoSerialSDK: only the environment
variable, the installed package's own prefix, the checkout's build tree and
the system's search, in that order; never a folder above the package."""
from __future__ import annotations

from pathlib import Path

import pytest

from quelvo._bindings import loader

NAME = loader.LIBRARY_NAME


def planted(path: Path) -> Path:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(b"")
    return path


def test_a_library_in_a_parent_folder_is_never_a_candidate(tmp_path, monkeypatch):
    monkeypatch.delenv("QUELVO_SDK_LIBRARY", raising=False)
    trap = planted(tmp_path / "lib" / NAME)
    planted(tmp_path / "work" / "lib64" / NAME)
    here = tmp_path / "work" / "checkout" / "python" / "quelvo"
    here.mkdir(parents=True)
    found = loader._candidates(here)
    assert str(trap) not in found
    assert all(not c.startswith(str(tmp_path)) for c in found), found


def test_the_checkouts_build_tree_comes_before_the_systems_search(tmp_path, monkeypatch):
    monkeypatch.delenv("QUELVO_SDK_LIBRARY", raising=False)
    built = planted(tmp_path / "checkout" / "build" / "sdk" / NAME)
    here = tmp_path / "checkout" / "python" / "quelvo"
    here.mkdir(parents=True)
    found = loader._candidates(here)
    assert found[0] == str(built) and len(found) == 2


def test_an_installed_package_looks_in_its_own_prefix(tmp_path, monkeypatch):
    monkeypatch.setenv("QUELVO_SDK_LIBRARY", "/explicit/" + NAME)
    for packages, lib in (("lib/python3.11/dist-packages", "lib"),
                          ("lib/python3/dist-packages", "lib/x86_64-linux-gnu"),
                          ("lib64/python3.11/site-packages", "lib64")):
        prefix = tmp_path / packages.replace("/", "_")
        installed = planted(prefix / lib / NAME)
        planted(prefix / "build" / "sdk" / NAME)  # not a checkout: not looked at
        here = prefix / packages / "quelvo"
        here.mkdir(parents=True)
        found = loader._candidates(here)
        assert found[:2] == ["/explicit/" + NAME, str(installed)], found
        assert len(found) == 3, found


def test_a_library_found_nowhere_is_named_with_the_ways_to_provide_it(tmp_path):
    missing = str(tmp_path / NAME)
    with pytest.raises(ImportError) as raised:
        loader.load_first([missing], lambda library: None, "libQuelvoSerialSDK",
                        "QUELVO_SDK_LIBRARY")
    message = str(raised.value)
    for part in ("pip installs only the Python layer", "Debian's quelvo packages",
                 "set QUELVO_SDK_LIBRARY", missing):
        assert part in message, message


def test_a_thousand_calls_without_the_sdk_start_no_process(tmp_path):
    """With the sleep library alone (no SDK anywhere), the libraries are
    looked for once: the system's search starts programs, and later calls
    must not search again."""
    import subprocess
    import sys

    from conftest import without_the_sdk
    script = ("import subprocess\n"
              "started = []\n"
              "original = subprocess.Popen.__init__\n"
              "def counting(self, *args, **kwargs):\n"
              "    started.append(args[0] if args else kwargs.get('args'))\n"
              "    original(self, *args, **kwargs)\n"
              "subprocess.Popen.__init__ = counting\n"
              "from quelvo import sleep\n"
              "night = sleep.Scoring(['W', 'N2', 'N2'])\n"
              "night.metrics()\n"
              "first = len(started)\n"
              "for _ in range(1000):\n"
              "    night.metrics()\n"
              "print(first, len(started) - first)\n")
    shown = subprocess.run([sys.executable, "-c", script], env=without_the_sdk(tmp_path),
                           capture_output=True, text=True, check=True, cwd=tmp_path,
                           timeout=120).stdout.split()
    assert int(shown[0]) > 0, "the first call searched the system"
    assert int(shown[1]) == 0, shown
