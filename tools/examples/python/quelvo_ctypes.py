#!/usr/bin/env python3
"""Stops a receiver that may still be measuring and reads its version through
the wave interface of libQuelvoSerialSDK with ctypes.

Usage: quelvo_ctypes.py [path/to/libQuelvoSerialSDK.so]
The receiver's port comes from the port map (QUELVO_COM_DIR or the built-in one).
"""
import ctypes
import queue
import sys
import time

QVW_MSG_STOP_AT_FIRST_DONE = 0x400 + 1
STATUS_CONNECT_PENDING = 1
STATUS_CONNECT_DONE = 2
QV_PORT_NAME_SIZE = 64
PORT_LIST_SIZE = 256

POST_PROC = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_uint, ctypes.c_size_t,
                             ctypes.c_ssize_t)


class QV_WINDOW(ctypes.Structure):
    _fields_ = [("post", POST_PROC), ("context", ctypes.c_void_p)]


def main():
    sdk = ctypes.CDLL(sys.argv[1] if len(sys.argv) > 1 else "libQuelvoSerialSDK.so.2")
    sdk.QVW_GetReceiverVersionInfo.restype = ctypes.c_char_p

    ports = (ctypes.c_char * QV_PORT_NAME_SIZE * PORT_LIST_SIZE)()
    sdk.QVW_GetSerialPortList(ports)
    for entry in ports:
        if not entry.value:
            break
        print("port", entry.value.decode())

    notifications = queue.Queue()
    # Called on an SDK worker thread: queue and return at once.
    post = POST_PROC(lambda context, message, w, l: notifications.put(message))
    window = QV_WINDOW(post, None)
    sdk.QVW_Initialize(ctypes.byref(window))
    if sdk.QVW_StopRequestAtFirst() != 1:
        print("cannot open the port")
        return 1
    deadline = time.monotonic() + 10
    while True:
        try:
            message = notifications.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            print("the receiver did not answer")
            sdk.QVW_Stop()
            return 1
        if message == QVW_MSG_STOP_AT_FIRST_DONE:
            print("notification", message)
            break
    if sdk.QVW_ReceiverVersionInfoRequest() == 1:
        deadline = time.monotonic() + 10
        while sdk.QVW_GetStatusConnect() == STATUS_CONNECT_PENDING and time.monotonic() < deadline:
            time.sleep(0.01)
        if sdk.QVW_GetStatusConnect() == STATUS_CONNECT_DONE:
            print("version", sdk.QVW_GetReceiverVersionInfo().decode())
    sdk.QVW_Stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
