#!/usr/bin/env python3
"""Runs an SDK example against a receiver played on a pseudo-terminal.

  run_example.py c BUILD_DIR EXAMPLE_SOURCE   install the SDK from BUILD_DIR into a
                                              temporary prefix, build the C example
                                              against it (CMake package and
                                              pkg-config) and run it
  run_example.py python LIBRARY SCRIPT        run the ctypes example on LIBRARY
"""
import glob
import os
import select
import subprocess
import sys
import tempfile
import threading
import tty


def checksum(data):
    value = 0
    for b in data:
        value ^= b
    return value


def answer(letter, payload):
    body = bytes([ord(letter), 0x06]) + payload
    return bytes([0x02]) + body + bytes([checksum(body), 0x03])


ANSWERS = {
    ord("e"): answer("E", b"\x00"),
    ord("v"): answer("V", b"0123456789" + b"1.36" + b"X"),
}


def play_receiver(master, stop):
    """Answers the stop and version requests like a receiver would."""
    pending = b""
    while not stop.is_set():
        ready, _, _ = select.select([master], [], [], 0.1)
        if not ready:
            continue
        try:
            pending += os.read(master, 256)
        except OSError:
            continue
        while len(pending) >= 4:
            start = pending.find(b"\x02")
            if start < 0:
                pending = b""
                break
            if len(pending) - start < 4:
                pending = pending[start:]
                break
            letter = pending[start + 1]
            pending = pending[start + 4:]
            if letter in ANSWERS:
                os.write(master, ANSWERS[letter])


def run(command, env):
    master, slave = os.openpty()
    tty.setraw(master)
    com_dir = tempfile.mkdtemp(prefix="quelvo-com-")
    os.symlink(os.ttyname(slave), os.path.join(com_dir, "COM3"))
    env = dict(env, QUELVO_COM_DIR=com_dir)
    stop = threading.Event()
    player = threading.Thread(target=play_receiver, args=(master, stop))
    player.start()
    try:
        result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=60)
    finally:
        stop.set()
        player.join()
        os.unlink(os.path.join(com_dir, "COM3"))
        os.rmdir(com_dir)
    print(result.stdout, result.stderr)
    expected = ["port COM3", "notification 1025", "version 1.36"]
    missing = [line for line in expected if line not in result.stdout]
    if result.returncode != 0 or missing:
        sys.exit(f"example failed (exit {result.returncode}), missing: {missing}")


def build_c_example(build_dir, source):
    work = tempfile.mkdtemp(prefix="quelvo-consumer-")
    prefix = os.path.join(work, "prefix")
    # The libraries with their development files, and the Python package.
    for component in ("sdk", "sdkdev", "recording", "recordingdev", "python"):
        subprocess.run(["cmake", "--install", build_dir, "--prefix", prefix,
                        "--component", component], check=True, capture_output=True)
    subprocess.run(["cmake", "-S", source, "-B", os.path.join(work, "build"), "-G", "Ninja",
                    f"-DCMAKE_PREFIX_PATH={prefix}"], check=True)
    subprocess.run(["cmake", "--build", os.path.join(work, "build")], check=True)
    # pkg-config knows the installed library too: with plain paths of the
    # configured prefix, and of the tree where it lies when told to move it.
    pc_path = dict(os.environ, PKG_CONFIG_PATH=os.path.join(prefix, "lib", "pkgconfig"))
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "QuelvoSerialSDK"], env=pc_path,
                           check=True, capture_output=True, text=True).stdout
    if "-lQuelvoSerialSDK" not in flags or ".." in flags:
        sys.exit(f"pkg-config gave {flags!r}")
    moved = subprocess.run(["pkg-config", "--define-prefix", "--cflags", "QuelvoSerialSDK"],
                           env=pc_path, check=True, capture_output=True, text=True).stdout
    if moved.split() != [f"-I{prefix}/include"]:
        sys.exit(f"pkg-config --define-prefix gave {moved!r}")
    # The Python package goes where Debian's python3 looks for this prefix
    # when it is /usr/local (the same rule for any prefix but /usr).
    clean = {k: v for k, v in os.environ.items()
             if k not in ("QUELVO_SDK_LIBRARY", "QUELVO_RECORDING_LIBRARY", "PYTHONPATH")}
    packages = glob.glob(os.path.join(prefix, "lib", "python3*", "dist-packages", "quelvo"))
    if len(packages) != 1:
        sys.exit(f"the Python package was installed as {packages!r}")
    site = os.path.dirname(packages[0])
    searched = subprocess.run(["/usr/bin/python3", "-c", "import sys; print('\\n'.join(sys.path))"],
                              env=clean, cwd=work, check=True, capture_output=True,
                              text=True).stdout.split("\n")
    under_usr_local = os.path.join("/usr/local", os.path.relpath(site, prefix))
    if under_usr_local not in searched:
        sys.exit(f"{under_usr_local} is not on python3's path {searched!r}")
    # Installed beside the libraries, it finds them by itself.
    show = ("import quelvo._bindings.sdk as s, quelvo._bindings.recording as r; "
            "print(s.library()._name); print(r.library()._name)")
    loaded = subprocess.run(["/usr/bin/python3", "-c", show],
                            env=dict(clean, PYTHONPATH=site), cwd=work, check=True,
                            capture_output=True, text=True).stdout.split()
    if len(loaded) != 2 or not all(path.startswith(prefix) for path in loaded):
        sys.exit(f"the installed package loaded {loaded!r}, not the installed libraries")
    lib = os.path.join(prefix, "lib")
    return [os.path.join(work, "build", "quelvo_consumer")], dict(os.environ, LD_LIBRARY_PATH=lib)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("c", "python"):
        sys.exit(__doc__)
    if sys.argv[1] == "c":
        command, env = build_c_example(sys.argv[2], sys.argv[3])
    else:
        command, env = [sys.executable, sys.argv[3], sys.argv[2]], dict(os.environ)
    run(command, env)


if __name__ == "__main__":
    main()
