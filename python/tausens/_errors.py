"""The exceptions and warnings of the tausens package."""


class Error(Exception):
    """A tausens run that could not give its results; the message is the command line's."""


class InputError(Error, ValueError):
    """The inputs were rejected: the command line would have ended with status 255."""


class SolverError(Error, RuntimeError):
    """A solve failed. ``result`` holds what the run found before it (None when nothing)."""

    def __init__(self, message, result=None):
        super().__init__(message)
        self.result = result


class OutputError(Error, OSError):
    """An output file in output_dir could not be written completely (status 74)."""


class DirectoryBusyError(Error, BlockingIOError):
    """Another run holds output_dir's lock (status 75)."""


class CanteraWarning(UserWarning):
    """A warning of Cantera's during a run, with the text the command line prints."""
