"""The table, the CSV and the plot, from the reduced figures.

Every comparison is a ratio of two medians measured in the same run. Models
(the floor of a command) are sums of measured floors; their spread is the
sum of the floors' p10 and p90.
"""
import csv
import math
import os
import subprocess
import textwrap

from stats import Figure


class Row:
    def __init__(self, section, label, fig, compared="", ratio=None, goal="", verdict="", gid=""):
        self.gid = gid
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
        self.add(s, "fresh connection + 1 round trip (*)", self.get("floor.connect_round_trip"),
                 compared="round trip", ratio=ratio(self.get("floor.connect_round_trip"),
                                                    self.get("floor.socket_round_trip")))
        self.add(s, "start of a trivial C++ program", self.get("floor.program_start"))
        self.add(s, "system calls of that start (strace)", self.get("floor.program_start_syscalls"))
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
                     verdict=judge(r_floor, lambda r: r <= 1.5) if goal_floor else "",
                     gid="list_floor" if goal_floor else "")
            self.add(s, "floor model: start + 2N round trips", floor)
            self.add(s, "busctl list (N names)", busctl, compared="service list", ratio=r_busctl,
                     goal=">= 5 x service list" if goal_floor else "",
                     verdict=judge(r_busctl, lambda r: r >= 5) if goal_floor else "",
                     gid="list_busctl" if goal_floor else "")
            self.add(s, "sd-bus Introspect loop (N names)", loop, compared="service list",
                     ratio=ratio(loop, svc))
            if self.get("list.syscalls_per_service") and n == max(self.list_ns()[:3] or [0]):
                self.add(s, "system calls per service (strace)", self.get("list.syscalls_per_service"),
                         compared="floor: 4")
            if self.get("list.busctl_syscalls_per_name") and n == max(self.list_ns()[:3] or [0]):
                self.add(s, "busctl list: system calls per name (strace)",
                         self.get("list.busctl_syscalls_per_name"))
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
                     verdict=judge(worst, lambda w: w <= 1.25) if last and len(ns) > 1 else "",
                     gid="list_flat" if last and len(ns) > 1 else "")

    def call_section(self):
        s = "service call NAME 1 i32 5 s16 hello"
        svc = self.get("call.service")
        floor = model("call.floor", [(1, self.get("floor.program_start")), (3, self.get("floor.socket_round_trip"))])
        send = self.get("call.dbus_send")
        busctl = self.get("call.busctl")
        r_floor = ratio(svc, floor)
        r_send = ratio(send, svc)
        self.add(s, "service call", svc, compared="floor model", ratio=r_floor, goal="<= 1.3 x floor",
                 verdict=judge(r_floor, lambda r: r <= 1.3), gid="call_floor")
        self.add(s, "floor model: start + 3 round trips", floor)
        with_connections = model("call.model_connections", [
            (1, self.get("floor.program_start")), (2, self.get("floor.connect_round_trip")),
            (1, self.get("floor.socket_round_trip"))])
        self.add(s, "start + 2 fresh connections + 1 round trip (*)", with_connections,
                 compared="service call", ratio=ratio(with_connections, svc))
        self.add(s, "dbus-send --print-reply", send, compared="service call", ratio=r_send,
                 goal="> 1 x service call", verdict=judge(r_send, lambda r: r > 1), gid="call_dbus_send")
        self.add(s, "busctl call", busctl, compared="service call", ratio=ratio(busctl, svc))
        if self.get("call.syscalls"):
            self.add(s, "system calls of one service call (strace)", self.get("call.syscalls"),
                     compared="trivial start", ratio=ratio(self.get("call.syscalls"),
                                                           self.get("floor.program_start_syscalls")))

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
                     verdict=judge(grows, lambda g: g > 1.0) if last_in_cores and c > 1 else "",
                     gid="manager_growth" if last_in_cores and c > 1 else "")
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
                     verdict=judge(r, lambda x: x < 10) if is_goal else "",
                     gid="manager_p99" if is_goal else "")
        for k in sorted(k for k in self.figures if k.startswith("manager.list_services.")):
            self.add(s, "listServices() of %s names, in process" % k.split(".")[-1], self.get(k),
                     compared="round trip", ratio=ratio(self.get(k), self.get("floor.socket_round_trip")))

    def refresh_section(self):
        s = "nativeDockBatteryUpdate, JVM, real files (tmpfs in a mount namespace)"
        jni = self.get("refresh.jni")
        # The floor timed in the same JVM, batch by batch in turn with the
        # refresh, when the helper library was built; else the floor program's.
        floor = self.get("refresh.c_floor_jvm")
        if floor is None or not floor.ok:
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
                 verdict=judge(r_floor, lambda r: r <= 1.1), gid="refresh_floor")
        self.add(s, "C floor: the same 6 open+read+close, same JVM", self.get("refresh.c_floor_jvm"))
        self.add(s, "C floor: the same, separate processes", self.get("refresh.c_floor"),
                 compared="JNI refresh", ratio=ratio(self.get("refresh.c_floor"), jni))
        self.add(s, "Java FileInputStream refresh", stream, compared="JNI refresh", ratio=ratio(stream, jni),
                 goal=">= 1.5 x JNI (best Java)" if best_java is stream else "",
                 verdict=judge(r_java, lambda r: r >= 1.5) if best_java is stream and stream is not None else "",
                 gid="refresh_java" if best_java is stream else "")
        self.add(s, "Java Files.readAllBytes refresh", nio, compared="JNI refresh", ratio=ratio(nio, jni),
                 goal=">= 1.5 x JNI (best Java)" if best_java is nio and nio is not None else "",
                 verdict=judge(r_java, lambda r: r >= 1.5) if best_java is nio and nio is not None else "",
                 gid="refresh_java" if best_java is nio else "")
        self.add(s, "JNI refresh, nothing found at load", self.get("refresh.jni_nothing_found"))
        self.add(s, "native refresh without a JVM (fake VM)", self.get("refresh.native_no_jvm"),
                 compared="floor, same proc", ratio=ratio(self.get("refresh.native_no_jvm"),
                                                          self.get("refresh.c_floor_no_jvm")))
        self.add(s, "C floor in that process, batches in turn", self.get("refresh.c_floor_no_jvm"))
        alloc = self.get("refresh.allocations")
        self.add(s, "heap allocations per refresh (counting malloc)", alloc, goal="0",
                 verdict=judge(alloc.median if alloc and alloc.ok else None, lambda v: v == 0),
                 gid="refresh_alloc")
        opens = self.get("refresh.opens_jvm")
        self.add(s, "files opened per refresh (strace, JVM)", opens, goal="6",
                 verdict=judge(opens.median if opens and opens.ok else None, lambda v: v <= 6),
                 gid="refresh_opens")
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
        print("every ratio is a ratio of medians taken in this run.")
        loads = ["%.2f" % f.median if f is not None and f.ok else "?"
                 for f in (self.get("machine.load_at_start"), self.get("machine.load_at_end"))]
        print("Machine: %s, %d cores, Linux %s; load average %s at the start, %s at the end.\n" % (
            cpu_model(), self.cores, os.uname().release, loads[0], loads[1]))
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


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


