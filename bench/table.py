"""The table, the CSV and the plot, from the reduced figures.

Every comparison is a ratio of two medians measured in the same run. Models
(the floor of a command) are sums of measured floors; their spread is the
sum of the floors' p10 and p90. A cost per listed service is a slope: the
difference between the runs at two N of one serving process, over the
difference of the N, so that what a run pays once does not count. A missed
goal gets one line of this run's figures next to it.
"""
import csv
import math
import os
import subprocess
import textwrap

from stats import Figure


class Row:
    def __init__(self, section, label, fig, compared="", ratio=None, goal="", verdict="", gid="", note=""):
        self.gid = gid
        self.note = note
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
    """a's median over b's; none when b's is not above 0 (a slope lost in
    the runs' noise has no ratio)."""
    if a is None or b is None or not a.ok or not b.ok or b.median <= 0:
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
SYSCALL_PARTS = ("socket", "ioctl", "write", "connection", "other")
SYSCALL_PART_NAMES = {"socket": "sends and receives", "ioctl": "driver ioctls", "write": "writes",
                      "connection": "connection calls (socket, connect, fcntl, getsockopt, close)",
                      "other": "other"}


def slope(key, low, high, n_low, n_high):
    """The cost of one more item between two sizes: run i at the larger N
    paired with run i at the smaller (runs of one size are in time order, as
    are the other's), their difference over the difference of the N."""
    if low is None or high is None or not low.ok or not high.ok:
        missing = next((f.missing for f in (low, high) if f is not None and not f.ok and f.missing),
                       "not measured")
        return Figure(key, "us", [], missing)
    k = min(len(low.samples), len(high.samples))
    return Figure(key, high.unit, [(high.samples[i] - low.samples[i]) / (n_high - n_low) for i in range(k)])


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

    def slope_ns(self, prefix):
        a, b = self.med(prefix + ".slope_from"), self.med(prefix + ".slope_to")
        return (int(a), int(b)) if a is not None and b is not None and b > a else None

    def driver_missing(self):
        """Why the driver's figures are not here, when they are not."""
        f = self.get("driver.list.service.wall")
        return f.missing if f is not None and f.missing else "not measured"

    def per_service(self, prefix, what, metric):
        """A slope figure of the list runs: what is service or floor, metric
        wall, cpu, user, sys (runs) or syscalls.total, allocations (counts)."""
        base = {"list": "list", "driver": "driver.list"}[prefix]
        ns = self.slope_ns("list" if prefix == "list" else "driver")
        key = "%s.%s.%s" % (prefix, what, metric)
        if ns is None:
            return Figure(key, "", [], self.driver_missing() if prefix == "driver" else "not measured")
        lo, hi = ns
        if metric in ("wall", "cpu", "user", "sys"):
            name = "%s.%s.n%%d.%s" % (base, what, metric)
        elif metric == "allocations":
            name = "%s.%sallocations.n%%d" % (base, "" if what == "service" else "floor_")
        else:  # syscalls.PART
            name = "%s.%ssyscalls.n%%d.%s" % (base, "" if what == "service" else "floor_", metric.split(".")[1])
        f = slope(key, self.get(name % lo), self.get(name % hi), lo, hi)
        if not f.ok and prefix == "driver" and self.get(name % hi) is None:
            f.missing = self.driver_missing()
        return f

    def backend_name(self, prefix):
        return "sockets" if prefix == "list" else "driver"

    def per_service_section(self, prefix):
        """The cost of one more listed service on one backend: the tool's and
        its floor program's, wall, CPU, system calls and heap allocations."""
        ns = self.slope_ns("list" if prefix == "list" else "driver")
        where = ("host, servers: the host stand-in's" if prefix == "list"
                 else "binder driver, in a guest")
        s = "service list, per listed service (slope N = %s), %s" % (
            "%d -> %d" % ns if ns else "?", where)
        for what, name in (("service", "service list"), ("floor", "floor program")):
            wall = self.per_service(prefix, what, "wall")
            self.add(s, "%s: wall time" % name, wall)
            self.add(s, "%s: CPU time (user+sys)" % name, self.per_service(prefix, what, "cpu"))
            self.add(s, "  user", self.per_service(prefix, what, "user"))
            self.add(s, "  system", self.per_service(prefix, what, "sys"))
            self.add(s, "%s: system calls (strace)" % name, self.per_service(prefix, what, "syscalls.total"))
            for part in SYSCALL_PARTS:
                part_fig = self.per_service(prefix, what, "syscalls." + part)
                if part_fig.ok and abs(part_fig.median) < 0.0005 and part in ("ioctl", "socket", "connection"):
                    continue  # the other backend's kind of call
                self.add(s, "  " + SYSCALL_PART_NAMES[part], part_fig)
            self.add(s, "%s: heap allocations (counting malloc)" % name,
                     self.per_service(prefix, what, "allocations"))

    def list_goals(self, prefix, syscall_goal):
        """The goal rows of one backend, in the Goals section."""
        s = "Goals"
        b = self.backend_name(prefix)
        tool_cpu, floor_cpu = self.per_service(prefix, "service", "cpu"), self.per_service(prefix, "floor", "cpu")
        tool_wall, floor_wall = self.per_service(prefix, "service", "wall"), self.per_service(prefix, "floor", "wall")
        calls = self.per_service(prefix, "service", "syscalls.total")
        allocs = self.per_service(prefix, "service", "allocations")
        parts = [(self.per_service(prefix, "service", "syscalls." + p), p) for p in SYSCALL_PARTS]
        fparts = [(self.per_service(prefix, "floor", "syscalls." + p), p) for p in SYSCALL_PARTS]
        floor_calls = self.per_service(prefix, "floor", "syscalls.total")

        def calls_text(ps):
            return ", ".join("%.2f %s" % (f.median, p) for f, p in ps if f.ok and abs(f.median) >= 0.005)

        v = calls.median if calls.ok else None
        verdict = judge(v, lambda x: x <= syscall_goal)
        note = ""
        if verdict == "MISSED":
            note = "tool %.2f (%s); floor %s" % (
                v, calls_text(parts), "%.2f (%s)" % (floor_calls.median, calls_text(fparts)) if floor_calls.ok else "-")
        self.add(s, "%s: system calls per listed service" % b, calls, goal="<= %g" % syscall_goal,
                 verdict=verdict, gid="%s_syscalls" % b, note=note)

        v = allocs.median if allocs.ok else None
        verdict = judge(v, lambda x: x <= 4)
        fa = self.per_service(prefix, "floor", "allocations")
        note = ("floor program %.2f" % fa.median if fa.ok else "") if verdict == "MISSED" else ""
        self.add(s, "%s: heap allocations per listed service" % b, allocs, goal="<= 4", verdict=verdict,
                 gid="%s_allocations" % b, note=note)

        r = ratio(tool_cpu, floor_cpu)
        verdict = judge(r, lambda x: x <= 1.2)
        note = ""
        if verdict == "MISSED" and tool_cpu.ok and floor_cpu.ok:
            note = "%s of CPU per service above the floor's; system calls %s against %s" % (
                fmt_value(tool_cpu.median - floor_cpu.median, "us"),
                fmt_value(calls.median, "count") if calls.ok else "-",
                fmt_value(floor_calls.median, "count") if floor_calls.ok else "-")
        self.add(s, "%s: tool CPU per listed service" % b, tool_cpu, compared="floor program", ratio=r,
                 goal="<= 1.2 x floor program", verdict=verdict, gid="%s_cpu" % b, note=note)

        r = ratio(tool_wall, floor_wall)
        verdict = judge(r, lambda x: x <= 1.15)
        note = ""
        if verdict == "MISSED" and floor_wall.ok and tool_cpu.ok and floor_cpu.ok:
            note = "floor %s per service; the tool's wall above the floor's %s, its CPU above the floor's %s" % (
                fmt_value(floor_wall.median, "us"), fmt_value(tool_wall.median - floor_wall.median, "us"),
                fmt_value(tool_cpu.median - floor_cpu.median, "us"))
        self.add(s, "%s: wall per listed service" % b, tool_wall, compared="floor program", ratio=r,
                 goal="<= 1.15 x floor program", verdict=verdict, gid="%s_wall" % b, note=note)

    def goals(self):
        self.list_goals("list", 5.1)
        self.list_goals("driver", 3.05)
        s = "Goals"
        for n in self.list_ns():
            if n < 100:
                continue
            svc = self.get("list.service.n%d.wall" % n)
            loop = self.get("list.sdbus_introspect.n%d.wall" % n)
            floor = self.get("list.floor.n%d.wall" % n)
            r = ratio(loop, svc)
            verdict = judge(r, lambda x: x > 1)
            note = ""
            if verdict == "MISSED" and floor is not None and floor.ok and loop.ok:
                note = "the floor program on the same servers takes %.2f x the loop (%s)" % (
                    floor.median / loop.median, fmt_value(floor.median, "us"))
            self.add(s, "service list against the sd-bus Introspect loop, N = %d (the two systems' servers)" % n,
                     svc, compared="Introspect loop", ratio=r, goal="> 1 x (loop / tool)", verdict=verdict,
                     gid="list_sdbus_n%d" % n, note=note)
        p99 = self.get("manager.open.at75.p99")
        fp99 = self.get("manager.open.floor_at75.p99")
        r = ratio(p99, fp99)
        verdict = judge(r, lambda x: x <= 3)
        note = ""
        if verdict == "MISSED":
            p50, fp50 = self.med("manager.open.at75.p50"), self.med("manager.open.floor_at75.p50")
            rate, frate = self.med("manager.open.at75.rate"), self.med("manager.open.floor_at75.rate")
            if None not in (p50, fp50, rate, frate):
                note = "p50 %s against %s; served %.0f k/s against %.0f k/s; load average %s .. %s" % (
                    fmt_value(p50, "us"), fmt_value(fp50, "us"), rate / 1000, frate / 1000,
                    fmt_value(self.med("machine.load_at_start"), "count"),
                    fmt_value(self.med("machine.load_at_end"), "count"))
        self.add(s, "manager p99 at 75 % of its peak (the host stand-in)", p99, compared="floor server p99",
                 ratio=r, goal="<= 3 x floor server", verdict=verdict, gid="manager_p99", note=note)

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
            self.add(s, "  CPU time (user+sys)", self.get("list.service.n%d.cpu" % n))
            self.add(s, "floor program (same servers, runs in turn)", floor, compared="service list",
                     ratio=ratio(floor, svc))
            self.add(s, "  CPU time (user+sys)", self.get("list.floor.n%d.cpu" % n),
                     compared="service list", ratio=ratio(self.get("list.floor.n%d.cpu" % n),
                                                          self.get("list.service.n%d.cpu" % n)))
            self.add(s, "model: start + 2N hot round trips", model("list.model.n%d" % n, [(1, start), (2 * n, hot)]),
                     compared="service list", ratio=ratio(model("m", [(1, start), (2 * n, hot)]), svc))
            self.add(s, "sd-bus Introspect loop (N names)", loop, compared="service list", ratio=ratio(loop, svc))
            if busctl is not None:
                r_busctl = ratio(busctl, svc)
                is_goal = n == 1000
                self.add(s, "busctl list (N names)", busctl, compared="service list", ratio=r_busctl,
                         goal=">= 2.5 x (information)" if is_goal else "",
                         verdict=judge(r_busctl, lambda x: x >= 2.5) if is_goal else "",
                         gid="list_busctl" if is_goal else "")
            if n == 1000 and self.get("list.busctl_syscalls.total") is not None:
                self.add(s, "busctl list: system calls per name (strace)", self.get("list.busctl_syscalls.total"))

    def driver_ns(self):
        return sorted({int(k.split(".n")[1].split(".")[0]) for k in self.figures
                       if k.startswith("driver.list.service.n")})

    def driver_section(self):
        ns = self.driver_ns()
        if not ns:
            self.add("service list and service call on the binder driver (guest)", "every figure",
                     Figure("driver", "", [], self.driver_missing()))
            return
        start = self.get("driver.floor.program_start.wall")
        for n in ns:
            s = "service list on the binder driver, N = %d, output into a pipe (guest)" % n
            svc = self.get("driver.list.service.n%d.wall" % n)
            floor = self.get("driver.list.floor.n%d.wall" % n)
            self.add(s, "service list", svc)
            self.add(s, "  CPU time (user+sys)", self.get("driver.list.service.n%d.cpu" % n))
            self.add(s, "floor program (runs in turn)", floor, compared="service list", ratio=ratio(floor, svc))
            self.add(s, "  CPU time (user+sys)", self.get("driver.list.floor.n%d.cpu" % n),
                     compared="service list", ratio=ratio(self.get("driver.list.floor.n%d.cpu" % n),
                                                          self.get("driver.list.service.n%d.cpu" % n)))
        s = "service call NAME 1 i32 5 s16 hello on the binder driver (guest)"
        call = self.get("driver.call.service.wall")
        if call is None:
            call = Figure("driver.call.service.wall", "", [], self.driver_missing())
        self.add(s, "service call", call, compared="trivial start", ratio=ratio(call, start))
        self.add(s, "start of a trivial C++ program there (wall)", start)
        self.add(s, "CPU time of the service process", self.get("driver.call.service.cpu"),
                 compared="trivial start", ratio=ratio(self.get("driver.call.service.cpu"),
                                                       self.get("driver.floor.program_start.cpu")))
        self.add(s, "system calls of one service call (strace)", self.get("driver.call.syscalls.total"),
                 compared="trivial start", ratio=ratio(self.get("driver.call.syscalls.total"),
                                                       self.get("driver.floor.program_start_syscalls.total")))
        self.add(s, "  driver ioctls", self.get("driver.call.syscalls.ioctl"))
        self.add(s, "heap allocations of one service call", self.get("driver.call.allocations"))

    def call_section(self):
        s = "service call NAME 1 i32 5 s16 hello, output into a pipe (servers: the host stand-in's)"
        svc = self.get("call.service.wall")
        start = self.get("floor.program_start.wall")
        floor = model("call.floor", [(1, start), (2, self.get("floor.connect_cold")),
                                     (1, self.get("floor.round_trip_hot"))])
        send = self.get("call.dbus_send.wall")
        busctl = self.get("call.busctl.wall")
        r_floor = ratio(svc, floor)
        verdict = judge(r_floor, lambda r: r <= 1.15)
        note = ""
        cpu, start_cpu = self.med("call.service.cpu"), self.med("floor.program_start.cpu")
        if verdict == "MISSED" and None not in (cpu, start_cpu) and floor.ok:
            note = "%s above the model; its CPU %s above the trivial program's" % (
                fmt_value(svc.median - floor.median, "us"), fmt_value(cpu - start_cpu, "us"))
        self.add(s, "service call", svc, compared="floor model", ratio=r_floor, goal="<= 1.15 x floor model",
                 verdict=verdict, gid="call_floor", note=note)
        self.add(s, "model: start + 2 cold contacts + 1 hot trip", floor)
        r_send, r_busctl = ratio(send, svc), ratio(busctl, svc)
        for label, fig, r, gid in (("dbus-send --print-reply", send, r_send, "call_dbus_send"),
                                   ("busctl call", busctl, r_busctl, "call_busctl")):
            verdict = judge(r, lambda x: x > 1)
            note = ("the model of service call's floor is %s" % fmt_value(floor.median, "us")
                    if verdict == "MISSED" and floor.ok else "")
            self.add(s, label, fig, compared="service call", ratio=r, goal="> 1 x service call", verdict=verdict,
                     gid=gid, note=note)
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
            self.add(s, "  latency p99", p99, compared="unloaded p50", ratio=ratio(p99, unloaded))
            if p == 75:
                label = "  floor server, the same load (runs in turn)"
                self.add(s, label + ": lookups/s", self.get("manager.open.floor_at75.rate"),
                         compared="the target", ratio=ratio(self.get("manager.open.floor_at75.rate"), target))
                self.add(s, "    latency p50", self.get("manager.open.floor_at75.p50"))
                self.add(s, "    latency p99", self.get("manager.open.floor_at75.p99"),
                         compared="manager p99", ratio=ratio(self.get("manager.open.floor_at75.p99"), p99))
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
        self.goals()
        self.floors()
        self.per_service_section("list")
        self.list_section()
        if self.driver_ns():
            self.per_service_section("driver")
        self.driver_section()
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
        width = max([len(r.label) for r in self.rows] + [50])
        line = "  %-" + str(width) + "s %11s  %-23s %8s  %-16s %-28s %s"
        head = ("%-" + str(width + 2) + "s %11s  %-23s %8s  %-16s %-28s %s") % (
            "figure", "median", "spread p10 .. p90", "ratio", "of", "goal", "verdict")
        section = None
        print(head)
        for r in self.rows:
            if r.section != section:
                section = r.section
                print("\n" + section)
            f = r.fig
            if not f.ok:
                print((line % (r.label, "not measured", "(" + (f.missing or "") + ")", "", "", r.goal,
                               r.verdict or "")).rstrip())
                continue
            lo, hi = spread(f)
            sp = "" if len(f.samples) < 2 else "%s .. %s" % (fmt_value(lo, f.unit), fmt_value(hi, f.unit))
            rt = "" if r.ratio is None else "%.2fx" % r.ratio
            print((line % (r.label, fmt_value(f.median, f.unit), sp, rt, r.compared if rt else "",
                           r.goal, r.verdict)).rstrip())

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
                                r.compared if r.ratio is not None else "", r.goal, r.verdict, r.note])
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



