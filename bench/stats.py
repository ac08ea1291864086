"""The one summary used for every figure: the median of the samples, and the
spread as the 10th and 90th percentiles (linear interpolation)."""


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
