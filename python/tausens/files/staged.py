"""Files the companions write: whole or not at all, and never through a link."""
import contextlib
import os


@contextlib.contextmanager
def staged(path, mode="w", **open_args):
    """A file opened beside path and renamed over it when the block ends without an error: a
    reader never sees half of it, and a symlink at path is replaced, not written through. An
    error names path (a full disk's write names no file of its own) and leaves no temporary
    file."""
    tmp = os.path.join(os.path.dirname(path) or ".", f".{os.path.basename(path)}.{os.getpid()}.tmp")
    try:
        with open(tmp, mode, **open_args) as f:
            yield f
        os.replace(tmp, path)
    except BaseException as e:
        try:
            os.remove(tmp)
        except OSError:
            pass
        if isinstance(e, OSError):
            raise OSError(e.errno, e.strerror,
                          e.filename if e.filename not in (None, tmp) else path) from None
        raise


def replace_file(path, write, mode="w", **open_args):
    """Writes path with write(file), as staged() does."""
    with staged(path, mode, **open_args) as f:
        write(f)


def write_text(path, text):
    replace_file(path, lambda f: f.write(text), encoding="utf-8")
