"""The files of tausens runs: the strict readers of a run directory (run), taken under its lock
(lock), the pandas tables of the package built on them (tables), and the companions' own files
written whole or not at all (staged)."""
