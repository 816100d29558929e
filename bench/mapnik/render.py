#!/usr/bin/python3
"""render.py VIEWS.txt FRAMES [PNGDIR]: draws each surface of bench/mapnik/shapes_export's views with
mapnik (its CSV input, one line style and one area style whose widths and colours come from each
shape, round caps and joins as the host's wide pens), FRAMES times, and prints per level the median
milliseconds of one frame (all of the level's surfaces) beside the map's own, and their ratio."""
import os
import statistics
import sys
import time

import mapnik

STYLE = """<Map srs="+proj=merc" background-color="#ffffff">
<Style name="shapes">
  <Rule><Filter>[op] = 'p' and [f] != 'none'</Filter><PolygonSymbolizer fill="[f]"/></Rule>
  <Rule><Filter>[op] = 'p' and [w] &gt; 0</Filter>
    <LineSymbolizer stroke="[c]" stroke-width="[w]" stroke-linecap="round" stroke-linejoin="round"/></Rule>
  <Rule><Filter>[op] = 'l'</Filter>
    <LineSymbolizer stroke="[c]" stroke-width="[w]" stroke-linecap="round" stroke-linejoin="round"/></Rule>
</Style>
<Layer name="shapes" srs="+proj=merc"><StyleName>shapes</StyleName>
  <Datasource><Parameter name="type">csv</Parameter><Parameter name="file">{file}</Parameter></Datasource>
</Layer>
</Map>"""


def main():
    views_path, frames = sys.argv[1], int(sys.argv[2])
    png_dir = sys.argv[3] if len(sys.argv) > 3 else None
    folder = os.path.dirname(os.path.abspath(views_path))
    levels = {}
    with open(views_path) as f:
        for line in f:
            level, ms, w, h, name = line.split()
            levels.setdefault(int(level), {"ms": float(ms), "surfaces": []})["surfaces"].append(
                (int(w), int(h), os.path.join(folder, name)))
    print("%-6s %12s %12s %8s" % ("level", "map ms", "mapnik ms", "mapnik/map"))
    for level, v in sorted(levels.items()):
        maps = []
        for w, h, path in v["surfaces"]:
            m = mapnik.Map(w, h)
            mapnik.load_map_from_string(m, STYLE.format(file=path))
            m.zoom_to_box(mapnik.Box2d(0, -h, w, 0))
            maps.append((m, mapnik.Image(w, h)))
        times = []
        for _ in range(frames):
            t0 = time.perf_counter()
            for m, im in maps:
                mapnik.render(m, im)
            times.append((time.perf_counter() - t0) * 1000.0)
        if png_dir:
            for i, (m, im) in enumerate(maps):
                im.save(os.path.join(png_dir, "mapnik-level%d-%d.png" % (level, i)), "png")
        ms = statistics.median(times)
        print("%-6d %12.3f %12.3f %8.2f" % (level, v["ms"], ms, ms / v["ms"]))


if __name__ == "__main__":
    main()
