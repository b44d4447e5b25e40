"""The package's ctypes mirrors against the C headers they mirror: every
structure's size and field offsets, and every constant that a header defines,
as a C compiler sees them (a small probe built here and run)."""
from __future__ import annotations

import ctypes
import re
import shutil
import subprocess
from pathlib import Path

import pytest

import quelvo
from quelvo import states
from quelvo._bindings import recording as _recording
from quelvo._bindings import sdk as _sdk
from quelvo._bindings import sleep as _sleep
from quelvo._bindings import streaming as _streaming

ROOT = Path(__file__).resolve().parents[2]
HEADERS = ["sdk/include/QuelvoSerialSDK.h", "recording/include/QuelvoRecording.h",
           "streaming/include/QuelvoStreaming.h", "sleep/include/QuelvoSleep.h"]
MODULES = [_sdk, _recording, _streaming, _sleep]
# Named by the package for its own use; no header defines them.
OWN = {"WM_USER", "SAMPLES_PER_FRAME", "QSLP_ERROR_SIZE"}


def structures():
    for module in MODULES:
        for name, value in vars(module).items():
            if (isinstance(value, type) and issubclass(value, ctypes.Structure)
                    and value.__module__ == module.__name__ and name.isupper()):
                yield name, value


def constants():
    """Each constant by the name the header gives it (the sleep module's
    without their QSLP_ prefix)."""
    for module in MODULES:
        for name, value in vars(module).items():
            if name.isupper() and isinstance(value, int) and not name.startswith("_"):
                yield ("QSLP_" + name if module is _sleep else name), value
    for prefix, enumeration in (("MEASURING_STATE_", states.MeasuringState),
                                ("DEVICE_KIND_", states.DeviceKind)):
        for member in enumeration:
            yield prefix + member.name, int(member)


@pytest.fixture(scope="module")
def probe(tmp_path_factory):
    compiler = shutil.which("cc")
    if compiler is None:
        pytest.skip("no C compiler")
    lines = ["#include <stddef.h>", "#include <stdio.h>"]
    lines += [f"#include \"{Path(header).name}\"" for header in HEADERS]
    lines += ["int main(void) {"]
    for name, structure in structures():
        lines.append(f'  printf("{name} %zu\\n", sizeof({name}));')
        for field, *_ in structure._fields_:
            lines.append(f'  printf("{name}.{field} %zu\\n", offsetof({name}, {field}));')
    for name, _ in constants():
        lines += [f"#ifdef {name}", f'  printf("{name} %ld\\n", (long)({name}));', "#endif"]
    lines += ["  return 0;", "}"]
    folder = tmp_path_factory.mktemp("probe")
    (folder / "probe.c").write_text("\n".join(lines) + "\n")
    includes = [f"-I{ROOT / Path(h).parent}" for h in HEADERS]
    subprocess.run([compiler, "-std=c11", *includes, "-o", str(folder / "probe"),
                    str(folder / "probe.c")], check=True)
    out = subprocess.run([str(folder / "probe")], check=True, capture_output=True, text=True)
    return dict(line.rsplit(" ", 1) for line in out.stdout.splitlines())


def test_every_structure_has_the_c_layout(probe):
    checked = 0
    for name, structure in structures():
        assert int(probe[name]) == ctypes.sizeof(structure), name
        for field, *_ in structure._fields_:
            assert int(probe[f"{name}.{field}"]) == getattr(structure, field).offset, \
                f"{name}.{field}"
        checked += 1
    assert checked >= 8


def test_every_constant_has_the_headers_value(probe):
    for name, value in constants():
        if name in OWN:
            continue
        assert name in probe, f"{name}: no header defines it"
        assert int(probe[name]) == value, name
    assert int(probe["QVW_MSG_WAVE_DATA"]) == 0x400 + 22


def test_states_are_enums_that_keep_unknown_numbers():
    assert states.measuring_state(5) is states.MeasuringState.NO_DATA
    assert states.measuring_state(5) == 5
    assert states.device_kind(1) is states.DeviceKind.KRV30
    unknown = states.measuring_state(9)
    assert unknown == 9 and type(unknown) is int


def test_the_package_carries_the_projects_one_version():
    project = re.search(r"project\(Quelvo VERSION ([0-9.]+)",
                        (ROOT / "CMakeLists.txt").read_text())
    assert project is not None
    assert quelvo.__version__ == project.group(1)
