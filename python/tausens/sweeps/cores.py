"""The cores a sweep runs its cases on by default: those this process may run on (its
affinity mask, as taskset, a cgroup's cpuset or a Slurm allocation set it), not every core of
the machine."""
import os


def available_cores():
    try:
        return len(os.sched_getaffinity(0)) or 1
    except (AttributeError, OSError):  # no affinity masks here
        return os.cpu_count() or 1
