"""The table, the CSV and the plot, from the reduced figures.

Every comparison is a ratio of two medians measured in the same run. Models
(the floor of a command) are sums of measured floors; their spread is the
sum of the floors' p10 and p90.
"""
import csv
import math
import os
import subprocess

from stats import Figure


class Row:
    def __init__(self, section, label, fig, compared="", ratio=None, goal="", verdict=""):
        self.section = section
        self.label = label
        self.fig = fig
        self.compared = compared
        self.ratio = ratio
        self.goal = goal
        self.verdict = verdict


def model(key, parts):
    """A floor model: the sum of count x figure for (count, figure) parts."""
    if any(f is None or not f.ok for _, f in parts):
        return Figure(key, "us", [], "a floor is missing")
    m = Figure(key, parts[0][1].unit, [sum(c * f.median for c, f in parts)])
    m.model_p10 = sum(c * f.p10 for c, f in parts)
    m.model_p90 = sum(c * f.p90 for c, f in parts)
    return m


def spread(f):
    return (getattr(f, "model_p10", f.p10), getattr(f, "model_p90", f.p90))


def ratio(a, b):
    if a is None or b is None or not a.ok or not b.ok or b.median == 0:
        return None
    return a.median / b.median


def judge(value, ok):
    if value is None:
        return "not measured"
    return "met" if ok(value) else "MISSED"


def fmt_value(v, unit):
    if v is None or (isinstance(v, float) and math.isnan(v)):
        return "-"
    if unit == "us":
        if v >= 1000:
            return "%.2f ms" % (v / 1000)
        return "%.3g us" % v if v < 10 else "%.1f us" % v
    if unit == "per_s":
        return "%.0f k/s" % (v / 1000)
    if unit == "count":
        return "%g" % round(v, 3)
    return "%g %s" % (v, unit)