def med(report, key):
    f = report.get(key)
    return f.median if f is not None and f.ok else None


def closing_notes(report):
    """Why each missed goal was missed and what would close it, in the
    figures of this run."""
    g = lambda k: med(report, k)  # noqa: E731
    rtt, start, conn = g("floor.socket_round_trip"), g("floor.program_start"), g("floor.connect_round_trip")
    notes = []
    missed = {r.gid: r for r in report.rows if r.gid and r.verdict == "MISSED"}

    if "list_floor" in missed or "list_busctl" in missed:
        per = report.per_service(1000)
        sc = g("list.syscalls_per_service")
        if per is not None and rtt is not None:
            text = ("service list at N = 1000 spends %.0f us per service where the model allows two round "
                    "trips, %.0f us." % (per, 2 * rtt))
            if sc is not None:
                text += (" strace counts %.1f system calls per service in the tool against the model's 4: "
                         "the rest are the seven writes of its output line. Every piece of a line and its "
                         "line end are writes of their own, and aout holds nothing back, which is the "
                         "tool's interface (the line shows before a query that may hang, and both streams "
                         "keep their order on one file)." % sc)
            text += (" The rest of the gap lies outside the tool: each service crosses three processes "
                     "(tool, manager, service), each woken from a blocking recv, and both servers read a "
                     "request in two recv calls (its length, then its body). What would close part of "
                     "it: one recv per request in the host stand-in's servers, keeping the bytes of a "
                     "pipelined request for the next read; the tool's writes stay, as scripts and the "
                     "stream order rely on them.")
            notes.append(text)
    if "list_busctl" in missed:
        b = g("list.busctl.n1000")
        if b is not None and start is not None and rtt is not None:
            per_name = (b - start) / 1000
            sc_busctl = g("list.busctl_syscalls_per_name")
            notes.append(
                "busctl list costs %.0f us per name: for each name it asks the bus daemon for the owner and "
                "its credentials and reads the owner's /proc entries (comm, stat, cgroup)%s. Even at its floor of two round trips per service (%.0f us) the tool would be "
                "%.1f x faster, so the 5 x goal is reachable only with the tool at about %.2f x its floor "
                "model." % (per_name, " - %.0f system calls per name" % sc_busctl if sc_busctl else "",
                            2 * rtt, per_name / (2 * rtt),
                            (b / 5) / (start + 2000 * rtt)))
    if "list_flat" in missed:
        notes.append("The cost per service grows with N: a lookup or a reply in the manager or the tool "
                     "does work that grows with the number of names; the per-N rows show where it steps up.")
    if "call_floor" in missed and conn is not None and rtt is not None and start is not None:
        svc = g("call.service")
        extra = conn - rtt
        notes.append(
            "service call opens two connections (to the manager, then to the service), and both servers "
            "start a thread for each accepted connection: a fresh connection with its first round trip "
            "costs %.0f us here, %.0f us more than a round trip on an open connection. With them the model "
            "is %.2f ms and the tool is at %.2f x of it, while strace counts only %s system calls more "
            "than the trivial program's start. What would close it: serve connections from a pool of "
            "threads or one event loop in the host stand-in instead of a new thread per connection."
            % (conn, extra, (start + 2 * conn + rtt) / 1000, svc / (start + 2 * conn + rtt),
               "%.0f" % (g("call.syscalls") - g("floor.program_start_syscalls"))
               if g("call.syscalls") is not None and g("floor.program_start_syscalls") is not None else "a few"))
    if "call_dbus_send" in missed:
        notes.append("dbus-send is faster than service call here: see the note on fresh connections above.")
    if "manager_growth" in missed:
        notes.append("The lookup rate stops growing before the core count: the manager serialises lookups "
                     "(a registry lock held across the reply, or one serving thread).")
    if "manager_p99" in missed:
        rate = g("manager.lookup_rate.c256")
        p99 = g("manager.lookup_p99.c256")
        p50_1 = g("manager.lookup_p50.c1")
        if rate and p99 and p50_1:
            mean = 256 / rate * 1e6
            need = 256 / (10 * p50_1 * 1e-6)
            notes.append(
                "With 256 clients in a closed loop each lookup waits behind the others: at %.0f k lookups/s "
                "the mean latency cannot be below 256 / rate = %.0f us (Little's law), and p99 is %.1f x "
                "that mean, so nothing stalls beyond the queue itself. p99 under 10 x the single client's "
                "p50 (%.0f us) needs at least %.2f M lookups/s, %.1f x this run's rate, with clients and "
                "manager sharing %d cores (%.0f us of core time per lookup at this rate, both sides "
                "together). What would close it is a cheaper lookup: one recv per request instead of two in "
                "the manager, and fewer wake-ups per request."
                % (rate / 1000, mean, p99 / mean, 10 * p50_1, need / 1e6, need / rate, report.cores,
                   report.cores / rate * 1e6))
    if "refresh_floor" in missed:
        notes.append("The JNI refresh costs more than the six open+read+close: the native call and the six "
                     "field writes, or a read that is not the single read per file of the floor.")
    if "refresh_java" in missed:
        jni, floor = g("refresh.jni"), g("refresh.c_floor_jvm") or g("refresh.c_floor")
        java = min(x for x in (g("refresh.java_stream"), g("refresh.java_readallbytes")) if x is not None)
        if jni and floor:
            text = ("The best pure-Java refresh costs %.1f us, %.2f x the JNI one: both are bound by the same "
                    "six open+read+close, whose C floor is %.1f us; Java adds %.1f us per file for its stream "
                    "object and descriptor bookkeeping." % (java, java / jni, floor, (java - floor) / 6))
            if java / 1.5 < floor:
                text += (" 1.5 x faster than it is %.1f us, below the floor itself: no refresh that opens, "
                         "reads and closes the six files, as the update must on every call, can meet this "
                         "goal here, and nothing in the library would close it." % (java / 1.5))
            notes.append(text)
    if "refresh_alloc" in missed:
        notes.append("The refresh allocates: see the counting-malloc row; every allocation is on the path of "
                     "a call that should use only its two local buffers.")
    if "refresh_opens" in missed:
        notes.append("The refresh opens more than six files per call: see the strace rows.")
    return notes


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
    print("\nplot: %s" % os.path.relpath(png))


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
    notes = closing_notes(r)
    if notes:
        print("\nWhy, and what would close it:")
        for n in notes:
            print(textwrap.fill(n, 100, initial_indent="  - ", subsequent_indent="    "))
    print("\n(*) not part of any goal: shows what a fresh connection to a server that starts a thread")
    print("    per connection costs, as the host's service manager and service processes do.")
    print("\ncsv: %s" % os.path.relpath(os.path.join(outdir, "results.csv")))
    plot(r, outdir)
