"""Sweeps: tausens over a grid of conditions. The command tausens-sweep (command: Snakemake
runs the cases, one tausens binary each) and the function tausens.sweep (api: the cases in this
process's pool) read one sweep file (file), map its keys to one run's inputs and run each case
by one runner (case)."""
