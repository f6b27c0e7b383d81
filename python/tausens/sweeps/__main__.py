"""tausens-sweep as `python -m tausens.sweeps`, or run by this file's path (as the sweep's
Snakefile and supervisor run it): then the directory above the package takes the place of
this file's own on sys.path."""
import os
import sys

if not __package__:
    sys.path[0] = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))

from tausens.sweeps.command import main  # noqa: E402

sys.exit(main())
