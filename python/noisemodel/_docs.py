"""The parameters that the package's functions share, documented once.

A docstring names them on a line of its own at the indentation of its parameter list:
``@parameters NAME ...`` for their entries as written here, ``@parameter NAME : TYPE`` for the
entry of one with the type the function takes (an array where the entry says a number); and an
answer of the explorer its return entry by ``@answer``. ``shared_parameters`` puts the entries
there."""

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
    "season": """season : int or str, optional
    The local season 1 to 4 or "winter", "spring", "summer", "autumn": the season where the
    site is, so that winter at a southern site is June to August. Give a season or a month.""",
    "month": """month : int or str, optional
    The calendar month 1 to 12 (or "jan", "january"): the calendar quarter's file for every
    latitude.""",
    "lmt": """lmt : float, optional
    Local mean time, hours, 0 to below 24. Give one of lmt, utc and block.""",
    "utc": """utc : float, optional
    Universal time, hours, 0 to below 24; the local mean time is UTC + longitude / 15.""",
    "block": """block : int, optional
    The time block 1 to 6, meaning its centre hour (2 to 22 LMT).""",
    "unit": """unit : {"dbw", "fa"}
    The medians in dBW in 1 Hz (the default) or as Fa, dB above kT0b (any case).""",
    "bandwidth": """bandwidth : float, optional
    Receiver bandwidth, Hz, above 0, for Vd and the receiver quantities (dBm, uV, S units;
    needs the Vd files).""",
    "receiver_nf": """receiver_nf : float, optional
    Receiver noise figure, dB, 0 or more, for the operating noise figure (``system_nf_db``) and
    the share of the external noise (``external_share``), which says whether the site is
    external-noise limited.""",
    "antenna_loss": """antenna_loss : float, optional
    Loss of the antenna and line, dB, 0 or more (0 unless given), with receiver_nf.""",
    "threads": """threads : int
    Threads of the computation: 0 all cores, 1 the caller's thread.""",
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


def _entry(name, kind=None):
    """The entry of a shared parameter, with the type kind where one is given."""
    entry = PARAMETERS[name]
    if kind is None:
        return entry
    header, _newline, description = entry.partition("\n")
    return f"{header.partition(' : ')[0]} : {kind}\n{description}"


def shared_parameters(function):
    """The function with every ``@parameters NAME ...`` and ``@parameter NAME : TYPE`` line of
    its docstring replaced by the entries of those parameters."""
    if function.__doc__ is None:  # python3 -OO
        return function
    lines = []
    for line in function.__doc__.split("\n"):
        words = line.split()
        indent = line[:len(line) - len(line.lstrip())]
        if words == ["@answer"]:
            lines += textwrap.indent(ANSWER, indent).split("\n")
        elif words[:1] == ["@parameters"]:
            for name in words[1:]:
                lines += textwrap.indent(_entry(name), indent).split("\n")
        elif words[:1] == ["@parameter"]:
            name, _colon, kind = line.strip()[len("@parameter"):].partition(" : ")
            lines += textwrap.indent(_entry(name.strip(), kind.strip()), indent).split("\n")
        else:
            lines.append(line)
    function.__doc__ = "\n".join(lines)
    return function
