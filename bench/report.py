#!/usr/bin/env python3
"""Turns the raw benchmark samples into the table, the CSV and the plot.

Raw figures are lines "KEY UNIT s1 s2 ..." (or "KEY missing REASON"), as the
harness programs, bench-run-command and RefreshBench write them. Every
figure is reduced the same way (see stats.py): the median of its samples,
and the spread as their 10th to 90th percentile.

  report.py strace-opens TRACE BATCH opens per refresh from an strace log
  report.py table RAW OUTDIR         print the table, write results.csv and
                                     list-cost.png into OUTDIR
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stats  # noqa: E402
import table  # noqa: E402


def strace_opens(path, batch):
    """Counts the opens between the two marker opens of RefreshBench traced."""
    inside = False
    power_supply = other = directory = 0
    with open(path) as f:
        for line in f:
            if "refresh-bench-begin" in line:
                inside = True
                continue
            if "refresh-bench-end" in line:
                break
            if not inside or "open" not in line or "resumed>" in line and '"' not in line:
                continue
            m = re.search(r'open(?:at)?\((?:[^,]+, )?"([^"]*)"', line)
            if m is None:
                continue
            if m.group(1).startswith("/sys/class/power_supply"):
                power_supply += 1
                if "O_DIRECTORY" in line:
                    directory += 1
            else:
                other += 1
    print("refresh.opens_jvm count %.3f" % (power_supply / batch))
    print("refresh.dir_opens_jvm count %.3f" % (directory / batch))
    print("refresh.other_opens_jvm count %.3f" % (other / batch))


def main(argv):
    if len(argv) >= 4 and argv[1] == "strace-opens":
        strace_opens(argv[2], int(argv[3]))
    elif len(argv) >= 4 and argv[1] == "table":
        figures = stats.read_raw(argv[2])
        table.report(figures, argv[3], int(argv[4]) if len(argv) > 4 else os.cpu_count())
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
