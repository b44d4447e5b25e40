"""Opening a recording and an LSL outlet for a receiver's frames: the
header's texts and the stream's name checked, then the libraries' handles."""
from __future__ import annotations

import ctypes
import datetime as _dt
import os
from typing import TYPE_CHECKING, Optional, Tuple, Union

from . import __version__
from ._bindings import recording as _recording
from ._bindings import streaming as _streaming
from .errors import RecordingError, StreamingError

if TYPE_CHECKING:
    from .receiver import Receiver


def _header_text(name: str, value: Optional[str]) -> Optional[bytes]:
    if value is None or value == "":
        return None
    if not isinstance(value, str):
        raise TypeError(f"{name} is a str, not {value!r}")
    try:
        return value.encode("ascii")
    except UnicodeEncodeError:
        raise ValueError(f"{name} must be printable ASCII, as the EDF header allows nothing "
                         f"else: {value!r}") from None


def open_recording(receiver: "Receiver", path: Union[str, "os.PathLike[str]"], *,
                   bdf: bool = False, patient: Optional[str] = None,
                   patient_code: Optional[str] = None, sex: Optional[str] = None,
                   birthdate: Union[_dt.date, str, None] = None, technician: Optional[str] = None,
                   remark: Optional[str] = None, eeg_site: Optional[str] = None,
                   emg_site: Optional[str] = None,
                   overwrite: bool = False) -> Tuple[str, ctypes.CDLL, int]:
    """Checks the header's texts and opens the file for `receiver`'s frames; the
    recording's handle."""
    target = os.fspath(path)
    if isinstance(birthdate, _dt.date):
        birthdate = birthdate.isoformat()
    texts = [_header_text(name, value) for name, value in (
        ("patient", patient), ("remark", remark), ("patient_code", patient_code),
        ("sex", sex.upper() if isinstance(sex, str) else sex), ("birthdate", birthdate),
        ("technician", technician), ("eeg_site", eeg_site), ("emg_site", emg_site))]
    library = _recording.library()
    options = _recording.QREC_OPTIONS(
        _recording.QREC_FORMAT_BDF if bdf else _recording.QREC_FORMAT_EDF, int(overwrite),
        texts[0], texts[1], _header_text("version", receiver.version),
        _header_text("serial number", receiver.serial_number), *texts[2:])
    error = ctypes.create_string_buffer(_recording.QREC_ERROR_SIZE)
    if library.QREC_CheckOptions(ctypes.byref(options), error, len(error)) != 1:
        raise ValueError(error.value.decode("utf-8", "replace"))
    if not overwrite and os.path.lexists(target):
        raise FileExistsError(f"{target} exists; pass overwrite=True to replace it")
    receiver._require_open()
    handle = library.QREC_Open(os.fsencode(target), ctypes.byref(options), error, len(error))
    if not handle:
        raise RecordingError(error.value.decode("utf-8", "replace"))
    return target, library, handle


def open_outlet(receiver: "Receiver", name: str) -> Tuple[ctypes.CDLL, int]:
    """Checks the stream's name and opens the two LSL streams for `receiver`'s
    frames; the outlet's handle."""
    if not isinstance(name, str):
        raise TypeError(f"the stream name is a text, not {name!r}")
    if "\0" in name:
        raise ValueError("the stream name holds a control character")
    library = _streaming.library()
    error = ctypes.create_string_buffer(_streaming.QLSL_ERROR_SIZE)
    if library.QLSL_CheckName(name.encode("utf-8", "surrogatepass"), error, len(error)) != 1:
        raise ValueError(error.value.decode("utf-8", "replace"))
    receiver._require_open()
    options = _streaming.QLSL_OPTIONS(
        name.encode("utf-8"), receiver.version.encode("utf-8"),
        receiver.serial_number.encode("utf-8"), b"quelvo (Python)", __version__.encode("ascii"))
    handle = library.QLSL_Open(ctypes.byref(options), error, len(error))
    if not handle:
        raise StreamingError(error.value.decode("utf-8", "replace"))
    return library, handle
