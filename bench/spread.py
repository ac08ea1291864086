#!/usr/bin/env python3
"""The spread of several full runs: for every goal, its figure in each run
(the ratio where the goal is one, else the median), and the lowest, middle
and highest of them, with each run's verdict.

  spread.py RESULTS.csv RESULTS.csv ...   (one results.csv per run)
"""
import csv
import sys


def goals(path):
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            if row["goal"]:
                value = row["ratio"] or row["median"]
                yield (row["section"], row["figure"].strip()), row["goal"], value, row["verdict"]


def main(paths):
    if len(paths) < 2:
        sys.stderr.write(__doc__)
        return 2
    order, table = [], {}
    for i, path in enumerate(paths):
        for key, goal, value, verdict in goals(path):
            if key not in table:
                order.append(key)
                table[key] = {"goal": goal, "values": [None] * len(paths), "verdicts": [""] * len(paths)}
            table[key]["values"][i] = float(value) if value else None
            table[key]["verdicts"][i] = verdict
    print("| Figure | Goal | Runs | Lowest | Middle | Highest | Verdicts |")
    print("|---|---|---|---|---|---|---|")
    for key in order:
        t = table[key]
        vals = sorted(v for v in t["values"] if v is not None)
        runs = " / ".join("%.3g" % v if v is not None else "-" for v in t["values"])
        if vals:
            mid = vals[len(vals) // 2] if len(vals) % 2 else (vals[len(vals) // 2 - 1] + vals[len(vals) // 2]) / 2
            cells = ["%.3g" % vals[0], "%.3g" % mid, "%.3g" % vals[-1]]
        else:
            cells = ["-", "-", "-"]
        print("| %s: %s | %s | %s | %s | %s |" % (key[0], key[1], t["goal"], runs, " | ".join(cells),
                                                 ", ".join(t["verdicts"])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
