#!/usr/bin/python3
"""Benchmark harness: every kind of _zelto_codec beside plain Zstandard, zlib and Brotli.

For each corpus (bench/corpora.py) one table: output size, ratio, compress and
decompress MB/s (both per uncompressed byte, median of --reps interleaved runs), all
codecs in this process on the same bytes. Then calls per second on small documents
cut from the corpora, peak memory per call, the strategies against the Zstandard
stage on 1 KB documents when --stage-bench is given, the C++ micro-benchmarks (JSON
reader, each strategy) when --cpp-bench is given, and a headline summary. The file
opens with the Goals: the speed and memory targets per corpus, met or not. Everything
printed is also written to bench/RESULTS.md for a full-size run of all corpora
(bench/data/results-<size>MB.md otherwise, or --results).

    PYTHONPATH=build-bench/python /usr/bin/python3 bench/run.py --size 2
"""

import argparse
import concurrent.futures
import datetime
import json
import os
import platform
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import corpora  # noqa: E402
import memory  # noqa: E402

MB = corpora.MB
SMALL_SIZES = [1_000, 10_000, 100_000]


# --- codecs -----------------------------------------------------------------

class Codec:
    """One compressor/decompressor pair; `slow` ones have their compress timed in the pool."""

    def __init__(self, name, compress, decompress, module_kind=None, slow=False, cost=1):
        self.name = name
        self.compress = compress
        self.decompress = decompress
        self.module_kind = module_kind  # the Compression member name for this module's kinds
        self.slow = slow
        self.cost = cost  # rough seconds per MB of a slow compressor, to start the longest jobs first


def peer_codecs():
    import brotli
    import zstandard as zstd

    # The Optimize back end's settings, so its row is the "Zstandard alone" baseline.
    zstd9 = zstd.ZstdCompressor(compression_params=zstd.ZstdCompressionParameters.from_level(9, window_log=27, hash_log=24))
    zd = zstd.ZstdDecompressor()
    return [
        Codec("zstd-9 wlog27", zstd9.compress, zd.decompress),
        # A compressor object is not thread-safe; the slow ones run in the pool, one context per call.
        Codec("zstd-19", lambda d: zstd.ZstdCompressor(level=19).compress(d), zd.decompress, slow=True, cost=0.7),
        Codec("brotli-11", lambda d: brotli.compress(d, quality=11), brotli.decompress, slow=True, cost=1.7),
        Codec("zlib-6", lambda d: zlib.compress(d, 6), zlib.decompress),
    ]


def module_codecs(mod):
    codec = mod.Codec()
    C = mod.Compression
    out = []
    for kind, label in [("Optimize", "Optimize"), ("Gzip", "Gzip (6)"), ("Brotli", "Brotli (q4 w22)"), ("Deflate", "Deflate (6)")]:
        member = getattr(C, kind)
        out.append(Codec(label, lambda d, m=member: codec.compress(d, m), lambda d, m=member: codec.decompress(d, m),
                         module_kind=kind))
    return out


def optimize_strategies(container):
    """The strategy names from an Optimize container's meta block."""
    try:
        n = int.from_bytes(container[5:9], "big")
        return json.loads(container[9:9 + n])["strategies"]
    except (ValueError, KeyError, TypeError):
        return ["?"]


# --- measurement --------------------------------------------------------------

def timed(fn, arg):
    t = time.perf_counter()
    out = fn(arg)
    return time.perf_counter() - t, out


def median_time(fn, arg, reps):
    times = []
    out = None
    for _ in range(reps):
        dt, out = timed(fn, arg)
        times.append(dt)
    return statistics.median(times), out


def interleaved_medians(fns, args, reps):
    """Median time and last output of each fn(arg), timed in rounds A B C A B C ... so
    that drift on a shared machine hits every codec alike."""
    times = [[] for _ in fns]
    outs = [None] * len(fns)
    for _ in range(reps):
        for i, (fn, arg) in enumerate(zip(fns, args)):
            if fn is None:
                continue
            try:
                dt, outs[i] = timed(fn, arg)
            except Exception as e:  # a failing codec must not hide the others' figures
                outs[i] = e
                fns[i] = None
                continue
            times[i].append(dt)
    return [(statistics.median(t) if t and not isinstance(o, Exception) else None, o) for t, o in zip(times, outs)]


