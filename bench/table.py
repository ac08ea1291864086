"""The table, the CSV and the plot, from the reduced figures.

Every comparison is a ratio of two medians measured in the same run. Models
(the floor of a command) are sums of measured floors; their spread is the
sum of the floors' p10 and p90. Every note printed under the table is made
of this run's figures.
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


def scaled(key, fig, factor):
    """fig with every sample multiplied by factor (a per-item cost)."""
    if fig is None or not fig.ok:
        return Figure(key, "us", [], fig.missing if fig is not None else "not measured")
    return Figure(key, fig.unit, [s * factor for s in fig.samples])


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


# strace's counts by kind, as bench/steps/common.sh adds them up.
SYSCALL_PARTS = ("socket", "write", "connection", "other")
SYSCALL_PART_NAMES = {"socket": "sends and receives", "write": "writes",
                      "connection": "connection calls",
                      "other": "other"}


class Report:
    def __init__(self, figures, cores):
        self.figures = figures
        # The run's own count where it wrote one; the table may be made later.
        recorded = figures.get("machine.cores")
        self.cores = int(recorded.median) if recorded is not None and recorded.ok else cores
        self.rows = []

    def cores_text(self):
        online = self.med("machine.cores_online")
        if online is not None and int(online) != self.cores:
            return "%d of its %d cores (the run's CPU affinity)" % (self.cores, online)
        return "%d cores" % self.cores

    def get(self, key):
        return self.figures.get(key)

    def med(self, key):
        f = self.get(key)
        return f.median if f is not None and f.ok else None

    def add(self, section, label, fig, **kw):
        if fig is None:
            fig = Figure(label, "", [], "not measured")
        self.rows.append(Row(section, label, fig, **kw))

    def list_ns(self):
        return sorted({int(k.split(".n")[1].split(".")[0]) for k in self.figures
                       if k.startswith("list.service.n")})

    def syscall_n(self):
        """The N at which the system calls were counted: the largest N up to 1000."""
        ns = [n for n in self.list_ns() if n <= 1000]
        return max(ns) if ns else None

    # --- sections -------------------------------------------------------

    def floors(self):
        s = "Floors"
        hot, cold = self.get("floor.round_trip_hot"), self.get("floor.round_trip_cold")
        self.add(s, "round trip, 2 processes, hot (back to back)", hot)
        self.add(s, "round trip, 2 processes, cold (both idle before)", cold, compared="hot",
                 ratio=ratio(cold, hot))
        chot, ccold = self.get("floor.connect_hot"), self.get("floor.connect_cold")
        self.add(s, "connect + first round trip, hot", chot)
        self.add(s, "connect + first round trip, cold", ccold, compared="hot", ratio=ratio(ccold, chot))
        self.add(s, "start of a trivial C++ program (wall)", self.get("floor.program_start.wall"))
        self.add(s, "start of a trivial C++ program (CPU)", self.get("floor.program_start.cpu"))
        self.add(s, "system calls of that start (strace)", self.get("floor.program_start_syscalls.total"))
        self.add(s, "open+read+close, 1 tmpfs file", self.get("floor.file_read_1"))
        self.add(s, "open+read+close, 6 tmpfs files", self.get("floor.file_read_6"))

    def tool_cost(self):
        n = self.syscall_n()
        if n is None:
            self.add("The tool's own cost", "service list", None)
            return
        s = "The tool's own cost: service list, N = %d, per listed service" % n
        per = 1.0 / n
        tool = scaled("tool.cpu", self.get("list.service.n%d.cpu" % n), per)
        floor = scaled("floor.cpu", self.get("list.floor.n%d.cpu" % n), per)
        r = ratio(tool, floor)
        self.add(s, "CPU time of the service process (user+sys)", tool, compared="floor program", ratio=r,
                 goal="<= 1.3 x floor program", verdict=judge(r, lambda x: x <= 1.3), gid="tool_cpu")
        self.add(s, "  user", scaled("tool.user", self.get("list.service.n%d.user" % n), per))
        self.add(s, "  system", scaled("tool.sys", self.get("list.service.n%d.sys" % n), per))
        per_lookup = self.med("list.floor_connects_per_lookup")
        how = {1: " (a connection per lookup)", 0: " (a connection per server)"}.get(per_lookup, "")
        self.add(s, "floor program%s" % how, floor)
        self.add(s, "  user", scaled("floor.user", self.get("list.floor.n%d.user" % n), per))
        self.add(s, "  system", scaled("floor.sys", self.get("list.floor.n%d.sys" % n), per))
        calls = self.get("list.syscalls.total")
        self.add(s, "system calls of the tool (strace)", calls, goal="<= 5",
                 verdict=judge(calls.median if calls is not None and calls.ok else None, lambda v: v <= 5),
                 gid="tool_syscalls")
        for part in SYSCALL_PARTS:
            self.add(s, "  " + SYSCALL_PART_NAMES[part], self.get("list.syscalls." + part))
        self.add(s, "system calls of the floor program (strace)", self.get("list.floor_syscalls.total"))
        for part in SYSCALL_PARTS:
            self.add(s, "  " + SYSCALL_PART_NAMES[part], self.get("list.floor_syscalls." + part))

    def list_section(self):
        hot = self.get("floor.round_trip_hot")
        start = self.get("floor.program_start.wall")
        for n in self.list_ns():
            s = "service list, N = %d, output into a pipe (servers: the host stand-in's)" % n
            svc = self.get("list.service.n%d.wall" % n)
            floor = self.get("list.floor.n%d.wall" % n)
            loop = self.get("list.sdbus_introspect.n%d.wall" % n)
            busctl = self.get("list.busctl.n%d.wall" % n)
            self.add(s, "service list", svc)
            self.add(s, "floor program (same servers)", floor, compared="service list", ratio=ratio(floor, svc))
            self.add(s, "model: start + 2N hot round trips", model("list.model.n%d" % n, [(1, start), (2 * n, hot)]),
                     compared="service list", ratio=ratio(model("m", [(1, start), (2 * n, hot)]), svc))
            r_loop = ratio(loop, svc)
            self.add(s, "sd-bus Introspect loop (N names)", loop, compared="service list", ratio=r_loop,
                     goal="> 1 x service list", verdict=judge(r_loop, lambda x: x > 1), gid="list_sdbus_n%d" % n)
            if busctl is not None:
                r_busctl = ratio(busctl, svc)
                is_goal = n == 1000
                self.add(s, "busctl list (N names)", busctl, compared="service list", ratio=r_busctl,
                         goal=">= 2.5 x (information)" if is_goal else "",
                         verdict=judge(r_busctl, lambda x: x >= 2.5) if is_goal else "",
                         gid="list_busctl" if is_goal else "")
            if n == self.syscall_n() and self.get("list.busctl_syscalls.total") is not None:
                self.add(s, "busctl list: system calls per name (strace)", self.get("list.busctl_syscalls.total"))

    def call_section(self):
        s = "service call NAME 1 i32 5 s16 hello, output into a pipe (servers: the host stand-in's)"
        svc = self.get("call.service.wall")
        start = self.get("floor.program_start.wall")
        floor = model("call.floor", [(1, start), (2, self.get("floor.connect_cold")),
                                     (1, self.get("floor.round_trip_hot"))])
        send = self.get("call.dbus_send.wall")
        busctl = self.get("call.busctl.wall")
        r_floor = ratio(svc, floor)
        self.add(s, "service call", svc, compared="floor model", ratio=r_floor, goal="<= 1.15 x floor model",
                 verdict=judge(r_floor, lambda r: r <= 1.15), gid="call_floor")
        self.add(s, "model: start + 2 cold contacts + 1 hot trip", floor)
        r_send, r_busctl = ratio(send, svc), ratio(busctl, svc)
        self.add(s, "dbus-send --print-reply", send, compared="service call", ratio=r_send,
                 goal="> 1 x service call", verdict=judge(r_send, lambda r: r > 1), gid="call_dbus_send")
        self.add(s, "busctl call", busctl, compared="service call", ratio=r_busctl,
                 goal="> 1 x service call", verdict=judge(r_busctl, lambda r: r > 1), gid="call_busctl")
        self.add(s, "CPU time of the service process", self.get("call.service.cpu"), compared="trivial start",
                 ratio=ratio(self.get("call.service.cpu"), self.get("floor.program_start.cpu")))
        self.add(s, "system calls of one service call (strace)", self.get("call.syscalls.total"),
                 compared="trivial start", ratio=ratio(self.get("call.syscalls.total"),
                                                       self.get("floor.program_start_syscalls.total")))

    def open_percents(self):
        return sorted(int(k[len("manager.open.at"):-len(".p99")]) for k in self.figures
                      if k.startswith("manager.open.at") and k.endswith(".p99"))

    def manager_section(self):
        s = "servicemanager, checkService of registered names (the host stand-in)"
        clients = sorted(int(k.split(".c")[-1]) for k in self.figures if k.startswith("manager.closed.rate.c"))
        for c in clients:
            self.add(s, "closed loop, %d client%s: lookups/s" % (c, "" if c == 1 else "s"),
                     self.get("manager.closed.rate.c%d" % c))
            self.add(s, "  latency p50", self.get("manager.closed.p50.c%d" % c))
        peak_clients = self.med("manager.peak_clients")
        peak = self.get("manager.closed.rate.c%d" % peak_clients) if peak_clients else None
        unloaded = self.get("manager.open.unloaded.p50")
        self.add(s, "unloaded: open loop, 1 client, 1000/s: p50", unloaded)
        self.add(s, "  p99", self.get("manager.open.unloaded.p99"))
        for p in self.open_percents():
            label = "open loop, %d %% of the peak, %d clients" % (p, peak_clients or 0)
            target = scaled("target", peak, p / 100.0)
            reached = self.get("manager.open.at%d.rate" % p)
            self.add(s, label + ": lookups/s", reached, compared="the target", ratio=ratio(reached, target))
            self.add(s, "  latency p50", self.get("manager.open.at%d.p50" % p))
            p99 = self.get("manager.open.at%d.p99" % p)
            r = ratio(p99, unloaded)
            is_goal = p == 75
            self.add(s, "  latency p99", p99, compared="unloaded p50", ratio=r,
                     goal="<= 10 x unloaded p50" if is_goal else "",
                     verdict=judge(r, lambda x: x <= 10) if is_goal else "",
                     gid="manager_p99" if is_goal else "")
        crossing = self.p99_crossing()
        self.add(s, "rate at which p99 passes 1 ms (interpolated)", crossing)
        for k in sorted(k for k in self.figures if k.startswith("manager.list_services.")):
            self.add(s, "listServices() of %s names, in process" % k.split(".")[-1], self.get(k))

    def p99_crossing(self):
        """The reached rate at which p99 first passes 1 ms, interpolated
        between the two open-loop loads around it."""
        points = []
        unloaded = (self.med("manager.open.unloaded.rate"), self.med("manager.open.unloaded.p99"))
        if None not in unloaded:
            points.append(unloaded)
        for p in self.open_percents():
            rate, p99 = self.med("manager.open.at%d.rate" % p), self.med("manager.open.at%d.p99" % p)
            if rate is not None and p99 is not None:
                points.append((rate, p99))
        if not points:
            return Figure("manager.p99_1ms_rate", "per_s", [], "not measured")
        prev = None
        for rate, p99 in points:
            if p99 > 1000:
                if prev is None:
                    return Figure("manager.p99_1ms_rate", "per_s", [],
                                  "p99 is above 1 ms already at %.1f k/s" % (rate / 1000))
                (r0, q0) = prev
                rate_at = r0 + (rate - r0) * (1000 - q0) / (p99 - q0) if p99 != q0 else rate
                return Figure("manager.p99_1ms_rate", "per_s", [rate_at])
            prev = (rate, p99)
        return Figure("manager.p99_1ms_rate", "per_s", [], "p99 stays under 1 ms up to %.0f k/s" % (points[-1][0] / 1000))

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
                 goal=">= 1.3 x JNI (best Java)" if best_java is stream else "",
                 verdict=judge(r_java, lambda r: r >= 1.3) if best_java is stream and stream is not None else "",
                 gid="refresh_java" if best_java is stream else "")
        self.add(s, "Java Files.readAllBytes refresh", nio, compared="JNI refresh", ratio=ratio(nio, jni),
                 goal=">= 1.3 x JNI (best Java)" if best_java is nio and nio is not None else "",
                 verdict=judge(r_java, lambda r: r >= 1.3) if best_java is nio and nio is not None else "",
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
        self.add(s, "files opened per refresh (strace, JVM)", opens, goal="<= 6",
                 verdict=judge(opens.median if opens and opens.ok else None, lambda v: v <= 6),
                 gid="refresh_opens")
        self.add(s, "opens per refresh (counting open, fake VM)", self.get("refresh.opens_no_jvm"))
        dirs = self.get("refresh.dir_opens_jvm")
        if dirs is not None:
            self.add(s, "directory opens per refresh (strace, JVM)", dirs)

    # --- output ---------------------------------------------------------

    def build(self):
        self.floors()
        self.tool_cost()
        self.list_section()
        self.call_section()
        self.manager_section()
        self.refresh_section()

    def print_table(self):
        print("Median of repeated runs; spread = 10th to 90th percentile of the runs;")
        print("every ratio is a ratio of medians taken in this run.")
        loads = ["%.2f" % f.median if f is not None and f.ok else "?"
                 for f in (self.get("machine.load_at_start"), self.get("machine.load_at_end"))]
        print("Machine: %s, %s, Linux %s; load average (whole machine) %s at the start, %s at the end.\n" % (
            cpu_model(), self.cores_text(), os.uname().release, loads[0], loads[1]))
        head = "%-52s %11s  %-23s %8s  %-16s %-28s %s" % (
            "figure", "median", "spread p10 .. p90", "ratio", "of", "goal", "verdict")
        section = None
        print(head)
        for r in self.rows:
            if r.section != section:
                section = r.section
                print("\n" + section)
            f = r.fig
            if not f.ok:
                print("  %-50s %11s  %-23s %8s  %-16s %-28s %s" % (
                    r.label, "not measured", "(" + (f.missing or "") + ")", "", "", r.goal,
                    r.verdict or ""))
                continue
            lo, hi = spread(f)
            sp = "" if len(f.samples) < 2 else "%s .. %s" % (fmt_value(lo, f.unit), fmt_value(hi, f.unit))
            rt = "" if r.ratio is None else "%.2fx" % r.ratio
            print("  %-50s %11s  %-23s %8s  %-16s %-28s %s" % (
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



def closing_notes(report):
    """For each missed goal, what this run's own figures say about it."""
    g = report.med
    notes = []
    missed = {r.gid for r in report.rows if r.gid and r.verdict == "MISSED"}
    n = report.syscall_n()

    if "tool_cpu" in missed and n:
        t, f = g("list.service.n%d.cpu" % n), g("list.floor.n%d.cpu" % n)
        tu, ts = g("list.service.n%d.user" % n), g("list.service.n%d.sys" % n)
        fu, fs = g("list.floor.n%d.user" % n), g("list.floor.n%d.sys" % n)
        tc, fc = g("list.syscalls.total"), g("list.floor_syscalls.total")
        if None not in (t, f, tu, ts, fu, fs):
            text = ("At N = %d the service process uses %.1f us of CPU per listed service, the floor program "
                    "%.1f us: %.1f us more, %.1f us of it in user space (%.1f against %.1f) and %.1f us in "
                    "the kernel (%.1f against %.1f)." % (n, t / n, f / n, (t - f) / n, (tu - fu) / n, tu / n,
                                                         fu / n, (ts - fs) / n, ts / n, fs / n))
            if tc is not None and fc:
                text += (" It makes %.2f system calls per service against the floor's %.2f; at the floor's own "
                         "%.2f us of kernel time per call, the %.2f extra calls come to %.1f us."
                         % (tc, fc, fs / n / fc, tc - fc, (tc - fc) * fs / n / fc))
            notes.append(text)
    if "tool_syscalls" in missed:
        tc = g("list.syscalls.total")
        parts = [(g("list.syscalls." + p), SYSCALL_PART_NAMES[p]) for p in SYSCALL_PARTS]
        if tc is not None and None not in [p for p, _ in parts]:
            text = ("The tool makes %.2f system calls per listed service: %s (connection calls: socket, connect, "
                    "fcntl, getsockopt and close)."
                    % (tc, ", ".join("%.2f %s" % (p, name) for p, name in parts)))
            if g("list.floor_connects_per_lookup") == 1:
                text += (" It connects once for every lookup (strace counted at least one connect per listed "
                         "service), so its %.2f connection calls per service open and close that lookup's "
                         "connection." % parts[2][0])
            trips, writes = parts[0][0] / 2, parts[1][0]
            if abs(trips - writes) < 0.05:
                text += (" The writes match the round trips (%.2f per service, half the sends and receives): "
                         "one write before each transaction." % trips)
            fc = g("list.floor_syscalls.total")
            fparts = [(g("list.floor_syscalls." + p), SYSCALL_PART_NAMES[p]) for p in SYSCALL_PARTS]
            if fc is not None and None not in [p for p, _ in fparts]:
                text += " The floor program makes %.2f: %s." % (
                    fc, ", ".join("%.2f %s" % (p, name) for p, name in fparts))
            notes.append(text)
    for ln in report.list_ns():
        if "list_sdbus_n%d" % ln not in missed:
            continue
        svc, loop, floor = g("list.service.n%d.wall" % ln), g("list.sdbus_introspect.n%d.wall" % ln), \
            g("list.floor.n%d.wall" % ln)
        start = g("floor.program_start.wall")
        if None in (svc, loop, start):
            continue
        text = ("At N = %d service list takes %.2f ms and the Introspect loop %.2f ms, %.1f against %.1f us "
                "per name once the start of a program (%.2f ms) is taken off."
                % (ln, svc / 1000, loop / 1000, (svc - start) / ln, (loop - start) / ln, start / 1000))
        if floor is not None:
            text += (" The floor program, making the same socket calls to the same servers, takes %.2f ms "
                     "(%.1f us per name): %.0f %% of the tool's time is spent in calls any client of these "
                     "servers would make." % (floor / 1000, (floor - start) / ln, 100 * floor / svc))
            if floor >= loop:
                text += " The floor program alone takes %.2f x the Introspect loop." % (floor / loop)
        notes.append(text)
    if "list_busctl" in missed:
        b, svc = g("list.busctl.n1000.wall"), g("list.service.n1000.wall")
        floor = g("list.floor.n1000.wall")
        if b is not None and svc is not None:
            text = ("busctl list at N = 1000 takes %.2f ms, %.2f x service list (%.2f ms)%s."
                    % (b / 1000, b / svc, svc / 1000,
                       "; it makes %.1f system calls per name" % g("list.busctl_syscalls.total")
                       if g("list.busctl_syscalls.total") is not None else ""))
            if floor is not None and b / 2.5 < floor:
                text += (" 2.5 x would need service list at %.2f ms, below the floor program's %.2f ms."
                         % (b / 2.5 / 1000, floor / 1000))
            notes.append(text)
    if "call_floor" in missed:
        svc, start = g("call.service.wall"), g("floor.program_start.wall")
        cold, hot = g("floor.connect_cold"), g("floor.round_trip_hot")
        if None not in (svc, start, cold, hot):
            m = start + 2 * cold + hot
            text = ("service call takes %.2f ms against its model of %.2f ms (start %.2f ms, two cold contacts "
                    "of %.0f us, one hot round trip of %.1f us): %.0f us above it."
                    % (svc / 1000, m / 1000, start / 1000, cold, hot, svc - m))
            cpu, start_cpu = g("call.service.cpu"), g("floor.program_start.cpu")
            if cpu is not None and start_cpu is not None:
                text += (" Its CPU time is %.0f us against the trivial program's %.0f us: at most %.0f us "
                         "of the %.0f us above the model can be the tool's own work."
                         % (cpu, start_cpu, max(0.0, cpu - start_cpu), svc - m))
            calls, start_calls = g("call.syscalls.total"), g("floor.program_start_syscalls.total")
            if calls is not None and start_calls is not None:
                text += " It makes %.0f system calls, %.0f more than the trivial program." % (calls, calls - start_calls)
            notes.append(text)
    for gid, key, name in (("call_dbus_send", "call.dbus_send.wall", "dbus-send --print-reply"),
                           ("call_busctl", "call.busctl.wall", "busctl call")):
        if gid in missed and g(key) is not None and g("call.service.wall") is not None:
            notes.append("%s takes %.2f ms, service call %.2f ms." % (name, g(key) / 1000,
                                                                     g("call.service.wall") / 1000))
    if "manager_p99" in missed:
        p99, p50, u = g("manager.open.at75.p99"), g("manager.open.at75.p50"), g("manager.open.unloaded.p50")
        rate = g("manager.open.at75.rate")
        if None not in (p99, p50, u, rate):
            text = ("At 75 %% of the closed-loop peak (%.0f k lookups/s served) p99 is %.0f us, %.1f x the "
                    "unloaded p50 of %.0f us, while p50 at that load is %.0f us."
                    % (rate / 1000, p99, p99 / u, u, p50))
            la, lb = g("machine.load_at_start"), g("machine.load_at_end")
            if la is not None and lb is not None:
                text += (" The machine's load average was %.1f at the start of the run and %.1f at its end; "
                         "the run had %s for the clients, the manager and everything else it started."
                         % (la, lb, report.cores_text()))
            notes.append(text)
    if "refresh_floor" in missed:
        jni, floor = g("refresh.jni"), g("refresh.c_floor_jvm") or g("refresh.c_floor")
        if jni and floor:
            notes.append("The JNI refresh costs %.1f us against %.1f us for the six open+read+close alone."
                         % (jni, floor))
    if "refresh_java" in missed:
        jni, floor = g("refresh.jni"), g("refresh.c_floor_jvm") or g("refresh.c_floor")
        javas = [x for x in (g("refresh.java_stream"), g("refresh.java_readallbytes")) if x is not None]
        if jni and floor and javas:
            java = min(javas)
            text = ("The best pure-Java refresh costs %.1f us, %.2f x the JNI one (%.1f us); the C floor of "
                    "the six open+read+close is %.1f us." % (java, java / jni, jni, floor))
            if java / 1.3 < floor:
                text += (" 1.3 x faster than that Java refresh is %.1f us, below the floor." % (java / 1.3))
            notes.append(text)
    if "refresh_alloc" in missed:
        notes.append("The refresh allocates %g times per call (counting malloc)." % g("refresh.allocations"))
    if "refresh_opens" in missed:
        notes.append("The refresh opens %g files per call (strace, JVM)." % g("refresh.opens_jvm"))
    return notes


