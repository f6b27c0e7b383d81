"""python -m tausens --version: the versions of tausens and of the Cantera and SUNDIALS that its
extension was built with, as `tausens --version` prints those of the binary."""
import argparse

from ._extension import _core


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python -m tausens", formatter_class=argparse.RawDescriptionHelpFormatter,
        description="The tausens Python package (import tausens); runs are made by the "
                    "command `tausens` or by tausens.ignition.")
    parser.add_argument("--version", action="version", version=_core.version_text.rstrip("\n"),
                        help="print the versions of tausens, Cantera and SUNDIALS and exit")
    # --version has printed and ended the process; whatever else was asked is no run.
    parser.parse_known_args(argv)
    parser.error("only --version is understood; the command line is `tausens`")


if __name__ == "__main__":
    main()
