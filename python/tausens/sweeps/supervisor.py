"""Snakemake run under a supervisor, so that a sweep stops as a whole: the supervisor leads a
process group of its own (Snakemake, its local jobs and their tausens runs); when tausens-sweep
is interrupted, terminated, hung up or killed, the supervisor interrupts the whole group
(Snakemake cancels its cluster jobs then), and kills what is left after a grace period.
The sweep's lock is passed down, so that it is held until the last of them has ended."""
import ctypes
import os
import signal
import subprocess
import sys
import time

from .entry import ENTRY

GRACE_S = 20.0  # for Snakemake to cancel its jobs and mark them incomplete
# The exit status of tausens-sweep for each signal that stops it, and what it says.
STOPPED = {128 + signal.SIGINT: "interrupted", 128 + signal.SIGTERM: "terminated",
           128 + signal.SIGHUP: "hung up"}
_PR_SET_PDEATHSIG = 1


def supervise(cmd, lock):
    """Runs cmd under a supervisor; returns its exit status, or 128 + the signal that
    stopped tausens-sweep."""
    caught = []

    def stop(signum, frame):
        caught.append(signum)
        if child.poll() is None:
            child.send_signal(signal.SIGTERM)

    child = subprocess.Popen([sys.executable, ENTRY, "supervise", str(os.getpid()),
                              str(-1 if lock is None else lock), *cmd],
                             start_new_session=True, stdin=subprocess.DEVNULL,
                             pass_fds=() if lock is None else (lock,))
    previous = {s: signal.signal(s, stop) for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)}
    try:
        while True:
            try:
                status = child.wait()
                break
            except InterruptedError:
                continue
    finally:
        for s, handler in previous.items():
            signal.signal(s, handler)
    return 128 + caught[0] if caught else status


def run_supervisor(parent, lock, cmd):
    """The supervisor itself (`tausens-sweep supervise PID LOCK-FD CMD...`)."""
    stopping = []

    def stop(signum, frame):
        stopping.append(signum)

    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, stop)
    try:  # Linux: told of tausens-sweep's death, even by SIGKILL, as by a SIGTERM
        ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass
    if os.getppid() != parent:  # it died before the request above
        return 1
    child = subprocess.Popen(cmd, pass_fds=() if lock < 0 else (lock,))
    while child.poll() is None and not stopping:
        try:
            child.wait(timeout=0.5)
        except subprocess.TimeoutExpired:
            pass
    if not stopping:
        return child.returncode if child.returncode >= 0 else 128 - child.returncode
    # Snakemake takes an interrupt as a user's Ctrl-C; the jobs in the group take it too.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    os.killpg(0, signal.SIGINT)
    deadline = time.monotonic() + GRACE_S
    while child.poll() is None and time.monotonic() < deadline:
        time.sleep(0.1)
    # Whatever is left, this process last.
    os.killpg(0, signal.SIGKILL)
    return 128 + stopping[0]
