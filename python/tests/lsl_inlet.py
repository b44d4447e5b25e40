"""liblsl's own inlet over ctypes: an independent reader of our streams.

The functions are declared from LSL's public C interface; the library is the
one the tests stream through (QUELVO_LSL_LIBRARY).
"""
from __future__ import annotations

import ctypes
import os
from typing import List, Optional, Tuple

_handle = ctypes.c_void_p
lsl = ctypes.CDLL(os.environ["QUELVO_LSL_LIBRARY"])
lsl.lsl_resolve_byprop.restype = ctypes.c_int32
lsl.lsl_resolve_byprop.argtypes = [ctypes.POINTER(_handle), ctypes.c_uint32, ctypes.c_char_p,
                                   ctypes.c_char_p, ctypes.c_int32, ctypes.c_double]
lsl.lsl_create_inlet.restype = _handle
lsl.lsl_create_inlet.argtypes = [_handle, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32]
lsl.lsl_destroy_inlet.argtypes = [_handle]
lsl.lsl_destroy_streaminfo.argtypes = [_handle]
lsl.lsl_open_stream.argtypes = [_handle, ctypes.c_double, ctypes.POINTER(ctypes.c_int32)]
lsl.lsl_pull_chunk_f.restype = ctypes.c_ulong
lsl.lsl_pull_chunk_f.argtypes = [_handle, ctypes.POINTER(ctypes.c_float),
                                 ctypes.POINTER(ctypes.c_double), ctypes.c_ulong, ctypes.c_ulong,
                                 ctypes.c_double, ctypes.POINTER(ctypes.c_int32)]
lsl.lsl_pull_sample_str.restype = ctypes.c_double
lsl.lsl_pull_sample_str.argtypes = [_handle, ctypes.POINTER(ctypes.c_void_p), ctypes.c_int32,
                                    ctypes.c_double, ctypes.POINTER(ctypes.c_int32)]
lsl.lsl_destroy_string.argtypes = [ctypes.c_void_p]
lsl.lsl_local_clock.restype = ctypes.c_double


class Inlet:
    """An inlet on the stream named `name`, connected at once."""

    def __init__(self, name: str, timeout: float = 15.0) -> None:
        found = (_handle * 4)()
        n = lsl.lsl_resolve_byprop(found, 4, b"name", name.encode("utf-8"), 1, timeout)
        if n < 1:
            raise RuntimeError(f"no stream named {name!r}")
        self._inlet = lsl.lsl_create_inlet(found[0], 360, 0, 1)
        for i in range(n):
            lsl.lsl_destroy_streaminfo(found[i])
        error = ctypes.c_int32()
        lsl.lsl_open_stream(self._inlet, timeout, ctypes.byref(error))

    def close(self) -> None:
        lsl.lsl_destroy_inlet(self._inlet)

    def samples(self, timeout: float) -> Tuple[List[Tuple[float, float]], List[float]]:
        """The samples (EEG, EMG) that came, waiting up to `timeout` for the first."""
        data = (ctypes.c_float * 2048)()
        stamps = (ctypes.c_double * 1024)()
        error = ctypes.c_int32()
        n = lsl.lsl_pull_chunk_f(self._inlet, data, stamps, 2048, 1024, timeout,
                                 ctypes.byref(error))
        return ([(data[2 * i], data[2 * i + 1]) for i in range(n // 2)],
                [stamps[i] for i in range(n // 2)])

    def marker(self, timeout: float) -> Optional[Tuple[float, str]]:
        """The next marker and its timestamp, or None."""
        value = ctypes.c_void_p()
        error = ctypes.c_int32()
        stamp = lsl.lsl_pull_sample_str(self._inlet, ctypes.byref(value), 1, timeout,
                                        ctypes.byref(error))
        # liblsl hands out a string also when nothing came.
        text = ctypes.string_at(value).decode("utf-8") if value else None
        if value:
            lsl.lsl_destroy_string(value)
        return (stamp, text) if stamp != 0 and text is not None else None


def local_clock() -> float:
    return lsl.lsl_local_clock()
