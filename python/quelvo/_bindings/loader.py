"""Where the project's C libraries are found and how they are loaded."""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import threading
from pathlib import Path
from typing import Callable, List, Optional

LIBRARY_NAME = "libQuelvoSerialSDK.so.2"
# The package's own folder (python/quelvo in a checkout).
_PACKAGE = Path(__file__).resolve().parents[1]


def _installed_prefix(here: Path) -> Optional[Path]:
    """The prefix of an installed package (<prefix>/lib*/python3*/{dist,site}-packages/quelvo),
    or None for a package in a checkout."""
    packages, python, lib = here.parent, here.parents[1], here.parents[2]
    if (packages.name in ("dist-packages", "site-packages") and python.name.startswith("python3")
            and lib.name in ("lib", "lib64")):
        return here.parents[3]
    return None


def _own_places(file: str, folder: str, here: Optional[Path] = None) -> List[str]:
    """Where a library of ours lies beside this package: the installed
    package's own prefix, or the checkout's build tree (<build>/<folder>)."""
    found: List[str] = []
    here = here if here is not None else _PACKAGE
    prefix = _installed_prefix(here)
    if prefix is not None:
        for lib in ("lib", "lib64", "lib/x86_64-linux-gnu", "lib/aarch64-linux-gnu"):
            candidate = prefix / lib / file
            if candidate.exists():
                found.append(str(candidate))
    else:
        # In a checkout: python/quelvo beside the build tree that the tools leave.
        checkout_build = here.parents[1] / "build" / folder / file
        if checkout_build.exists():
            found.append(str(checkout_build))
    return found


def _candidates(here: Optional[Path] = None) -> List[str]:
    """Where the library is looked for, in order: QUELVO_SDK_LIBRARY; the
    installed package's own prefix; the checkout's build tree; the system's
    search. No other folder is looked in: a library planted in a parent
    folder must not be loaded."""
    found: List[str] = []
    explicit = os.environ.get("QUELVO_SDK_LIBRARY")
    if explicit:
        found.append(explicit)
    found += _own_places(LIBRARY_NAME, "sdk", here)
    system = ctypes.util.find_library("QuelvoSerialSDK")
    found.append(system if system else LIBRARY_NAME)
    return found


def load_first(candidates: List[str], declare: Callable[[ctypes.CDLL], None],
               name: str, variable: str) -> ctypes.CDLL:
    """The first candidate that loads, with its prototypes declared, or ImportError
    naming what was tried."""
    errors = []
    for path in candidates:
        try:
            library = ctypes.CDLL(path)
        except OSError as error:
            errors.append(f"{path}: {error}")
            continue
        declare(library)
        return library
    raise ImportError(f"{name} was not found. pip installs only the Python layer: install "
                      "the C libraries (Debian's quelvo packages, or `cmake --install build` "
                      f"and ldconfig), or set {variable} to the library's path. "
                      "Tried: " + "; ".join(errors))



class Companion:
    """A C library of ours (recording, streaming, sleep), loaded on first
    use: from the path in its environment variable, else beside the SDK
    library that was loaded (as a build or an install has it), else beside
    this package as the SDK is looked for, else through the system's search.
    The sleep library needs no SDK."""

    def __init__(self, name: str, folder: str, variable: str,
                 declare: Callable[[ctypes.CDLL], None],
                 sdk: Callable[[], ctypes.CDLL]) -> None:
        """`sdk` loads the SDK library (ImportError when there is none), whose
        place tells where its companions lie."""
        self._name, self._folder, self._variable, self._declare = name, folder, variable, declare
        self._sdk = sdk
        self._loaded: Optional[ctypes.CDLL] = None
        self._failure: Optional[ImportError] = None
        self._loading = threading.Lock()

    def _candidates(self, sdk_path: Optional[str]) -> List[str]:
        found: List[str] = []
        explicit = os.environ.get(self._variable)
        if explicit:
            found.append(explicit)
        file = f"lib{self._name}.so.2"
        if sdk_path and os.path.sep in sdk_path:
            directory = Path(sdk_path).resolve().parent
            found += [str(directory / file), str(directory.parent / self._folder / file)]
        found += _own_places(file, self._folder)
        system = ctypes.util.find_library(self._name)
        found.append(system if system else file)
        return found

    def library(self) -> ctypes.CDLL:
        """The library with its prototypes, looked for on the first call only;
        ImportError naming what was tried."""
        with self._loading:
            if self._loaded is None and self._failure is None:
                try:
                    sdk_path: Optional[str] = self._sdk()._name
                except ImportError:  # a library of ours that needs no SDK is still found
                    sdk_path = None
                try:
                    self._loaded = load_first(self._candidates(sdk_path), self._declare,
                                              "lib" + self._name, self._variable)
                except ImportError as error:
                    self._failure = error
            if self._loaded is None:
                raise ImportError(*self._failure.args)
            return self._loaded