class Report:
    def __init__(self, figures, cores):
        self.figures = figures
        self.cores = cores
        self.rows = []
        self.notes = []

    def get(self, key):
        return self.figures.get(key)

    def add(self, section, label, fig, **kw):
        if fig is None:
            fig = Figure(label, "", [], "not measured")
        self.rows.append(Row(section, label, fig, **kw))

    # --- sections -------------------------------------------------------

    def floors(self):
        s = "Floors"
        self.add(s, "Unix-socket round trip, 2 processes", self.get("floor.socket_round_trip"))
        self.add(s, "start of a trivial C++ program", self.get("floor.program_start"))
        self.add(s, "open+read+close, 1 tmpfs file", self.get("floor.file_read_1"))
        self.add(s, "open+read+close, 6 tmpfs files", self.get("floor.file_read_6"))

    def list_ns(self):
        ns = sorted({int(k.split(".n")[-1]) for k in self.figures if k.startswith("list.") and ".n" in k})
        return ns

    def list_section(self):
        rtt = self.get("floor.socket_round_trip")
        start = self.get("floor.program_start")
        for n in self.list_ns():
            s = "service list, N = %d" % n
            svc = self.get("list.service.n%d" % n)
            floor = model("list.floor.n%d" % n, [(1, start), (2 * n, rtt)])
            busctl = self.get("list.busctl.n%d" % n)
            loop = self.get("list.sdbus_introspect.n%d" % n)
            r_floor = ratio(svc, floor)
            r_busctl = ratio(busctl, svc)
            goal_floor = n == 1000
            self.add(s, "service list", svc, compared="floor model", ratio=r_floor,
                     goal="<= 1.5 x floor" if goal_floor else "",
                     verdict=judge(r_floor, lambda r: r <= 1.5) if goal_floor else "")
            self.add(s, "floor model: start + 2N round trips", floor)
            self.add(s, "busctl list (N names)", busctl, compared="service list", ratio=r_busctl,
                     goal=">= 5 x service list" if goal_floor else "",
                     verdict=judge(r_busctl, lambda r: r >= 5) if goal_floor else "")
            self.add(s, "sd-bus Introspect loop (N names)", loop, compared="service list",
                     ratio=ratio(loop, svc))
            if n == 1000 and self.get("list.syscalls_per_service"):
                self.add(s, "system calls per service (strace)", self.get("list.syscalls_per_service"),
                         compared="floor: 4")
        self.list_flatness()

    def per_service(self, n):
        svc = self.get("list.service.n%d" % n)
        start = self.get("floor.program_start")
        if svc is None or not svc.ok or start is None or not start.ok:
            return None
        return (svc.median - start.median) / n

    def list_flatness(self):
        ns = [n for n in self.list_ns() if n >= 100]
        if not ns:
            return
        s = "service list, cost per service: (list - start) / N"
        base = self.per_service(ns[0])
        worst = None
        for n in ns:
            c = self.per_service(n)
            f = Figure("list.per_service.n%d" % n, "us", [] if c is None else [c],
                       None if c is not None else "not measured")
            r = None if c is None or base is None else c / base
            if r is not None and n != ns[0]:
                worst = r if worst is None else max(worst, r)
            last = n == ns[-1]
            self.add(s, "N = %d" % n, f, compared="N = %d" % ns[0] if n != ns[0] else "", ratio=r if n != ns[0] else None,
                     goal="flat: <= 1.25 x N = %d" % ns[0] if last and len(ns) > 1 else "",
                     verdict=judge(worst, lambda w: w <= 1.25) if last and len(ns) > 1 else "")

    def call_section(self):
        s = "service call NAME 1 i32 5 s16 hello"
        svc = self.get("call.service")
        floor = model("call.floor", [(1, self.get("floor.program_start")), (3, self.get("floor.socket_round_trip"))])
        send = self.get("call.dbus_send")
        busctl = self.get("call.busctl")
        r_floor = ratio(svc, floor)
        r_send = ratio(send, svc)
        self.add(s, "service call", svc, compared="floor model", ratio=r_floor, goal="<= 1.3 x floor",
                 verdict=judge(r_floor, lambda r: r <= 1.3))
        self.add(s, "floor model: start + 3 round trips", floor)
        self.add(s, "dbus-send --print-reply", send, compared="service call", ratio=r_send,
                 goal="> 1 x service call", verdict=judge(r_send, lambda r: r > 1))
        self.add(s, "busctl call", busctl, compared="service call", ratio=ratio(busctl, svc))
        if self.get("call.syscalls"):
            self.add(s, "system calls of one service call (strace)", self.get("call.syscalls"))

    def manager_section(self):
        s = "servicemanager, checkService of registered names"
        clients = sorted({int(k.split(".c")[-1]) for k in self.figures if k.startswith("manager.lookup_rate.c")})
        base = self.get("manager.lookup_rate.c1")
        grows = None
        prev = None
        for c in clients:
            rate = self.get("manager.lookup_rate.c%d" % c)
            if c <= self.cores and prev is not None:
                step = ratio(rate, prev)
                if step is not None:
                    grows = step if grows is None else min(grows, step)
            if c <= self.cores:
                prev = rate
            last_in_cores = c == max([x for x in clients if x <= self.cores] or [0])
            self.add(s, "lookups/s, %d client%s" % (c, "" if c == 1 else "s"), rate, compared="1 client",
                     ratio=ratio(rate, base) if c != 1 else None,
                     goal="grows at each step up to %d cores" % self.cores if last_in_cores and c > 1 else "",
                     verdict=judge(grows, lambda g: g > 1.0) if last_in_cores and c > 1 else "")
        p50_1 = self.get("manager.lookup_p50.c1")
        for c in clients:
            p50 = self.get("manager.lookup_p50.c%d" % c)
            p99 = self.get("manager.lookup_p99.c%d" % c)
            self.add(s, "latency p50, %d client%s" % (c, "" if c == 1 else "s"), p50)
            is_goal = c == 256
            r = ratio(p99, p50_1)
            self.add(s, "latency p99, %d client%s" % (c, "" if c == 1 else "s"), p99,
                     compared="p50, 1 client", ratio=r,
                     goal="< 10 x p50 at 1 client" if is_goal else "",
                     verdict=judge(r, lambda x: x < 10) if is_goal else "")
        for k in sorted(k for k in self.figures if k.startswith("manager.list_services.")):
            self.add(s, "listServices() of %s names, in process" % k.split(".")[-1], self.get(k),
                     compared="round trip", ratio=ratio(self.get(k), self.get("floor.socket_round_trip")))

    def refresh_section(self):
        s = "nativeDockBatteryUpdate, JVM, real files (tmpfs in a mount namespace)"
        jni = self.get("refresh.jni")
        floor = self.get("refresh.c_floor")
        stream = self.get("refresh.java_stream")
        nio = self.get("refresh.java_readallbytes")
        best_java = None
        for f in (stream, nio):
            if f is not None and f.ok and (best_java is None or f.median < best_java.median):
                best_java = f
        r_floor = ratio(jni, floor)
        r_java = ratio(best_java, jni)
        self.add(s, "JNI refresh, per call", jni, compared="C floor", ratio=r_floor, goal="<= 1.1 x C floor",
                 verdict=judge(r_floor, lambda r: r <= 1.1))
        self.add(s, "C floor: the same 6 open+read+close", floor)
        self.add(s, "Java FileInputStream refresh", stream, compared="JNI refresh", ratio=ratio(stream, jni),
                 goal=">= 1.5 x JNI (best Java)" if best_java is stream else "",
                 verdict=judge(r_java, lambda r: r >= 1.5) if best_java is stream and stream is not None else "")
        self.add(s, "Java Files.readAllBytes refresh", nio, compared="JNI refresh", ratio=ratio(nio, jni),
                 goal=">= 1.5 x JNI (best Java)" if best_java is nio and nio is not None else "",
                 verdict=judge(r_java, lambda r: r >= 1.5) if best_java is nio and nio is not None else "")
        self.add(s, "JNI refresh, nothing found at load", self.get("refresh.jni_nothing_found"))
        self.add(s, "native refresh without a JVM (fake VM)", self.get("refresh.native_no_jvm"),
                 compared="C floor", ratio=ratio(self.get("refresh.native_no_jvm"), floor))
        alloc = self.get("refresh.allocations")
        self.add(s, "heap allocations per refresh (counting malloc)", alloc, goal="0",
                 verdict=judge(alloc.median if alloc and alloc.ok else None, lambda v: v == 0))
        opens = self.get("refresh.opens_jvm")
        self.add(s, "files opened per refresh (strace, JVM)", opens, goal="6",
                 verdict=judge(opens.median if opens and opens.ok else None, lambda v: v <= 6))
        self.add(s, "opens per refresh (counting open, fake VM)", self.get("refresh.opens_no_jvm"))
        dirs = self.get("refresh.dir_opens_jvm")
        if dirs is not None:
            self.add(s, "directory opens per refresh (strace, JVM)", dirs)

    # --- output ---------------------------------------------------------

    def build(self):
        self.floors()
        self.list_section()
        self.call_section()
        self.manager_section()
        self.refresh_section()

    def print_table(self):
        print("Median of repeated runs; spread = 10th to 90th percentile of the runs;")
        print("every ratio is a ratio of medians taken in this run.\n")
        head = "%-48s %11s  %-23s %8s  %-16s %-28s %s" % (
            "figure", "median", "spread p10 .. p90", "ratio", "of", "goal", "verdict")
        section = None
        print(head)
        for r in self.rows:
            if r.section != section:
                section = r.section
                print("\n" + section)
            f = r.fig
            if not f.ok:
                print("  %-46s %11s  %-23s %8s  %-16s %-28s %s" % (
                    r.label, "not measured", "(" + (f.missing or "") + ")", "", "", r.goal,
                    r.verdict or ""))
                continue
            lo, hi = spread(f)
            sp = "" if len(f.samples) < 2 else "%s .. %s" % (fmt_value(lo, f.unit), fmt_value(hi, f.unit))
            rt = "" if r.ratio is None else "%.2fx" % r.ratio
            print("  %-46s %11s  %-23s %8s  %-16s %-28s %s" % (
                r.label, fmt_value(f.median, f.unit), sp, rt, r.compared if rt or r.compared.startswith("floor:") else "",
                r.goal, r.verdict))

    def write_csv(self, path):
        with open(path, "w", newline="") as out:
            w = csv.writer(out)
            w.writerow(["section", "figure", "key", "unit", "median", "p10", "p90", "samples",
                        "ratio", "ratio_of", "goal", "verdict", "note"])
            for r in self.rows:
                f = r.fig
                if f.ok:
                    lo, hi = spread(f)
                    w.writerow([r.section, r.label, f.key, f.unit, "%.6g" % f.median, "%.6g" % lo,
                                "%.6g" % hi, len(f.samples),
                                "" if r.ratio is None else "%.4g" % r.ratio,
                                r.compared if r.ratio is not None else "", r.goal, r.verdict, ""])
                else:
                    w.writerow([r.section, r.label, f.key, "", "", "", "", 0, "", "", r.goal,
                                r.verdict or "not measured", f.missing or "not measured"])

    def missed(self):
        return [r for r in self.rows if r.verdict == "MISSED"]

    def unmeasured_goals(self):
        return [r for r in self.rows if r.goal and r.verdict == "not measured"]


