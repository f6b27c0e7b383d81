"""How the companions end on an error they foresee: one line on standard error, a status."""
import os
import sys


def os_message(e):
    """An OSError as a person reads it: the file (absolute) and what went wrong."""
    where = f"{os.path.abspath(e.filename)}: " if e.filename else ""
    return f"{where}{e.strerror or e}"


def reported(program, action, statuses):
    """action()'s status; an exception of a kind in statuses (kind: status, None for the
    exception's own .status) ends it instead with one line naming program."""
    kinds = tuple(k for key in statuses for k in (key if isinstance(key, tuple) else (key,)))
    try:
        return action()
    except kinds as e:
        status = next(v for kind, v in statuses.items() if isinstance(e, kind))
        print(f"{program}: {os_message(e) if isinstance(e, OSError) else e}", file=sys.stderr)
        return e.status if status is None else status
