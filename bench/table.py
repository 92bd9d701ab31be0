#!/usr/bin/env python3
"""One table out of the benchmarks' own: each file holds one benchmark's output, whose table starts
with a line beginning "figure" and has the columns figure, the backend's value, the reference's
value and their ratio (written with widths of at least 12, 12 and 8); rows without a ratio are
kept with an empty one. Usage: table.py NAME=FILE..."""
import sys

rows = []
for arg in sys.argv[1:]:
    name, _, path = arg.partition("=")
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = [l.rstrip("\n") for l in f]
    header = next((i for i, l in enumerate(lines) if l.startswith("figure")), None)
    if header is None:
        rows.append((name, "(no figures: the benchmark failed)", "", "", "", ""))
        continue
    width = len(lines[header])
    # The header's last token is "ratio"; the reference's name may hold a blank ("raw ws").
    head = lines[header]
    ours, ref = head[width - 34:width - 21].strip(), head[width - 21:width - 8].strip()
    for line in lines[header + 1:]:
        if not line.strip():
            break
        if len(line) == width - 9:
            line += " " * 9
        if len(line) != width:
            continue
        figure = line[:width - 34].strip()
        a, b, r = line[width - 34:width - 21].strip(), line[width - 21:width - 8].strip(), line[width - 8:].strip()
        rows.append((name, figure, f"{a}", f"{b} ({ref})" if b else "", r, ours))

titles = ("benchmark", "figure", "vorn", "reference", "ratio")
table = [titles] + [(n, f, a + (f" ({o})" if o not in ("vorn", "") else ""), b, r) for n, f, a, b, r, o in rows]
widths = [max(len(row[i]) for row in table) for i in range(len(titles))]
for i, row in enumerate(table):
    print("| " + " | ".join(c.ljust(widths[k]) for k, c in enumerate(row)) + " |")
    if i == 0:
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
