#!/usr/bin/python3
"""Converts Natural Earth's 1:110 million land outlines into the coastline file of the maps.

The source is the TopoJSON file land-110m.json of the npm package world-atlas. Fetch it into a
temporary folder outside the repository, without running any of its scripts, and convert it:

    cd "$(mktemp -d)" && npm install --ignore-scripts world-atlas@2.0.2
    /usr/bin/python3 scripts/make_coastlines.py \\
        node_modules/world-atlas/land-110m.json python/noisemodel/data/coastlines.json

The script is run by hand when the coastlines should change, never by the build or the tests.
It decodes the topology's arcs (quantised, delta-encoded positions), drops the pieces that only
close a polygon along the date line or the edge of the map (they are no coast), thins each line
with a Douglas-Peucker pass and writes the lines as longitude/latitude pairs in degrees, rounded
to 0.01 degree.
"""

import argparse
import json
import os
import math
import sys

# Positions closer than this to the straight line between kept neighbours are dropped.
TOLERANCE_DEG = 0.05
DIGITS = 2


def decode_arcs(topology):
    """Returns every arc of the topology as a list of (lon, lat) in degrees."""
    transform = topology.get("transform")
    arcs = []
    for arc in topology["arcs"]:
        points = []
        if transform:
            (sx, sy), (tx, ty) = transform["scale"], transform["translate"]
            x = y = 0
            for dx, dy in arc:
                x += dx
                y += dy
                points.append((x * sx + tx, y * sy + ty))
        else:
            points = [(float(p[0]), float(p[1])) for p in arc]
        arcs.append(points)
    return arcs


def arcs_of(geometry):
    """The indices of the arcs a geometry uses (a negative index ~i means arc i reversed)."""
    kind = geometry["type"]
    if kind == "GeometryCollection":
        for member in geometry["geometries"]:
            yield from arcs_of(member)
    elif kind == "LineString":
        yield from geometry["arcs"]
    elif kind in ("MultiLineString", "Polygon"):
        for ring in geometry["arcs"]:
            yield from ring
    elif kind == "MultiPolygon":
        for polygon in geometry["arcs"]:
            for ring in polygon:
                yield from ring


def on_map_edge(a, b, south):
    """True for a piece that runs along the date line or along the southern edge of the data."""
    if abs(a[0]) >= 179.999 and abs(b[0]) >= 179.999:
        return True
    return a[1] <= south + 1e-6 and b[1] <= south + 1e-6


def date_line_crossing(a, b):
    """The two ends, at +180 and -180, of a step that crosses the date line."""
    side = 180.0 if a[0] > 0 else -180.0
    b_lon = b[0] + 2 * side  # b seen from a's side of the date line
    t = (side - a[0]) / (b_lon - a[0])
    lat = a[1] + t * (b[1] - a[1])
    return (side, lat), (-side, lat)


def split_at_edges(points, south):
    """Cuts a line where it runs along the edge of the map or crosses the date line; returns
    the coastal pieces, each within -180 to 180 degrees of longitude."""
    pieces, current = [], [points[0]]
    for a, b in zip(points, points[1:]):
        if on_map_edge(a, b, south):
            if len(current) > 1:
                pieces.append(current)
            current = [b]
        elif abs(b[0] - a[0]) > 180:
            end, start = date_line_crossing(a, b)
            current.append(end)
            if len(current) > 1:
                pieces.append(current)
            current = [start, b]
        else:
            current.append(b)
    if len(current) > 1:
        pieces.append(current)
    return pieces


def thin(points, tolerance):
    """Douglas-Peucker: keeps the ends and every position farther than tolerance from the chord."""
    if len(points) < 3:
        return list(points)
    keep = [False] * len(points)
    keep[0] = keep[-1] = True
    stack = [(0, len(points) - 1)]
    while stack:
        first, last = stack.pop()
        (x0, y0), (x1, y1) = points[first], points[last]
        dx, dy = x1 - x0, y1 - y0
        length = math.hypot(dx, dy)
        worst, index = -1.0, None
        for i in range(first + 1, last):
            px, py = points[i]
            if length == 0:
                d = math.hypot(px - x0, py - y0)
            else:
                d = abs(dy * (px - x0) - dx * (py - y0)) / length
            if d > worst:
                worst, index = d, i
        if index is not None and worst > tolerance:
            keep[index] = True
            stack.append((first, index))
            stack.append((index, last))
    return [p for p, k in zip(points, keep) if k]


def convert(topology, object_name):
    if object_name not in topology["objects"]:
        raise SystemExit(f"make_coastlines: the topology has no object '{object_name}' "
                         f"(it has {', '.join(topology['objects'])})")
    arcs = decode_arcs(topology)
    south = topology["bbox"][1] if "bbox" in topology else -90.0
    used = sorted({i if i >= 0 else ~i for i in arcs_of(topology["objects"][object_name])})
    lines = []
    for i in used:
        for piece in split_at_edges(arcs[i], south):
            piece = thin(piece, TOLERANCE_DEG)
            rounded = []
            for lon, lat in piece:
                p = [round(lon, DIGITS), round(lat, DIGITS)]
                if not rounded or rounded[-1] != p:
                    rounded.append(p)
            if len(rounded) > 1:
                lines.append(rounded)
    return lines


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("source", help="TopoJSON file, e.g. world-atlas's land-110m.json")
    parser.add_argument("output", help="coastline file to write (JSON)")
    parser.add_argument("--object", default="land", help="topology object (default: land)")
    args = parser.parse_args(argv)
    try:
        with open(args.source, encoding="utf-8") as f:
            topology = json.load(f)
    except (OSError, ValueError) as e:
        raise SystemExit(f"make_coastlines: cannot read {args.source}: {e}")
    lines = convert(topology, args.object)
    document = {
        "source": "Natural Earth 1:110m land, version 4.1.0, as packaged in the npm package "
                  "world-atlas 2.0.2 (land-110m.json); public domain data, package under the "
                  "ISC licence (LICENSE-world-atlas)",
        "units": "degrees: [longitude east, latitude north]",
        "lines": lines,
    }
    text = json.dumps(document, separators=(",", ":"))
    # Written whole to a temporary name first, so that a failed run leaves the old file.
    tmp = args.output + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text + "\n")
    os.replace(tmp, args.output)
    points = sum(len(line) for line in lines)
    print(f"make_coastlines: {len(lines)} lines, {points} points -> {args.output}",
          file=sys.stderr)


if __name__ == "__main__":
    main()
