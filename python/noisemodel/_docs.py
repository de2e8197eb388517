"""The parameters that the package's drawing and reporting functions share, documented once.

A docstring names them on a line of its own, ``@parameters NAME ...``, at the indentation of
its parameter list, and an answer of the explorer its return entry by ``@answer``;
``shared_parameters`` puts their entries there."""

import textwrap

#: The entry of every shared parameter, in the numpy docstring style.
PARAMETERS = {
    "db": """db : noisemodel.Database or str
    The data base or its folder.""",
    "lat": """lat : float
    Latitude, degrees, -90 to 90, south negative.""",
    "lon": """lon : float
    Longitude, degrees as entered, west negative.""",
    "manmade": """manmade : str or int
    "business", "residential", "rural", "quiet", or a power in dBW at 3 MHz (-5 or below).""",
    "unit": """unit : {"dbw", "fa"}
    The medians in dBW in 1 Hz (the default) or as Fa, dB above kT0b.""",
    "bandwidth": """bandwidth : float, optional
    Receiver bandwidth, Hz: adds the receiver quantities (dBm, uV, S units; needs the Vd
    files).""",
    "receiver_nf": """receiver_nf : float, optional
    Receiver noise figure, dB: adds the operating noise figure (system_nf_db), the share of
    the external noise (external_share) and whether the site is external-noise limited.""",
    "antenna_loss": """antenna_loss : float, optional
    Loss of the antenna and line, dB, with receiver_nf.""",
    "explorer": """explorer : noisemodel.explore.Explorer
    The explorer whose data base and request rules answer.""",
    "path": """path : str
    The request's path.""",
    "parameters": """parameters : dict
    The query's parameters, name -> text.""",
    "query": """query : str
    The query text as given.""",
}

#: The return entry of every answer of the explorer.
ANSWER = """Returns
-------
tuple
    The response: status, content type, body (bytes) and headers."""


def shared_parameters(function):
    """The function with every ``@parameters NAME ...`` line of its docstring replaced by the
    entries of those parameters."""
    if function.__doc__ is None:  # python3 -OO
        return function
    lines = []
    for line in function.__doc__.split("\n"):
        words = line.split()
        indent = line[:len(line) - len(line.lstrip())]
        if words == ["@answer"]:
            lines += textwrap.indent(ANSWER, indent).split("\n")
            continue
        if words[:1] != ["@parameters"]:
            lines.append(line)
            continue
        for name in words[1:]:
            lines += textwrap.indent(PARAMETERS[name], indent).split("\n")
    function.__doc__ = "\n".join(lines)
    return function
