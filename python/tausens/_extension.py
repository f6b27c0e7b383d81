"""The extension module _core, loaded on first use: a wheel brings Cantera's data files
(gri30.yaml, h2o2.yaml, ...) along, looked in last, as by the wheel's binary, so that the
working directory's and CANTERA_DATA's files come first."""
import os

from . import _core

_data = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cantera-data")
if os.path.isdir(_data):
    _core.append_data_directory(_data)
