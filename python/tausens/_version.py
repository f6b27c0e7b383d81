"""The version of tausens, without loading the extension: the build's (written by CMake
beside the package it copies or installs), else a checkout's CMakeLists.txt."""
import os
import re


def version():
    try:
        from ._build_version import VERSION
        return VERSION
    except ImportError:
        pass
    checkout = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                            "CMakeLists.txt")
    try:
        with open(checkout, encoding="utf-8") as f:
            found = re.search(r"project\(tausens VERSION ([0-9.]+)", f.read())
    except OSError:
        found = None
    return found.group(1) if found else "unknown"