def plot(report, outdir):
    """list-cost.png: the cost of listing N services, against N, log-log."""
    series = [
        ("service list", "list.service.n%d.wall"),
        ("floor program", "list.floor.n%d.wall"),
        ("busctl list", "list.busctl.n%d.wall"),
        ("sd-bus Introspect loop", "list.sdbus_introspect.n%d.wall"),
    ]
    ns = report.list_ns()
    data_path = os.path.join(outdir, "list-cost.dat")
    start = report.get("floor.program_start.wall")
    with open(data_path, "w") as out:
        out.write("# N, then " + " | ".join(name for name, _ in series) + " (ms; median, p10, p90),\n")
        out.write("# then (t - start) / N in us for the same four\n")
        for n in ns:
            cols = [str(n)]
            for _, key in series:
                f = report.get(key % n)
                if f is None or not f.ok:
                    cols += ["NaN"] * 3
                else:
                    lo, hi = spread(f)
                    cols += ["%.6g" % (f.median / 1000), "%.6g" % (lo / 1000), "%.6g" % (hi / 1000)]
            for _, key in series:
                f = report.get(key % n)
                ok = f is not None and f.ok and start is not None and start.ok
                cols.append("%.6g" % ((f.median - start.median) / n) if ok else "NaN")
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
        print("  missed: %s / %s (%s; goal %s)" % (m.section, m.label.strip(),
                                                    "%.2fx %s" % (m.ratio, m.compared) if m.ratio else
                                                    fmt_value(m.fig.median, m.fig.unit), m.goal))
    notes = closing_notes(r)
    if notes:
        print("\nWhat this run's figures say about the missed goals:")
        for n in notes:
            print(textwrap.fill(n, 100, initial_indent="  - ", subsequent_indent="    "))
    print("\ncsv: %s" % os.path.relpath(os.path.join(outdir, "results.csv")))
    plot(r, outdir)
