#!/usr/bin/env python3
"""Times every tool on the benchmark cards (see bench/run) and prints one table per card."""
import hashlib
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "build", "bench")
CLI = os.path.join(ROOT, "build-release", "src", "apps", "recover", "quorvin-recover")
RUNS = int(os.environ.get("BENCH_RUNS", "3"))
PEER_RUNS = int(os.environ.get("BENCH_PEER_RUNS", "3"))
CARDS = os.environ.get("BENCH_CARDS", "fat32-4g,fat16-512m,exfat-4g").split(",")


def md5(path):
    h = hashlib.md5()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def load_truth(card):
    truth = {}
    with open(os.path.join(OUT, card + ".truth")) as f:
        for line in f:
            digest, name = line.split(None, 1)
            truth[digest] = name.strip()
    return truth


def count_intact(folder, truth):
    """Deleted files brought back byte-identical, and how many of those kept their name."""
    found, named = set(), 0
    for dirpath, _, files in os.walk(folder):
        for name in files:
            digest = md5(os.path.join(dirpath, name))
            if digest in truth and digest not in found:
                found.add(digest)
                # A deleted FAT entry loses its first character; the rest of the name is what
                # counts (an exFAT one keeps it, and then the whole name matches too).
                if name[1:].upper() == truth[digest][1:].upper():
                    named += 1
    return len(found), named


def timed(cmd, workdir=None):
    if workdir:
        shutil.rmtree(workdir, ignore_errors=True)
        os.makedirs(workdir)  # PhotoRec makes its output folder only inside an existing one
    start = time.perf_counter()
    # In the work folder, so that PhotoRec's log file lands there and not in the checkout.
    proc = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=workdir or OUT)
    elapsed = time.perf_counter() - start
    if proc.returncode not in (0, 1):
        sys.stderr.write(f"warning: {' '.join(cmd)} exited {proc.returncode}: {proc.stderr.decode()[-400:]}\n")
    return elapsed


def warm(path):
    with open(path, "rb") as f:
        while f.read(1 << 24):
            pass


def measure(card):
    img = os.path.join(OUT, card + ".img")
    truth = load_truth(card)
    size_mb = os.path.getsize(img) / 1e6
    work = os.path.join(OUT, "work")
    warm(img)
    both = f"tsk_recover '{img}' '{work}/deleted' && tsk_recover -a '{img}' '{work}/allocated'"
    # (name, command, work folder, runs, pictures decoded)
    tools = [
        ("plain sequential read", ["dd", f"if={img}", "of=/dev/null", "bs=256K"], None, RUNS, None),
        ("quorvin scan", [CLI, "scan", img, "--json"], None, RUNS, False),
        ("quorvin scan --check-pictures", [CLI, "scan", img, "--json", "--check-pictures"], None, RUNS, True),
        ("quorvin restore --deleted", [CLI, "restore", img, "--deleted", "--to", work], work, RUNS, False),
        ("quorvin restore --deleted --check-pictures",
         [CLI, "restore", img, "--deleted", "--check-pictures", "--to", work], work, RUNS, True),
        ("quorvin restore (every file)", [CLI, "restore", img, "--to", work], work, RUNS, False),
        ("quorvin restore --check-pictures (every file)",
         [CLI, "restore", img, "--check-pictures", "--to", work], work, RUNS, True),
        ("tsk_recover (deleted files)", ["tsk_recover", img, work], work, PEER_RUNS, None),
        ("tsk_recover + tsk_recover -a (every file)", ["sh", "-c", both], work, PEER_RUNS, None),
        ("PhotoRec (jpg, mov, riff)",
         ["photorec", "/log", "/d", os.path.join(work, "rec"), "/cmd", img,
          "partition_none,fileopt,everything,disable,jpg,enable,mov,enable,riff,enable,search"], work, PEER_RUNS, None),
    ]
    rows = []
    for name, cmd, workdir, runs, pictures in tools:
        if not shutil.which(cmd[0]) and not os.path.exists(cmd[0]):
            rows.append({"tool": name, "skipped": f"{cmd[0]} not found"})
            continue
        times = [timed(cmd, workdir) for _ in range(runs)]
        row = {"tool": name, "runs": runs, "median_s": statistics.median(times),
               "min_s": min(times), "max_s": max(times), "pictures": pictures}
        row["mb_per_s"] = size_mb / row["median_s"]
        if workdir:
            row["intact"], row["named"] = count_intact(workdir, truth)
            shutil.rmtree(workdir, ignore_errors=True)
        rows.append(row)
    base = rows[0]["median_s"]
    for r in rows:
        if "median_s" in r:
            r["ratio_to_plain_read"] = r["median_s"] / base
    return {"card": card, "image_mb": size_mb, "deleted_files": len(truth), "rows": rows}


