"""The command `tausens` of an installed wheel: the binary in the package (tausens/bin) run in
this process's place, with its arguments, streams and exit status. A module apart from the
package, so that the command starts without importing it (the extension, numpy, pandas)."""
import os
import signal
import sys


def main():
    # Installed beside the package: this wheel's binary, whatever else is on sys.path.
    binary = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tausens", "bin", "tausens")
    # Python ignores these, and an ignored signal stays ignored across exec: the binary would
    # go on writing into a closed pipe, or past its file size limit, where it is stopped.
    for name in ("SIGPIPE", "SIGXFSZ"):
        signal.signal(getattr(signal, name), signal.SIG_DFL)
    try:
        os.execv(binary, [sys.argv[0], *sys.argv[1:]])
    except OSError as e:
        sys.exit(f"tausens: cannot run {binary}: {e.strerror}")
