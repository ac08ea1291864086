#!/usr/bin/env python3
"""The table and the CSV, from the raw samples and bench/goals.txt.

Raw figures are lines "KEY UNIT s1 s2 ..." (or "KEY missing REASON"), as the
harness programs, bench-run-command and RefreshBench write them. Every
figure is reduced the same way: the median of its samples, the spread their
10th to 90th percentile (linear interpolation). Derived figures: a cost per listed
service is a slope (run i at the larger N less run i at the smaller, over
the difference of the N); a ratio is one of two medians of the same run.

  report.py table RAW OUTDIR [--hold B]   print the table, write table.txt and
                                          results.csv into OUTDIR; with --hold,
                                          fail when a held goal of backend B
                                          (the figure's first word) is missed
                                          or not measured
"""
import csv
import os
import re
import sys

class Figure:
    def __init__(self, key, unit, samples, missing=None):
        self.key = key
        self.unit = unit
        self.samples = samples
        self.missing = missing

    @property
    def ok(self):
        return self.missing is None and len(self.samples) > 0

    @property
    def median(self):
        return percentile(self.samples, 50)

    @property
    def p10(self):
        return percentile(self.samples, 10)

    @property
    def p90(self):
        return percentile(self.samples, 90)


def percentile(values, p):
    s = sorted(values)
    if not s:
        return float("nan")
    pos = (len(s) - 1) * p / 100.0
    lo = int(pos)
    hi = min(lo + 1, len(s) - 1)
    return s[lo] + (s[hi] - s[lo]) * (pos - lo)


def read_raw(path):
    """KEY UNIT s1 s2 ... lines into Figures by key; the samples of lines
    with the same key are pooled."""
    figures = {}
    with open(path) as f:
        for line in f:
            words = line.split()
            if len(words) < 2:
                continue
            if words[1] == "missing":
                figures.setdefault(words[0], Figure(words[0], "", [], " ".join(words[2:])))
                continue
            try:
                samples = [float(w) for w in words[2:]]
            except ValueError:
                continue
            known = figures.get(words[0])
            if known is not None and known.missing is None:
                known.samples.extend(samples)
            else:
                figures[words[0]] = Figure(words[0], words[1], samples)
    return figures


GOALS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "goals.txt")


def read_goals():
    """(figure, operator, bound, unit, held) for every line of goals.txt."""
    goals = []
    with open(GOALS) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                m = re.match(r"(\S+)\s+(<=|>=)\s+(\S+)\s+(.*?)\s+(held|-)\s*$", line)
                goals.append((m.group(1), m.group(2), float(m.group(3)), m.group(4), m.group(5) == "held"))
    return goals


def missing_reason(*figs):
    return next((f.missing for f in figs if f is not None and f.missing), "not measured")


def slope(figs, key, name):
    """The cost of one more listed service: name has {n} for the N."""
    prefix = key.split(".")[0]
    lo, hi = (figs.get("%s.slope_%s" % (prefix, end)) for end in ("from", "to"))
    if lo is None or hi is None:
        return Figure(key, "", [], missing_reason(figs.get(prefix + ".list.service.wall")))
    n_lo, n_hi = int(lo.median), int(hi.median)
    a, b = figs.get(name.format(n=n_lo)), figs.get(name.format(n=n_hi))
    if a is None or b is None or not a.ok or not b.ok:
        return Figure(key, "", [], missing_reason(a, b, figs.get("%s.list.n%d.service.wall" % (prefix, n_hi))))
    k = min(len(a.samples), len(b.samples))
    return Figure(key, a.unit, [(b.samples[i] - a.samples[i]) / (n_hi - n_lo) for i in range(k)])


def ratio(key, a, b):
    if a is None or b is None or not a.ok or not b.ok or b.median <= 0:
        return Figure(key, "", [], missing_reason(a, b))
    return Figure(key, "x", [a.median / b.median])


