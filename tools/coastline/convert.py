#!/usr/bin/env python3
"""Converts Natural Earth's 1:110m land (TopoJSON, from the npm package world-atlas 2.0.2) into
the console's compact coastline file, run once and its output committed.

Usage: python3 tools/coastline/convert.py [LAND_TOPOJSON] [-o OUTPUT]
  Without LAND_TOPOJSON, fetches the package with `npm pack world-atlas@2.0.2` into a temporary
  folder and reads its land-110m.json. Without -o, writes to standard output. For example:
    python3 tools/coastline/convert.py -o remote/web-data/land-110m.txt
    python3 tools/coastline/convert.py tools/coastline/fixture.json   (offline, a tiny sample)

The output: '#' comment lines, then one ring a line: integers in tenths of a degree, the first
longitude and latitude as they are, each further pair the change from the one before
("lon lat dlon dlat dlon dlat ..."). East and north are positive. Points that round to the one
before are left out.
"""
import argparse
import json
import os
import subprocess
import sys
import tarfile
import tempfile

PACKAGE = "world-atlas@2.0.2"


def fetch():
    """land-110m.json's text from the npm package, unpacked in a temporary folder."""
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["npm", "pack", PACKAGE, "--silent"], cwd=folder, check=True, stdout=subprocess.DEVNULL)
        archive = [name for name in os.listdir(folder) if name.endswith(".tgz")][0]
        with tarfile.open(os.path.join(folder, archive)) as tar:
            return tar.extractfile("package/land-110m.json").read().decode("utf-8")


def arcs(topology):
    """Every arc as a list of (lon, lat), its quantized deltas decoded."""
    transform = topology.get("transform")
    decoded = []
    for arc in topology["arcs"]:
        points, x, y = [], 0, 0
        for dx, dy in arc:
            if transform:
                x, y = x + dx, y + dy
                (sx, sy), (tx, ty) = transform["scale"], transform["translate"]
                points.append((x * sx + tx, y * sy + ty))
            else:
                points.append((dx, dy))
        decoded.append(points)
    return decoded


def rings(topology):
    """Every ring of every polygon of the land object, its arcs joined (a negative index ~i is arc
    i reversed; the arcs share their end points)."""
    decoded = arcs(topology)

    def ring(indexes):
        points = []
        for index in indexes:
            arc = decoded[index] if index >= 0 else decoded[~index][::-1]
            points.extend(arc if not points else arc[1:])
        return points

    out = []
    for geometry in topology["objects"]["land"]["geometries"]:
        polygons = geometry["arcs"] if geometry["type"] == "MultiPolygon" else [geometry["arcs"]]
        for polygon in polygons:
            out.extend(ring(r) for r in polygon)
    return out


def encode(ring):
    """A ring's line, or None when fewer than three distinct points are left."""
    points = []
    for lon, lat in ring:
        point = (round(lon * 10), round(lat * 10))
        if not points or point != points[-1]:
            points.append(point)
    if len(points) > 1 and points[0] == points[-1]:
        points.pop()  # the ring closes itself
    if len(points) < 3:
        return None
    numbers = list(points[0])
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        numbers += [x1 - x0, y1 - y0]
    return " ".join(str(n) for n in numbers)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("topojson", nargs="?", help="land-110m.json (fetched with npm when left out)")
    parser.add_argument("-o", "--output", help="the file to write (standard output when left out)")
    args = parser.parse_args()
    if args.topojson:
        with open(args.topojson, encoding="utf-8") as f:
            text = f.read()
    else:
        text = fetch()
    lines = [line for line in (encode(r) for r in rings(json.loads(text))) if line]
    body = ("# Natural Earth 1:110m land, public domain, from the npm package %s (land-110m.json),\n"
            "# converted by tools/coastline/convert.py: one ring a line, tenths of a degree, delta-encoded.\n"
            % PACKAGE) + "\n".join(lines) + "\n"
    if args.output:
        with open(args.output, "w", encoding="ascii", newline="\n") as f:
            f.write(body)
    else:
        sys.stdout.write(body)


if __name__ == "__main__":
    main()