def plot(report, outdir):
    """list-cost.png: the cost of listing N services, against N, log-log."""
    series = [
        ("service list", "list.service.n%d.wall", "floor.program_start.wall"),
        ("floor program", "list.floor.n%d.wall", "floor.program_start.wall"),
        ("busctl list", "list.busctl.n%d.wall", "floor.program_start.wall"),
        ("sd-bus Introspect loop", "list.sdbus_introspect.n%d.wall", "floor.program_start.wall"),
        ("service list, driver", "driver.list.service.n%d.wall", "driver.floor.program_start.wall"),
        ("floor program, driver", "driver.list.floor.n%d.wall", "driver.floor.program_start.wall"),
    ]
    ns = sorted(set(report.list_ns()) | set(report.driver_ns()))
    data_path = os.path.join(outdir, "list-cost.dat")
    with open(data_path, "w") as out:
        out.write("# N, then " + " | ".join(name for name, _, _ in series) + " (ms; median, p10, p90),\n")
        out.write("# then (t - program start) / N in us for the same six\n")
        for n in ns:
            cols = [str(n)]
            for _, key, _ in series:
                f = report.get(key % n)
                if f is None or not f.ok:
                    cols += ["NaN"] * 3
                else:
                    lo, hi = spread(f)
                    cols += ["%.6g" % (f.median / 1000), "%.6g" % (lo / 1000), "%.6g" % (hi / 1000)]
            for _, key, start_key in series:
                f, start = report.get(key % n), report.get(start_key)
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
        print(textwrap.fill("missed: %s (%s; goal %s)%s" % (
            m.label.strip(), "%.2fx %s" % (m.ratio, m.compared) if m.ratio else fmt_value(m.fig.median, m.fig.unit),
            m.goal, ": " + m.note if m.note else ""), 100, initial_indent="  ", subsequent_indent="    "))
    print("\ncsv: %s" % os.path.relpath(os.path.join(outdir, "results.csv")))
    plot(r, outdir)
