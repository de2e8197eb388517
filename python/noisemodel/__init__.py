"""Radio noise at a receiving site, 0.01 to 30 MHz, as numpy arrays.

The atmospheric, galactic and man-made noise and their combination, with the statistics of
each, from a data base of atmospheric-noise coefficients (the folder with the season files
ISCOF1 to ISCOF4 and, for the bandwidth quantities, VDCOF1 to VDCOF4)::

    import numpy as np
    import noisemodel

    db = noisemodel.Database("build/release/demo")
    r = db.noise(lat=np.arange(-60.0, 61.0, 10.0), lon=-75.0, freq=10.0,
                 season="winter", lmt=14.0, manmade="business")
    r["overall"]          # float32 array, dBW in 1 Hz
    r.to_xarray()         # an xarray.Dataset with coordinates and units (needs xarray)

    m = db.grid(lat=noisemodel.axis(-90, 90, 1), lon=noisemodel.axis(-180, 180, 1),
                freq=1.0, month=1, utc=0.0, manmade="quiet", quantities="fam")
    m["fam"].shape        # (181, 361)

Every number is the compiled model's number, bit for bit: the arguments are converted to the
model's 32-bit REALs and the results are the model's REALs (float32 arrays).

Units: latitude and longitude in degrees (south and west negative, the longitude as entered),
times in hours, frequencies in MHz, bandwidths in Hz; medians in dBW in 1 Hz (``unit="fa"``:
Fa, dB above kT0b), deviations and standard deviations in dB; ``QUANTITIES`` gives the unit and
the meaning of every quantity.

Errors are exceptions of the class ``Error``: ``ArgumentError`` (also a ``ValueError``) for an
argument out of range, ``DatabaseError`` (also an ``OSError``) for a data base file that is
missing, short or unreadable, ``ComputationError`` (also an ``ArithmeticError``) for a
mathematical function of the model without a finite result. Their messages name the argument
or the file.
"""

from . import _interpreter  # noqa: F401 (first: a clear error for a Python that cannot run it)

from . import _core
from ._database import Database, Result, demo_folder
from ._errors import ArgumentError, ComputationError, DatabaseError, Error
from ._language import (axis, computed_frequency_list, hour_range, manmade_parameter,
                        read_antenna_loss, read_axis, read_bandwidth, read_blocks,
                        read_frequencies, read_hours, read_latitudes, read_longitudes,
                        read_manmade, read_months, read_quantities, read_receiver_nf,
                        read_seasons, read_unit, shown)
from ._schema import (CF_ATTRIBUTES, MANMADE_NAMES, QUANTITIES, REQUEST_UNITS, SEASONS, STDFREQ,
                      coordinate_attributes, csv_column, unit_of)

__all__ = [
    "ArgumentError", "CF_ATTRIBUTES", "ComputationError", "Database", "DatabaseError", "Error",
    "MANMADE_NAMES", "QUANTITIES", "REQUEST_UNITS", "Result", "SEASONS", "STDFREQ", "axis",
    "computed_frequency_list", "coordinate_attributes", "csv_column", "demo_folder",
    "hour_range", "manmade_parameter", "read_antenna_loss", "read_axis", "read_bandwidth",
    "read_blocks", "read_frequencies", "read_hours", "read_latitudes", "read_longitudes",
    "read_manmade", "read_months", "read_quantities", "read_receiver_nf", "read_seasons",
    "read_unit", "shown", "unit_of", "__version__",
]

__version__ = _core.version()

# The public names of the package's own modules are the package's: documented, shown and
# pickled as noisemodel.NAME.
for _name in __all__:
    if getattr(globals()[_name], "__module__", "") in ("noisemodel._database",
                                                        "noisemodel._language",
                                                        "noisemodel._schema"):
        globals()[_name].__module__ = __name__
del _name