def derive(figs):
    """The figures the goals and the table name that no program writes."""
    for b in ("sockets", "driver"):
        # Floor programs are the driver's: the device has no sockets.
        for what in ("service", "floor") if b == "driver" else ("service",):
            for metric in ("wall", "cpu"):
                key = "%s.list.%s.%s_per_service" % (b, what, metric)
                figs[key] = slope(figs, key, "%s.list.n{n}.%s.%s" % (b, what, metric))
            for metric, raw in (("syscalls", "syscalls.total"), ("allocations", "allocations")):
                key = "%s.list.%s.%s_per_service" % (b, what, metric)
                prefix = "" if what == "service" else "floor_"
                figs[key] = slope(figs, key, "%s.list.n{n}.%s%s" % (b, prefix, raw))
        for metric in ("syscalls", "allocations"):
            figs["%s.list.%s_per_service" % (b, metric)] = figs["%s.list.service.%s_per_service" % (b, metric)]
        for metric in ("wall", "cpu"):
            figs["%s.start.cxx_over_c.%s" % (b, metric)] = ratio(
                "", figs.get("%s.start.cxx.%s" % (b, metric)), figs.get("%s.start.c.%s" % (b, metric)))
            figs["%s.start.cxx_static_over_c.%s" % (b, metric)] = ratio(
                "", figs.get("%s.start.cxx_static.%s" % (b, metric)), figs.get("%s.start.c.%s" % (b, metric)))
    for metric in ("wall", "cpu"):
        figs["driver.list.%s_over_floor" % metric] = ratio(
            "", figs["driver.list.service.%s_per_service" % metric], figs["driver.list.floor.%s_per_service" % metric])
        figs["driver.call.%s_over_floor" % metric] = ratio(
            "", figs.get("driver.call.service.%s" % metric), figs.get("driver.call.floor.%s" % metric))
        figs["sockets.call_static.static_over_service.%s" % metric] = ratio(
            "", figs.get("sockets.call_static.static.%s" % metric), figs.get("sockets.call_static.service.%s" % metric))
    floor = figs.get("refresh.c_floor_jvm")
    figs["refresh.jni_over_c_floor"] = ratio("", figs.get("refresh.jni"), floor)
    javas = [f for f in (figs.get("refresh.java_stream"), figs.get("refresh.java_readallbytes")) if f and f.ok]
    best = min(javas, key=lambda f: f.median) if javas else None
    figs["refresh.java_over_jni"] = ratio("", best, figs.get("refresh.jni"))
    for key, f in figs.items():
        f.key = key


def fmt(f):
    if not f.ok:
        return "-"
    v = f.median
    if f.unit == "us":
        return "%.2f ms" % (v / 1000) if abs(v) >= 1000 else "%.3g us" % v
    if f.unit == "x":
        return "%.3f x" % v
    return "%g" % round(v, 3)


def spread(f):
    if not f.ok or len(f.samples) < 2:
        return ""
    return "%s .. %s" % (fmt(Figure("", f.unit, [f.p10])), fmt(Figure("", f.unit, [f.p90])))


def judge(f, op, bound):
    if not f.ok:
        return "not measured"
    return "met" if (f.median <= bound if op == "<=" else f.median >= bound) else "MISSED"


def table(raw, outdir, hold):
    figs = read_raw(raw)
    derive(figs)
    goals = read_goals()
    rows = []
    for key, op, bound, unit, held in goals:
        f = figs.get(key) or Figure(key, "", [], "not measured")
        rows.append(("goal", key, fmt(f), spread(f), "%s %g %s" % (op, bound, unit),
                     "held" if held else "", judge(f, op, bound), f.missing or ""))
    for key in sorted(figs):
        f = figs[key]
        if f.ok and f.unit not in ("text", "load") or f.missing:
            rows.append(("figure", key, fmt(f), spread(f), "", "", "", f.missing or ""))
    head = ("kind", "figure", "median", "spread p10 .. p90", "goal", "ci", "verdict", "not measured because")
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
    os.makedirs(outdir, exist_ok=True)
    with open(os.path.join(outdir, "table.txt"), "w") as out:
        machine = "load %s .. %s, %s of %s cores" % tuple(
            fmt(figs.get(k) or Figure(k, "", [], "")) for k in
            ("machine.load_at_start", "machine.load_at_end", "machine.cores", "machine.cores_online"))
        for line in [machine] + ["  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip()
                                 for r in [head] + rows]:
            print(line)
            out.write(line + "\n")
    with open(os.path.join(outdir, "results.csv"), "w", newline="") as out:
        csv.writer(out).writerows([head] + rows)
    failed = [r for r, g in zip(rows, goals)
              if hold and g[4] and g[0].split(".")[0] == hold and r[6] != "met"]
    for r in failed:
        print("bench: held goal %s: %s (%s %s)" % (r[6], r[1], r[2], r[4]), file=sys.stderr)
    return 1 if failed else 0


def main(argv):
    if len(argv) in (4, 6) and argv[1] == "table":
        return table(argv[2], argv[3], argv[5] if len(argv) == 6 and argv[4] == "--hold" else None)
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