def calls_per_second(fn, arg, budget):
    n = 0
    t0 = time.perf_counter()
    while True:
        fn(arg)
        n += 1
        dt = time.perf_counter() - t0
        if dt >= budget:
            return n / dt


def canonical(v):
    # Records may come back reordered (path tree) and members regrouped (columnar):
    # compare objects as dicts and arrays as multisets.
    if isinstance(v, dict):
        return {k: canonical(x) for k, x in v.items()}
    if isinstance(v, list):
        return sorted(json.dumps(canonical(x), sort_keys=True) for x in v)
    return v


def check_round_trip(name, original, restored):
    if restored == original:
        return "exact"
    try:
        if name.endswith(".jsonl"):
            a = [canonical(json.loads(x)) for x in original.splitlines() if x.strip()]
            b = [canonical(json.loads(x)) for x in restored.splitlines() if x.strip()]
        else:
            a, b = canonical(json.loads(original)), canonical(json.loads(restored))
        return "same records" if a == b else "DIFFERS"
    except ValueError:
        return "DIFFERS"


# --- output -------------------------------------------------------------------

class Report:
    def __init__(self, echo=True):
        self.lines = []
        self.echo = echo

    def __call__(self, text=""):
        if self.echo:
            print(text, flush=True)
        self.lines.append(text)

    def table(self, header, rows, align=None):
        align = align or ["l"] + ["r"] * (len(header) - 1)
        cells = [header] + [[str(c) for c in r] for r in rows]
        widths = [max(len(r[i]) for r in cells) for i in range(len(header))]

        def fmt(r):
            return "| " + " | ".join(c.ljust(w) if a == "l" else c.rjust(w) for c, w, a in zip(r, widths, align)) + " |"
        self(fmt(header))
        self("|" + "|".join(("-" * (w + 1) + ":") if a == "r" else ("-" * (w + 2)) for w, a in zip(widths, align)) + "|")
        for r in cells[1:]:
            self(fmt(r))
        self()


def mbps(nbytes, seconds):
    return f"{nbytes / seconds / MB:.1f}" if seconds > 0 else "-"


def human(n):
    return f"{n / MB:.2f} MB" if n >= MB else f"{n / 1000:.1f} KB" if n >= 1000 else f"{n} B"


def cpp_speed(v):
    # A strategy that declines at once has no meaningful speed.
    if not v:
        return "-"
    return ">100000" if v > 100_000 else f"{v:.1f}"


def git_revision():
    try:
        rev = subprocess.run(["git", "-C", HERE, "rev-parse", "--short", "HEAD"], capture_output=True, text=True).stdout.strip()
        dirty = subprocess.run(["git", "-C", HERE, "status", "--porcelain", "--", "../src"], capture_output=True,
                               text=True).stdout.strip()
        return (rev or "unknown") + (" with uncommitted changes under src/" if dirty else "")
    except OSError:
        return "unknown"


# --- the parts of a run ---------------------------------------------------------

def run_slow_pool(jobs_spec, workers, log):
    """Times the slow compressors in parallel threads (they release the GIL)."""
    results = {}
    if not jobs_spec:
        return results
    log(f"timing the slow compressors in {workers} threads ({len(jobs_spec)} jobs) ...")
    t0 = time.perf_counter()
    # Longest first, so the pool does not end with one long job running alone.
    jobs_spec = sorted(jobs_spec, key=lambda j: -j[1].cost * len(j[2]))
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        futs = {pool.submit(median_time, codec.compress, data, reps): (cname, codec.name)
                for cname, codec, data, reps in jobs_spec}
        for f in concurrent.futures.as_completed(futs):
            results[futs[f]] = f.result()
    log(f"  done in {time.perf_counter() - t0:.0f} s")
    return results


