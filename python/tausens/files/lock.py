"""The directory locks of tausens and its companions: flock(2) on a lock file, the kind of lock
tausens takes on its output directory (.tausens.lock, exclusive for a run), so that a reader
holding it shared never sees a run commit, and a run never commits under a reader."""
import errno
import fcntl
import os
import stat

RUN_LOCK = ".tausens.lock"
# The journal of a commit that a killed run left half done: the next run completes it.
RUN_JOURNAL = ".tausens.journal"
BUSY = 75  # EX_TEMPFAIL, as tausens itself ends when its directory is busy


class LockError(Exception):
    """The lock cannot be had: the message names the lock file; status is the exit status."""

    def __init__(self, message, status=BUSY):
        super().__init__(message)
        self.status = status


def _judge(path, st, own):
    if not stat.S_ISREG(st.st_mode):
        raise LockError(f"{path}: the lock file is not a regular file")
    if own and st.st_uid != os.geteuid():
        raise LockError(f"{path}: the lock file belongs to another user (uid {st.st_uid})")


def take(path, shared, busy_message):
    """Opens path (created if missing) without following a link or hanging on a FIFO, and
    locks it; returns the descriptor, which holds the lock until it is closed (or the last
    process it was passed to ends), or None for a shared lock in a directory where the file
    cannot be created. A lock held by another process is a LockError with busy_message."""
    # A reader may lock another user's results shared; an exclusive lock must be one's own,
    # or the other user's processes may hold it where this one cannot see them.
    try:
        _judge(path, os.lstat(path), own=not shared)
    except FileNotFoundError:
        pass
    try:
        fd = os.open(path, os.O_RDONLY | os.O_CREAT | os.O_NOFOLLOW | os.O_NONBLOCK
                     | os.O_NOCTTY | os.O_CLOEXEC, 0o644)
    except OSError as e:
        if e.errno in (errno.ELOOP, errno.EISDIR, errno.ENXIO):
            raise LockError(f"{path}: the lock file is not a regular file")
        if shared and e.errno in (errno.EACCES, errno.EROFS) and not os.path.lexists(path):
            return None  # a directory no one may create it in is one no run can write to
        raise LockError(f"{path}: cannot open the lock file: {e.strerror}")
    try:
        _judge(path, os.fstat(fd), own=not shared)
        fcntl.flock(fd, (fcntl.LOCK_SH if shared else fcntl.LOCK_EX) | fcntl.LOCK_NB)
    except BlockingIOError:
        os.close(fd)
        raise LockError(busy_message)
    except OSError as e:
        os.close(fd)
        raise LockError(f"{path}: cannot lock it: {e.strerror}")
    except LockError:
        os.close(fd)
        raise
    return fd


class RunDirectory:
    """A tausens run directory held shared while its files are read (`with`): tausens cannot
    commit a new set meanwhile, and a set that a killed run left half committed is refused."""

    def __init__(self, directory):
        self.directory = directory
        self.fd = None

    def __enter__(self):
        self.fd = take(os.path.join(self.directory, RUN_LOCK), shared=True,
                       busy_message=f"{self.directory}: a tausens run is writing its results "
                                    f"there (it holds {RUN_LOCK}); wait for it to end")
        if os.path.lexists(os.path.join(self.directory, RUN_JOURNAL)):
            self.__exit__()
            raise LockError(f"{self.directory}: a tausens run was stopped while it replaced its "
                            f"results ({RUN_JOURNAL} is there), so they may be two runs' "
                            "mixed; run tausens there again", status=2)
        return self

    def __exit__(self, *exc):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None
