#!/usr/bin/env python3
"""The table and the CSV, from the raw samples and bench/goals.txt.

Raw figures are lines "KEY UNIT s1 s2 ..." (or "KEY missing REASON"); lines
of one key pool their samples. A figure is the median of its samples, its
spread their 10th to 90th percentile.

  report.py RAW OUTDIR [--hold B]   prints the table, writes table.txt and
      results.csv into OUTDIR; with --hold, fails when a held goal of backend
      B (the figure's first word) is missed or not measured
"""
import csv
import os
import re
import sys

BACKENDS = ("sockets", "driver")
# Per listed service, a slope: the run i at the larger N less the run i at the
# smaller, over the difference of the N. The figure's name, the raw one's.
PER_SERVICE = (("wall", "wall"), ("cpu", "cpu"), ("syscalls", "syscalls.total"),
               ("allocations", "allocations"))
# Ratios of two medians of one run: key, numerator, denominator; {b} is each
# backend, {m} wall and cpu.
RATIOS = (
    ("{b}.start.cxx_over_c.{m}", "{b}.start.cxx.{m}", "{b}.start.c.{m}"),
    ("{b}.start.cxx_static_over_c.{m}", "{b}.start.cxx_static.{m}", "{b}.start.c.{m}"),
    ("driver.list.{m}_over_floor", "driver.list.{m}_per_service", "driver.list.floor.{m}_per_service"),
    ("driver.call.{m}_over_floor", "driver.call.service.{m}", "driver.call.floor.{m}"),
    ("sockets.call_static.static_over_service.{m}", "sockets.call_static.static.{m}",
     "sockets.call_static.service.{m}"),
    ("refresh.jni_over_c_floor", "refresh.jni", "refresh.c_floor_jvm"),
    ("refresh.java_over_jni", "refresh.java_best", "refresh.jni"),
)


class Figure:
    def __init__(self, unit="", samples=(), missing=None):
        self.unit, self.samples, self.missing = unit, list(samples), missing

    @property
    def ok(self):
        return self.missing is None and bool(self.samples)

    def at(self, p):
        s = sorted(self.samples)
        pos = (len(s) - 1) * p / 100.0
        lo = int(pos)
        return s[lo] + (s[min(lo + 1, len(s) - 1)] - s[lo]) * (pos - lo)


def read_raw(path):
    figs = {}
    for words in (line.split() for line in open(path)):
        if len(words) >= 2 and words[1] == "missing":
            figs.setdefault(words[0], Figure(missing=" ".join(words[2:])))
        elif len(words) >= 2:
            try:
                samples = [float(w) for w in words[2:]]
            except ValueError:
                continue
            figs.setdefault(words[0], Figure(words[1])).samples.extend(samples)
    return figs


