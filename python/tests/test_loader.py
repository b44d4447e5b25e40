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