def plot(report, outdir):
    """list-cost.png: the cost of listing N services, against N, log-log."""
    series = [
        ("service list", "list.service.n%d"),
        ("floor model (start + 2N round trips)", None),
        ("busctl list", "list.busctl.n%d"),
        ("sd-bus Introspect loop", "list.sdbus_introspect.n%d"),
    ]
    ns = report.list_ns()
    data_path = os.path.join(outdir, "list-cost.dat")
    rtt = report.get("floor.socket_round_trip")
    start = report.get("floor.program_start")
    with open(data_path, "w") as out:
        out.write("# N, then " + " | ".join(name for name, _ in series) + " (ms; median, p10, p90),\n")
        out.write("# then (t - start) / N in us for service list | busctl list | sd-bus loop, and 2 round trips\n")
        for n in ns:
            cols = [str(n)]
            for name, key in series:
                f = model("m", [(1, start), (2 * n, rtt)]) if key is None else report.get(key % n)
                if f is None or not f.ok:
                    cols += ["NaN"] * 3
                else:
                    lo, hi = spread(f)
                    cols += ["%.6g" % (f.median / 1000), "%.6g" % (lo / 1000), "%.6g" % (hi / 1000)]
            # Cost per service, (t - start) / N in microseconds, and the floor's 2 round trips.
            for key in ("list.service.n%d", "list.busctl.n%d", "list.sdbus_introspect.n%d"):
                f = report.get(key % n)
                ok = f is not None and f.ok and start is not None and start.ok
                cols.append("%.6g" % ((f.median - start.median) / n) if ok else "NaN")
            cols.append("%.6g" % (2 * rtt.median) if rtt is not None and rtt.ok else "NaN")
            out.write(" ".join(cols) + "\n")
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "list-cost.gp")
    png = os.path.join(outdir, "list-cost.png")
    try:
        subprocess.run(["gnuplot", "-e", "datafile='%s'; outfile='%s'" % (data_path, png), script],
                       check=True)
    except (OSError, subprocess.CalledProcessError) as e:
        print("bench: no plot (%s)" % e)
        return
    print("\nplot: %s" % png)


def report(figures, outdir, cores):
    r = Report(figures, cores)
    r.build()
    r.print_table()
    os.makedirs(outdir, exist_ok=True)
    r.write_csv(os.path.join(outdir, "results.csv"))
    missed = r.missed()
    print("\nGoals: %d met, %d missed, %d not measured." % (
        sum(1 for x in r.rows if x.verdict == "met"), len(missed), len(r.unmeasured_goals())))
    for m in missed:
        print("  missed: %s / %s (%s; goal %s)" % (m.section, m.label,
                                                    "%.2fx %s" % (m.ratio, m.compared) if m.ratio else "", m.goal))
    print("\ncsv: %s" % os.path.join(outdir, "results.csv"))
    plot(r, outdir)