def read_goals():
    """(figure, operator, bound, unit, held) for every line of goals.txt."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "goals.txt")
    return [(m[1], m[2], float(m[3]), m[4], m[5] == "held") for m in
            (re.match(r"(\S+)\s+(<=|>=)\s+(\S+)\s+(.*?)\s+(held|-)\s*$", line)
             for line in open(path) if line.strip() and not line.startswith("#"))]


def unmeasured(figs, backend, *inputs):
    """A figure not measured, for the reason of its inputs or its backend."""
    reasons = [f.missing for f in inputs if f is not None and f.missing] + \
        [f.missing for k, f in figs.items() if k.split(".")[0] == backend and f.missing]
    return Figure(missing=(reasons + ["not measured"])[0])


def slope(figs, b, name):
    ends = [figs.get("%s.slope_%s" % (b, end)) for end in ("from", "to")]
    if not all(f is not None and f.ok for f in ends):
        return unmeasured(figs, b)
    n_lo, n_hi = (int(f.samples[0]) for f in ends)
    lo, hi = (figs.get(name.format(n=n)) for n in (n_lo, n_hi))
    if lo is None or hi is None or not lo.ok or not hi.ok:
        return unmeasured(figs, b, lo, hi)
    return Figure(lo.unit, [(h - l) / (n_hi - n_lo) for l, h in zip(lo.samples, hi.samples)])


def derive(figs):
    """The figures the goals and the table name that no program writes."""
    for b in BACKENDS:
        # Floor programs are the driver's: the device has no sockets.
        for what, infix in (("service", ""), ("floor", "floor.")):
            for name, raw in PER_SERVICE if what == "service" or b == "driver" else ():
                figs["%s.list.%s%s_per_service" % (b, infix, name)] = slope(
                    figs, b, "%s.list.n{n}.%s.%s" % (b, what, raw))
    javas = [f for f in (figs.get("refresh.java_stream"), figs.get("refresh.java_readallbytes")) if f and f.ok]
    if javas:
        figs["refresh.java_best"] = min(javas, key=lambda f: f.at(50))
    for key, num, den in RATIOS:
        for b in BACKENDS:
            for m in ("wall", "cpu"):
                k, a, d = (s.format(b=b, m=m) for s in (key, num, den))
                a, d = figs.get(a), figs.get(d)
                ok = a is not None and d is not None and a.ok and d.ok and d.at(50) > 0
                figs[k] = Figure("x", [a.at(50) / d.at(50)]) if ok else unmeasured(figs, k.split(".")[0], a, d)


def fmt(f, v=None):
    if not f.ok:
        return "-"
    v = f.at(50) if v is None else v
    if f.unit == "us":
        return "%.2f ms" % (v / 1000) if abs(v) >= 1000 else "%.3g us" % v
    return "%.3f x" % v if f.unit == "x" else "%g" % round(v, 3)


def verdict(f, op, bound):
    if not f.ok:
        return "not measured"
    return "met" if (f.at(50) <= bound if op == "<=" else f.at(50) >= bound) else "MISSED"


def table(raw, outdir, hold):
    figs = read_raw(raw)
    derive(figs)
    goals = read_goals()

    def row(kind, key, goal="", held="", judged=""):
        f = figs.get(key) or Figure(missing="not measured")
        spread = "%s .. %s" % (fmt(f, f.at(10)), fmt(f, f.at(90))) if f.ok and len(f.samples) > 1 else ""
        return (kind, key, fmt(f), spread, goal, held, judged, f.missing or "")
    rows = [row("goal", key, "%s %g %s" % (op, bound, unit), "held" if held else "",
                verdict(figs.get(key) or Figure(), op, bound))
            for key, op, bound, unit, held in goals]
    rows += [row("figure", k) for k in sorted(figs)
             if figs[k].missing or figs[k].ok and figs[k].unit not in ("text", "load")]
    head = ("kind", "figure", "median", "spread p10 .. p90", "goal", "ci", "verdict", "not measured because")
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
    m = "machine" if "machine.cores" in figs else "driver.machine"
    machine = "load %s .. %s, %s of %s cores" % tuple(
        fmt(figs.get(m + k) or Figure()) for k in (".load_at_start", ".load_at_end", ".cores", ".cores_online"))
    lines = [machine] + ["  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip() for r in [head] + rows]
    os.makedirs(outdir, exist_ok=True)
    with open(os.path.join(outdir, "table.txt"), "w") as out:
        out.write("".join(line + "\n" for line in lines))
    print("\n".join(lines))
    with open(os.path.join(outdir, "results.csv"), "w", newline="") as out:
        csv.writer(out).writerows([head] + rows)
    failed = [r for r, g in zip(rows, goals) if g[4] and g[0].split(".")[0] == hold and r[6] != "met"]
    for r in failed:
        print("bench: held goal %s: %s (%s %s)" % (r[6], r[1], r[2], r[4]), file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    args = sys.argv[1:]
    if len(args) == 2 or len(args) == 4 and args[2] == "--hold":
        sys.exit(table(args[0], args[1], args[3] if len(args) == 4 else None))
    sys.exit(sys.stderr.write(__doc__) and 2)