def bench_corpus(rep, cname, fname, data, codecs, reps, slow_reps, slow_results, headline):
    """One table for one corpus; returns the Optimize and zstd-9 figures for the Goals."""
    # The fast compressors in interleaved rounds; the slow ones were timed in the pool.
    fast = [c for c in codecs if not (c.slow and (cname, c.name) in slow_results)]
    comp = dict(zip([c.name for c in fast], interleaved_medians([c.compress for c in fast], [data] * len(fast), reps)))
    for c in codecs:
        if c.name not in comp:
            comp[c.name] = slow_results[(cname, c.name)]
    ok = [c for c in codecs if comp[c.name][0] is not None]
    decomp = dict(zip([c.name for c in ok], interleaved_medians([c.decompress for c in ok], [comp[c.name][1] for c in ok], reps)))

    rows = []
    zstd9 = None
    opt = None
    for codec in codecs:
        ct, out = comp[codec.name]
        dt, restored = decomp.get(codec.name, (None, out))
        if ct is None or dt is None:
            err = restored if isinstance(restored, Exception) else out
            rows.append([codec.name, "error", "", "", "", "", f"{type(err).__name__}: {err}"[:80]])
            continue
        n_c = slow_reps if codec.slow and (cname, codec.name) in slow_results else reps
        rt = check_round_trip(fname, data, restored)
        note = ""
        if codec.module_kind == "Optimize":
            strategies = optimize_strategies(out)
            note = "strategies: " + (", ".join(strategies) if strategies else "none")
            opt = (len(out), ct, dt, strategies, rt)
        if codec.name.startswith("zstd-9"):
            zstd9 = (len(out), ct, dt)
            note = "Optimize back end alone"
        reps_note = f"{n_c}/{reps}" if n_c != reps else f"{reps}"
        rows.append([codec.name, human(len(out)), f"{len(data) / max(len(out), 1):.2f}", mbps(len(data), ct),
                     mbps(len(data), dt), f"{rt} ({reps_note})", note])
    figures = None
    if opt and zstd9:
        gain = zstd9[0] / opt[0] - 1
        cs, ds = zstd9[1] / opt[1], zstd9[2] / opt[2]
        for r in rows:
            if r[0] == "Optimize":
                r[-1] += f"; ratio gain vs zstd-9 {gain * 100:+.1f}%; speed vs zstd-9 {cs:.2f}x / {ds:.2f}x"
        headline.append((cname, len(data), len(data) / opt[0], len(data) / zstd9[0], gain, cs, ds, opt[3]))
        figures = {"comp_vs_zstd": cs, "decomp_vs_zstd": ds, "decomp_mbps": len(data) / opt[2] / MB, "gain": gain,
                   "round_trip": opt[4]}
    rep.table(["codec", "output", "ratio", "comp MB/s", "decomp MB/s", "round trip (reps)", "notes"], rows,
              ["l", "r", "r", "r", "r", "l", "l"])
    return figures


def bench_small(rep, names, mod_codecs, zstd9, budget, rounds, small_sizes):
    rows = []
    for name in names:
        for size in small_sizes:
            doc = corpora.build(name, size)
            label = f"{name} {human(len(doc))}"
            z_out = zstd9.compress(doc)
            outs = {}
            for codec in mod_codecs:
                try:
                    outs[codec.name] = codec.compress(doc)
                except Exception as e:
                    rows.append([label, codec.name, "error", "", "", "", "", "", f"{e}"[:60]])
            zc, zd = [], []
            mc = {k: [] for k in outs}
            md = {k: [] for k in outs}
            for _ in range(rounds):  # interleaved, so drift hits all alike
                zc.append(calls_per_second(zstd9.compress, doc, budget))
                zd.append(calls_per_second(zstd9.decompress, z_out, budget))
                for codec in mod_codecs:
                    if codec.name in outs:
                        mc[codec.name].append(calls_per_second(codec.compress, doc, budget))
                        md[codec.name].append(calls_per_second(codec.decompress, outs[codec.name], budget))
            zc, zd = statistics.median(zc), statistics.median(zd)
            for k, out in outs.items():
                c, d = statistics.median(mc[k]), statistics.median(md[k])
                rows.append([label, k, f"{len(doc) / len(out):.2f} / {len(doc) / len(z_out):.2f}",
                             f"{c:,.0f}", f"{zc:,.0f}", f"{c / zc:.2f}x", f"{d:,.0f}", f"{zd:,.0f}", f"{d / zd:.2f}x"])
    rep.table(["document", "kind", "ratio (kind / zstd-9)", "comp calls/s", "zstd-9 comp", "vs zstd-9",
               "decomp calls/s", "zstd-9 decomp", "vs zstd-9"], rows, ["l", "l"] + ["r"] * 7)