def print_table(res):
    print(f"\n{res['card']}: {res['image_mb']:.0f} MB image, {res['deleted_files']} deleted files")
    print(f"{'tool':48} {'pictures':>8} {'seconds (min-max)':>22} {'MB/s':>8} {'x read':>7} {'intact':>8} {'named':>6}")
    for r in res["rows"]:
        if "skipped" in r:
            print(f"{r['tool']:48} skipped: {r['skipped']}")
            continue
        secs = f"{r['median_s']:.2f} ({r['min_s']:.2f}-{r['max_s']:.2f})"
        intact = f"{r['intact']}/{res['deleted_files']}" if "intact" in r else "-"
        named = str(r["named"]) if "named" in r else "-"
        pictures = {True: "decoded", False: "headers", None: "-"}[r.get("pictures")]
        print(f"{r['tool']:48} {pictures:>8} {secs:>22} {r['mb_per_s']:8.0f} {r['ratio_to_plain_read']:7.2f} {intact:>8} {named:>6}")
    by = {r["tool"]: r for r in res["rows"] if "median_s" in r}
    checks = []
    def ratio(a, b):
        return by[a]["median_s"] / by[b]["median_s"] if a in by and b in by else None
    for label, value, limit in [
        ("scan / plain read", ratio("quorvin scan", "plain sequential read"), 1.5),
        ("restore every file / tsk_recover + tsk_recover -a",
         ratio("quorvin restore (every file)", "tsk_recover + tsk_recover -a (every file)"), 1.3),
        ("restore every file with --check-pictures / PhotoRec",
         ratio("quorvin restore --check-pictures (every file)", "PhotoRec (jpg, mov, riff)"), 0.5),
    ]:
        if value is not None:
            checks.append({"target": label, "ratio": value, "limit": limit, "met": value <= limit})
            print(f"  {label}: {value:.2f} (target at most {limit})  {'met' if value <= limit else 'NOT met'}")
    ours, peer = by.get("quorvin restore --check-pictures (every file)"), by.get("PhotoRec (jpg, mov, riff)")
    if ours and peer and "intact" in ours and "intact" in peer:
        met = ours["intact"] >= peer["intact"]
        checks.append({"target": "deleted files back intact, with pictures, against PhotoRec",
                       "ours": ours["intact"], "photorec": peer["intact"], "met": met})
        print(f"  deleted files back intact: {ours['intact']} against PhotoRec's {peer['intact']}  "
              f"{'met' if met else 'NOT met'}")
    res["targets"] = checks


def main():
    results = {"machine": {"cpus": os.cpu_count(), "platform": platform.platform(),
                           "processor": platform.processor() or platform.machine()},
               "cards": []}
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    results["machine"]["processor"] = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    print(f"machine: {results['machine']['processor']}, {results['machine']['cpus']} cores; "
          f"images in the page cache; {RUNS} runs each ({PEER_RUNS} for peers); median with min-max")
    for card in CARDS:
        if not os.path.exists(os.path.join(OUT, card + ".img")):
            print(f"\n{card}: no image (see bench/make-cards)")
            continue
        res = measure(card)
        print_table(res)
        results["cards"].append(res)
    path = os.path.join(OUT, "results.json")
    with open(path, "w") as f:
        json.dump(results, f, indent=2)
    print(f"\nwritten: {path}")


if __name__ == "__main__":
    main()
