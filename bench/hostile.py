"""Times quorvin-recover on the hostile card images: best of three runs, peak memory, files found."""
import json
import os
import subprocess
import sys
import time

CASES = [
    ("files-80000.img", ["--no-thumbnails"], "80,000 deleted photos, scan without pictures"),
    ("lost-bomb-8m.img", ["--no-thumbnails"], "8 MiB lost-folder bomb (entries claiming 4 GiB)"),
    ("lost-bomb-256m.img", ["--no-thumbnails"], "256 MiB lost-folder bomb"),
    ("dupes-32000.img", [], "32,000 duplicate entries, scan with pictures"),
    ("exfat-claims-16m.img", ["--no-thumbnails"], "exFAT 16 MiB, 4,000 deleted files claiming used clusters"),
    ("exfat-claims-64m.img", ["--no-thumbnails"], "exFAT 64 MiB, 16,000 such files (4x clusters, 4x files)"),
]


def run(exe, image, extra):
    # GNU time reports the peak memory of the program itself (a forked child would start from
    # this process's own high-water mark).
    start = time.monotonic()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", exe, "scan", image, "--json", "-q"] + extra,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    seconds = time.monotonic() - start
    peak_kib = int(proc.stderr.decode().strip().splitlines()[-1])
    found = json.loads(proc.stdout)["count"] if proc.stdout else 0
    return seconds, peak_kib / 1024.0, found, proc.returncode


def main():
    exe, folder = sys.argv[1], sys.argv[2]
    only = sys.argv[3] if len(sys.argv) > 3 else ""  # run only the cases whose image name starts so
    print(f"{'case':58} {'seconds':>8} {'peak MiB':>9} {'found':>7} {'image MiB':>10}")
    for name, extra, what in CASES:
        if not name.startswith(only):
            continue
        image = os.path.join(folder, name)
        runs = [run(exe, image, extra) for _ in range(3)]
        best = min(r[0] for r in runs)
        peak = max(r[1] for r in runs)
        size = os.path.getsize(image) / 1048576.0
        print(f"{what:58} {best:8.2f} {peak:9.1f} {runs[0][2]:7d} {size:10.1f}")


if __name__ == "__main__":
    main()