def run_cpp(rep, binary, paths, min_time, log):
    env = dict(os.environ)
    env["ZELTO_BENCH_CORPORA"] = ";".join(f"{n}={p}" for n, p in paths.items())
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as tmp:
        out_path = tmp.name
    log("running the C++ micro-benchmarks ...")
    t0 = time.perf_counter()
    try:
        proc = subprocess.run([binary, f"--benchmark_min_time={min_time}", f"--benchmark_out={out_path}",
                               "--benchmark_out_format=json"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              text=True)
        if proc.returncode != 0:
            rep(f"C++ micro-benchmarks failed (exit {proc.returncode}): {proc.stderr.strip()[:300]}")
            rep()
            return None
        with open(out_path) as f:
            results = json.load(f)
    except (OSError, ValueError) as e:
        rep(f"C++ micro-benchmarks unavailable: {e}")
        rep()
        return None
    finally:
        if os.path.exists(out_path):
            os.unlink(out_path)
    log(f"  done in {time.perf_counter() - t0:.0f} s")

    ctx = results.get("context", {})
    rep(f"zelto_bench on {ctx.get('num_cpus', '?')} CPUs at {ctx.get('mhz_per_cpu', '?')} MHz, min time {min_time:g} s per case"
        + ("; the Google Benchmark library itself is a debug build (Debian's), which adds a little per-iteration"
           " overhead, negligible at these iteration times" if ctx.get("library_build_type") == "debug" else ""))
    rep()
    by_name = {}
    raw = {}
    for b in results.get("benchmarks", []):
        raw[b["name"]] = b
        if b.get("error_occurred"):
            by_name[b["name"]] = ("skip", b.get("error_message", "error"))
        else:
            by_name[b["name"]] = (b.get("bytes_per_second", 0) / MB, b.get("label", ""))

    def speed(key):
        v = by_name.get(key)
        if v is None:
            return None, ""
        return (None, v[1]) if v[0] == "skip" else v

    # Reader beside the memchr scans.
    reader_rows = []
    reader_headline = []
    alone_headline = []
    for n in paths:
        skip, _ = speed(f"reader/skip/{n}")
        if skip is None:
            continue
        walk, _ = speed(f"reader/walk/{n}")
        mem, _ = speed(f"scan/memchr/{n}")
        quo, _ = speed(f"scan/quotes/{n}")
        reader_rows.append([n, f"{skip:.0f}", f"{walk:.0f}" if walk else "-", f"{mem:.0f}", f"{quo:.0f}",
                            f"{skip / mem:.3f}", f"{skip / quo:.2f}"])
        reader_headline.append((n, skip, mem, quo))
    rep("### JSON reader (MB/s, one thread)")
    rep()
    rep("skip: one next_skip over the whole document; walk: every token through the typed reads; "
        "memchr: a scan for a byte that never occurs (strlen-class ceiling); quotes: memchr from quote to quote.")
    rep()
    if reader_rows:
        rep.table(["corpus", "skip", "walk", "memchr", "quotes", "skip/memchr", "skip/quotes"], reader_rows)
    else:
        rep("(no JSON corpus)")
        rep()

    rep("### Strategies through the Strategy interface (MB/s of the original document, one thread)")
    rep()
    rep("Each strategy alone on the raw corpus; chain: the four strategies in order (no Zstandard); "
        "optimize: chain + container. A declined encode is still timed (the cost of looking). "
        "Container ratio: the corpus over the container holding that output (Zstandard alone first).")
    rep()
    rows = []
    for n in paths:
        best = []
        plain = raw.get(f"encode/chain/{n}", {}).get("plain_ratio")
        if plain:
            rows.append([n, "(none: Zstandard alone)", "", "", f"{plain:.2f}", ""])
        for s in ["path_tree", "temporal", "columnar", "static_dict", "chain", "optimize"]:
            enc, label = speed(f"encode/{s}/{n}")
            dec, dlabel = speed(f"decode/{s}/{n}")
            if enc is None and dec is None and not label:
                continue
            ratio = raw.get(f"encode/{s}/{n}", {}).get("ratio") or (
                raw.get(f"encode/optimize/{n}", {}).get("ratio") if s == "chain" else None)
            rows.append([n, s, cpp_speed(enc), cpp_speed(dec), f"{ratio:.2f}" if ratio else "-", label or dlabel])
            if ratio and s not in ("chain", "optimize"):
                best.append((ratio, s))
        chain_ratio = raw.get(f"encode/optimize/{n}", {}).get("ratio")
        if best and chain_ratio:
            r, s = max(best)
            alone_headline.append((n, s, r, chain_ratio))
    rep.table(["corpus", "strategy", "encode", "decode", "container ratio", "outcome"], rows,
              ["l", "l", "r", "r", "r", "l"])
    return reader_headline, alone_headline


# --- goals --------------------------------------------------------------------

# key, column title, the goal as printed, test
GOALS = [
    ("comp_vs_zstd", "compress vs zstd-9", ">= 0.8x", lambda v: v >= 0.8, "{:.2f}x"),
    ("decomp_vs_zstd", "decompress vs zstd-9", ">= 0.35x", lambda v: v >= 0.35, "{:.2f}x"),
    ("decomp_mbps", "decompress MB/s of output", ">= 300", lambda v: v >= 300, "{:.0f}"),
    ("comp_mem", "compress peak x input", "<= 2.5", lambda v: v <= 2.5, "{:.2f}x"),
    ("decomp_mem", "decompress peak x input", "<= 2", lambda v: v <= 2.0, "{:.2f}x"),
]
SMALL_GOAL = 1.0  # the strategies may cost at most what the Zstandard stage costs on a 1 KB document


def corpus_kind(name):
    return "generated" if corpora.is_generated(name) else "real-world-like"


def goal_cell(value, fmt, test, name, tally):
    """The value, and for a generated corpus whether it meets its goal."""
    if value is None:
        return "-"
    text = fmt.format(value)
    if not corpora.is_generated(name):
        return text
    met = test(value)
    tally[0] += met
    tally[1] += 1
    return text + (" met" if met else " not met")


def run_stage_bench(binary, names, reps, calls, log):
    """Per corpus, the stage bench's seconds per call on the corpus's first records cut to about 1 KB."""
    paths = [corpora.ensure(n, 1000) for n in names]
    log("timing the strategies against the Zstandard stage on 1 KB documents ...")
    t0 = time.perf_counter()
    try:
        proc = subprocess.run([binary, "--json", "--cpu", "--reps", str(reps), "--calls", str(calls)] + paths,
                              capture_output=True, text=True)
    except OSError as e:
        return None, f"stage bench unavailable: {e}"
    if proc.returncode != 0:
        return None, f"stage bench failed (exit {proc.returncode}): {proc.stderr.strip()[:300]}"
    out = {}
    try:
        for name, line in zip(names, proc.stdout.splitlines()):
            out[name] = json.loads(line)
    except ValueError as e:
        return None, f"stage bench output unreadable: {e}"
    log(f"  done in {time.perf_counter() - t0:.0f} s")
    return out, None


def goals_section(names, figures, memory_x, stage, stage_note, args):
    g = Report(echo=False)
    g("## Goals")
    g()
    g("Targets of the speed work, held to on the generated corpora; the real-world-like ones (pretty-printed API "
      "responses, mixed-schema application logs, audit events: bench/corpora.py) are reported beside them, unmarked. "
      "Speeds are Optimize over zstd-9 wlog27 (level 9, window log 27, hash log 24, python-zstandard) on the same bytes "
      f"in this run, medians of {args.reps} interleaved runs (tables below); decompress MB/s counts the output; peak "
      "memory is one call in a fresh process over the input size (bench/memory.py); the compressor's fixed tables weigh "
      "on it at small sizes.")
    g()
    tally = [0, 0]
    rows = []
    for n in names:
        f = figures.get(n) or {}
        m = memory_x.get(n) or {}
        vals = dict(f, **m)
        row = [n, corpus_kind(n)]
        for key, _, _, test, fmt in GOALS:
            row.append(goal_cell(vals.get(key), fmt, test, n, tally))
        row.append(f"{f['gain'] * 100:+.1f}%" if "gain" in f else "-")
        rows.append(row)
    g.table(["corpus", "kind"] + [f"{title} ({goal})" for _, title, goal, _, _ in GOALS] + ["ratio gain vs zstd-9"], rows,
            ["l", "l"] + ["r"] * (len(GOALS) + 1))

    g("### 1 KB documents: the strategies against the Zstandard stage")
    g()
    if stage is None:
        g(stage_note or "(not measured: run with --stage-bench, as `make bench` does)")
        g()
    else:
        any_doc = next(iter(stage.values()))
        g("The first records of each corpus, cut to about 1 KB (at least one record); microseconds per call. Strategies: "
          "the chain of four (compress) or its undo (decompress), no container. Stage: the container's Zstandard stage "
          "alone (write_container / read_container), fresh contexts every call. Whole call: Optimize compress / "
          f"decompress. Thread CPU time, median of {any_doc['reps']} interleaved rounds of {any_doc['calls']} calls "
          f"(tools/zstd_stage_bench.cpp). Goal: strategies / stage <= {SMALL_GOAL:g} both ways.")
        g()
        rows = []
        for n in names:
            d = stage.get(n)
            if d is None:
                continue
            sp = d["seconds_per_call"]
            us = lambda k: f"{sp[k] * 1e6:.1f}"  # noqa: E731
            row = [n, corpus_kind(n), human(d["size"]), ", ".join(d["strategies"]) or "none"]
            for side in ("c", "d"):
                row += [us(f"chain_{side}"), us(f"stage_{side}"),
                        goal_cell(sp[f"chain_{side}"] / sp[f"stage_{side}"], "{:.2f}", lambda v: v <= SMALL_GOAL, n, tally),
                        us(f"optimize_{side}")]
            rows.append(row)
        g.table(["corpus", "kind", "document", "strategies applied", "compress: strategies us", "stage us",
                 f"strategies / stage (<= {SMALL_GOAL:g})", "whole call us", "decompress: strategies us", "stage us",
                 f"strategies / stage (<= {SMALL_GOAL:g})", "whole call us"], rows, ["l", "l", "r", "l"] + ["r"] * 8)
    if tally[1]:
        g(f"Goals met on the generated corpora: {tally[0]} of {tally[1]}.")
        g()
    differs = [n for n in names if (figures.get(n) or {}).get("round_trip") not in (None, "exact", "same records")]
    if differs:
        g(f"Optimize did NOT give back the records of: {', '.join(differs)} (see the round trip column below).")
        g()
    return g.lines


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--size", type=float, default=50, help="MB (10^6 bytes) per corpus, default 50")
    ap.add_argument("--reps", type=int, default=3, help="repetitions per measurement (median), default 3")
    ap.add_argument("--slow-reps", type=int, default=1,
                    help="repetitions of the slow compressors (zstd-19, brotli-11), default 1")
    ap.add_argument("--slow-everywhere", action="store_true",
                    help="also run the slow compressors on the real-world-like corpora (several minutes more at 50 MB)")
    ap.add_argument("--jobs", type=int, default=0, help="threads for the slow compressors (default: usable cores)")
    ap.add_argument("--corpora", nargs="*", choices=list(corpora.CORPORA), help="default: all")
    ap.add_argument("--small-budget", type=float, default=0.05, help="seconds per calls/s measurement, default 0.05")
    ap.add_argument("--no-small", action="store_true", help="skip the per-call table")
    ap.add_argument("--no-memory", action="store_true", help="skip the peak-memory table")
    ap.add_argument("--cpp-bench", help="path of the zelto_bench binary (C++ micro-benchmarks)")
    ap.add_argument("--cpp-min-time", type=float, default=0.3, help="Google Benchmark min time per case, default 0.3")
    ap.add_argument("--stage-bench", help="path of the zelto_zstd_stage_bench binary (1 KB documents: strategies "
                    "against the Zstandard stage)")
    ap.add_argument("--stage-reps", type=int, default=9, help="interleaved rounds of the stage bench, default 9")
    ap.add_argument("--stage-calls", type=int, default=300, help="calls per round of the stage bench, default 300")
    ap.add_argument("--results", help="markdown output ('' for none); default bench/RESULTS.md for a full-size run "
                    "of all corpora, bench/data/results-<size>MB.md otherwise")
    args = ap.parse_args(argv)
    if args.results is None:
        full = args.size == 50 and not args.corpora
        args.results = os.path.join(HERE, "RESULTS.md") if full else os.path.join(corpora.DATA_DIR, f"results-{args.size:g}MB.md")

    started = time.perf_counter()
    size = int(args.size * MB)
    names = args.corpora or list(corpora.CORPORA)
    cores = os.cpu_count() or 1
    try:
        usable = len(os.sched_getaffinity(0))
    except AttributeError:
        usable = cores
    # The pool takes every core: the peak-memory processes beside it are not timed, and the
    # slow compressors' figures are context, not goals.
    workers = args.jobs or usable

    def log(msg):
        print(msg, file=sys.stderr, flush=True)

    rep = Report()
    try:
        import _zelto_codec as mod
        mod_codecs = module_codecs(mod)
        mod_note = f"_zelto_codec from {os.path.dirname(os.path.abspath(mod.__file__))}"
    except ImportError as e:
        mod, mod_codecs = None, []
        mod_note = f"_zelto_codec NOT available ({e}); only the peers are measured"
    import zstandard
    import brotli
    peers = peer_codecs()

    rep("# Benchmark results")
    rep()
    rep(f"- date: {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC, revision {git_revision()}")
    rep(f"- machine: {cores} cores ({usable} usable), {platform.machine()}, {platform.system()} {platform.release()}, "
        f"load average at start {os.getloadavg()[0]:.1f}")
    rep(f"- {mod_note}")
    rep(f"- peers: python-zstandard {zstandard.__version__} (libzstd {'.'.join(map(str, zstandard.ZSTD_VERSION))}), "
        f"brotli {getattr(brotli, '__version__', '?')}, zlib {zlib.ZLIB_RUNTIME_VERSION}; Python {platform.python_version()}")
    rep(f"- corpora: {', '.join(n + ('' if corpora.is_generated(n) else ' (real-world-like)') for n in names)} "
        f"at {args.size:g} MB each (bench/corpora.py, generator v{corpora.GENERATOR_VERSION})")
    rep(f"- median of {args.reps} interleaved runs; zstd-19 and brotli-11 compress {args.slow_reps} run(s), timed in "
        f"{workers} parallel threads" + ("" if args.slow_everywhere else ", on the generated corpora only (--slow-everywhere adds the others)")
        + "; MB/s = 10^6 bytes of uncompressed input per second, one thread per call")
    rep("- zstd-9 wlog27 is level 9 with window log 27 and hash log 24: the Optimize container's back end alone")
    rep()
    goals_at = len(rep.lines)  # the Goals go here once everything is measured

    paths = {}
    for n in names:
        paths[n] = corpora.ensure(n, size, log=log)
    datas = {}
    for n in names:
        with open(paths[n], "rb") as f:
            datas[n] = f.read()

    codecs = mod_codecs + peers
    # At 50 MB brotli-11 takes minutes per corpus; the real-world-like corpora, which hold
    # no goal, go without the slow peers unless asked.
    def corpus_codecs(n):
        return [c for c in codecs if not c.slow or corpora.is_generated(n) or args.slow_everywhere]

    slow_jobs = [(n, c, datas[n], args.slow_reps) for n in names for c in corpus_codecs(n) if c.slow]
    # Peak memory is a size, not a time: it is measured beside the pool, in processes of
    # its own, and finished before anything is timed.
    memory_pool = concurrent.futures.ThreadPoolExecutor(max_workers=1)
    memory_futs = {}
    if mod_codecs and not args.no_memory:
        log("measuring peak memory beside the pool ...")
        memory_futs = {n: memory_pool.submit(memory.measure, paths[n]) for n in names}
    slow_results = run_slow_pool(slow_jobs, workers, log)
    memory_peaks = {n: f.result() for n, f in memory_futs.items()}
    memory_pool.shutdown()

    headline = []
    figures = {}
    rep("## Corpora")
    rep()
    for n in names:
        rep(f"### {n}: {os.path.basename(paths[n])}, {human(len(datas[n]))}")
        rep()
        log(f"measuring {n} ...")
        t0 = time.perf_counter()
        figures[n] = bench_corpus(rep, n, os.path.basename(paths[n]), datas[n], corpus_codecs(n), args.reps,
                                  args.slow_reps, slow_results, headline)
        log(f"  done in {time.perf_counter() - t0:.0f} s")

    if mod_codecs and not args.no_small:
        log("measuring small documents ...")
        rep("## Small documents (calls per second, one thread)")
        rep()
        rep("The first records of each corpus, cut to about 1 KB, 10 KB and 100 KB; each module kind beside "
            f"zstd-9 wlog27 on the same bytes (one-shot, size known), interleaved, median of 3 runs of {args.small_budget:g} s.")
        rep()
        t0 = time.perf_counter()
        bench_small(rep, names, mod_codecs, peers[0], args.small_budget, 3, SMALL_SIZES)
        log(f"  done in {time.perf_counter() - t0:.0f} s")

    memory_x = {}
    if memory_peaks:
        rep("## Peak memory (one Optimize call, fresh process)")
        rep()
        rep("Peak resident size during one call, less what the process held just before it, "
            "as a multiple of the uncompressed input (bench/memory.py).")
        rep()
        rows = []
        for n in names:
            size, comp, decomp = memory_peaks[n]
            memory_x[n] = {"comp_mem": comp / size, "decomp_mem": decomp / size}
            rows.append([n, human(size), human(comp), f"{comp / size:.2f}x", human(decomp), f"{decomp / size:.2f}x"])
        rep.table(["corpus", "input", "compress peak", "x input", "decompress peak", "x input"], rows)

    stage, stage_note = None, None
    if args.stage_bench:
        stage, stage_note = run_stage_bench(args.stage_bench, names, args.stage_reps, args.stage_calls, log)

    reader_headline = alone_headline = None
    if args.cpp_bench:
        rep("## C++ micro-benchmarks (Google Benchmark)")
        rep()
        cpp = run_cpp(rep, args.cpp_bench, paths, args.cpp_min_time, log)
        if cpp:
            reader_headline, alone_headline = cpp

    rep("## Headline")
    rep()
    if headline:
        rep("Optimize against Zstandard level 9 alone (same back-end settings) on the same bytes; speed ratios are "
            "Optimize MB/s over zstd-9 MB/s (below 1: slower).")
        rep()
        rep.table(["corpus", "size", "Optimize ratio", "zstd-9 ratio", "ratio gain", "comp speed", "decomp speed", "strategies"],
                  [[c, human(sz), f"{ro:.2f}", f"{rz:.2f}", f"{g * 100:+.1f}%", f"{cs:.2f}x", f"{ds:.2f}x",
                    ", ".join(st) or "none"] for c, sz, ro, rz, g, cs, ds, st in headline],
                  ["l", "r", "r", "r", "r", "r", "r", "l"])
    else:
        rep("(the module was not available: no Optimize figures)")
        rep()
    if alone_headline:
        for n, s, r, c in alone_headline:
            rep(f"- {n}: best single strategy {s}, container ratio {r:.2f} alone against {c:.2f} for the whole chain")
        rep()
    if reader_headline:
        for n, skip, mem, quo in reader_headline:
            rep(f"- reader skip on {n}: {skip:.0f} MB/s = {skip / mem:.3f} of a memchr scan ({mem:.0f} MB/s; "
                f"aim 0.25 {'met' if skip / mem >= 0.25 else 'not met'}), "
                f"{skip / quo:.2f}x a quote-to-quote memchr scan ({quo:.0f} MB/s)")
        rep()
    rep(f"Run time {time.perf_counter() - started:.0f} s; load average at end {os.getloadavg()[0]:.1f}.")

    goals = goals_section(names, figures, memory_x, stage, stage_note, args)
    print("\n".join(goals), flush=True)
    rep.lines[goals_at:goals_at] = goals

    if args.results:
        with open(args.results, "w") as f:
            f.write("\n".join(rep.lines).rstrip() + "\n")
        log(f"wrote {args.results}")


if __name__ == "__main__":
    main()
