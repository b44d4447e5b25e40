"""The ctypes bindings of the project's C libraries (private): where each is
found and loaded (`loader`), and the calls, structures and constants of the
SDK (`sdk`), the recording (`recording`), the LSL streams (`streaming`) and
the sleep library (`sleep`), as their C headers give them."""
