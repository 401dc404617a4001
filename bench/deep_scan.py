#!/usr/bin/env python3
"""The deep scan against PhotoRec on the same reformatted card, in one run.

Builds (cached under build/bench/) a FAT32 card with 8 KiB clusters: camera-like JPEGs and MP4s
from qu-bench-makecard, some of them written into holes left by deleted files (so they lie in two
pieces), two H.264 recordings with sound written in turns (each in many pieces, the other's
between them, as dash and action cameras leave them), plus junk that must not come back (random
data, text, JPEGs cut short); then the card is reformatted, so no entry is left. Then, on the
page-cached image:
  - a plain sequential read (dd, 4 MiB blocks);
  - quorvin-recover scan --json without --deep (the passes that run before the sweep);
  - quorvin-recover scan --deep --json: each carved file's bytes are read from the image by the
    runs it reports and compared with the files written;
  - PhotoRec, whole-card mode, the same types (jpg, mov/mp4), into a scratch folder.
The sweep's own time is the --deep run's less the run without it. The same three runs of ours
are then repeated through a device as fast as a card (the tests' FUSE file system, throttled to
DEEP_DEVICE_MBPS, 90 MB/s by default: a UHS-I card's read speed); that needs root and /dev/fuse.
Prints intact and junk counts, times, peak memory, which tool got the recordings written in
turns, and the targets: intact >= PhotoRec's, junk <= a tenth of PhotoRec's, time <= 0.6x
PhotoRec's, the sweep's speed >= 0.8x the plain read's.

  python3 bench/deep_scan.py            # QU_CLI, QU_MAKER override the programs' paths
"""
import hashlib
import json
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "build", "bench", "deep")
CLI = os.environ.get("QU_CLI", os.path.join(ROOT, "build", "src", "apps", "recover", "quorvin-recover"))
MAKER = os.environ.get("QU_MAKER", os.path.join(ROOT, "build", "bench", "qu-bench-makecard"))
CARD_FS = os.path.join(ROOT, "tests", "fixtures", "cards", "failing_card_fs.py")
CARD_MIB = int(os.environ.get("DEEP_CARD_MIB", "1024"))
DEVICE_MBPS = float(os.environ.get("DEEP_DEVICE_MBPS", "90"))
PHOTOS = int(os.environ.get("DEEP_PHOTOS", "120"))
VIDEOS = int(os.environ.get("DEEP_VIDEOS", "4"))
ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1")
TURNS = ("TURNA.MP4", "TURNB.MOV")  # the recordings written in turns


def md5(data):
    return hashlib.md5(data).hexdigest()


def run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=ENV, **kw)


def forget_next_free(img):
    """Marks the FAT32 card's next-free-cluster hint unknown, so that mtools fills the first holes
    (as a camera does) instead of writing on after the last file."""
    with open(img, "r+b") as f:
        boot = f.read(512)
        f.seek(int.from_bytes(boot[0x30:0x32], "little") * int.from_bytes(boot[11:13], "little") + 0x1EC)
        f.write(b"\xff\xff\xff\xff")


def write_in_turns(img, work):
    """Writes the two recordings of TURNS into alternate holes of three clusters (fillers written,
    every other one deleted, the first recording written, the rest deleted, the second written).
    Answers their names and bytes."""
    clips = []
    for name, picture, tone in zip(TURNS, ("testsrc", "testsrc2"), (440, 660)):
        path = os.path.join(work, name.lower())
        run(["ffmpeg", "-y", "-f", "lavfi", "-i", f"{picture}=size=640x360:rate=30", "-f", "lavfi", "-i",
             f"sine=frequency={tone}:sample_rate=48000", "-t", "8", "-c:v", "libx264", "-pix_fmt", "yuv420p",
             "-c:a", "aac", path])
        clips.append((name, path))
    hole = 3 * 16 * 512
    holes = max(os.path.getsize(p) for _, p in clips) // hole + 2
    filler = os.path.join(work, "filler")
    with open(filler, "wb") as f:
        f.write(random.Random(9).randbytes(hole))
    for i in range(2 * holes):
        run(["mcopy", "-i", img, filler, f"::FILL{i:04d}.DAT"])
    for parity, (name, path) in enumerate(clips):
        for i in range(parity, 2 * holes, 2):
            run(["mdel", "-i", img, f"::FILL{i:04d}.DAT"])
        forget_next_free(img)
        run(["mcopy", "-i", img, path, "::" + name])
    return [(name, open(path, "rb").read()) for name, path in clips]


def make_card(img, truth_path):
    if os.path.exists(img) and os.path.exists(truth_path) and " turns\n" in open(truth_path).read():
        return
    src = os.path.join(OUT, "src")
    shutil.rmtree(src, ignore_errors=True)
    os.makedirs(src)
    run([MAKER, src, str(PHOTOS), str(VIDEOS), "5"])
    files = sorted(os.listdir(src))
    rng = random.Random(5)
    if os.path.exists(img):
        os.remove(img)
    run(["mkfs.fat", "-F", "32", "-s", "16", "-n", "QUBENCH", "-C", img, str(CARD_MIB * 1024)])
    written = []
    turns = write_in_turns(img, src)
    # Write all but a tenth; delete every fifth of those; then write the rest, which fill the
    # holes first and so lie in two pieces around the files that follow the holes.
    first, later = files[: len(files) * 9 // 10], files[len(files) * 9 // 10:]
    for name in first:
        run(["mcopy", "-i", img, os.path.join(src, name), "::" + name])
        written.append(name)
    for name in first[2::5]:
        run(["mdel", "-i", img, "::" + name])
    for name in later:
        run(["mcopy", "-i", img, os.path.join(src, name), "::" + name])
        written.append(name)
    # Junk that must not come back.
    junk = os.path.join(OUT, "junk")
    os.makedirs(junk, exist_ok=True)
    some_jpeg = open(os.path.join(src, next(n for n in files if n.lower().endswith(".jpg"))), "rb").read()
    for i in range(10):
        items = {f"RND{i}.BIN": rng.randbytes(rng.randint(100_000, 3_000_000)),
                 f"TXT{i}.TXT": (b"A line of text on the card, nothing to recover.\n" * rng.randint(1000, 40000)),
                 f"CUT{i}.JPG": some_jpeg[: rng.randint(40_000, len(some_jpeg) // 2)] + rng.randbytes(70_000)}
        for name, data in items.items():
            path = os.path.join(junk, name)
            with open(path, "wb") as f:
                f.write(data)
            run(["mcopy", "-i", img, path, "::" + name])
    # Every file written counts: a deleted one whose clusters no later file took is still whole.
    with open(truth_path, "w") as t:
        for name in written:
            t.write(md5(open(os.path.join(src, name), "rb").read()) + "  " + name + "\n")
        for name, data in turns:
            t.write(md5(data) + "  " + name + " turns\n")
    # The reformat a camera does: every entry and chain gone, the data left.
    run(["mkfs.fat", "-F", "32", "-s", "16", "-n", "QUBENCH", img])
    shutil.rmtree(src)
    shutil.rmtree(junk)


def timed(cmd, cwd=None):
    """Wall seconds and the finished process, with its CPU seconds (user and system) and peak
    memory (MB) as .cpu and .peak_mb."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, stdout=out, stderr=err, cwd=cwd)
        _, status, usage = os.wait4(proc.pid, 0)  # this process's own usage, not every child's
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        proc.stdout, proc.stderr = out.read(), err.read()
    proc.cpu = usage.ru_utime + usage.ru_stime
    proc.peak_mb = usage.ru_maxrss / 1024
    return wall, proc


def ours(img, truth, image=None):
    """Our scan without and with --deep on img (the carved files checked in image, img itself
    unless given): rows, the --deep run's seconds, the sweep's own, intact and junk counts."""
    normal_s, normal = timed([CLI, "scan", img, "--json", "--progress", "none"])
    deep_s, proc = timed([CLI, "scan", img, "--deep", "--json", "--progress", "none"])
    if proc.returncode != 0:
        sys.exit(f"scan --deep {img} failed: {proc.stderr.decode(errors='replace')}")
    found = json.loads(proc.stdout or b"{}").get("files", [])
    intact, junk = set(), 0
    with open(image or img, "rb") as f:
        for entry in found:
            data = b""
            for at, n in entry["runs"]:
                f.seek(at)
                data += f.read(n)
            digest = md5(data)
            if digest in truth:
                intact.add(digest)
            else:
                junk += 1
    rows = [("quorvin-recover scan (without --deep)", normal_s, normal.cpu, normal.peak_mb, None, None),
            ("quorvin-recover scan --deep", deep_s, proc.cpu, proc.peak_mb, len(intact), junk),
            ("  the sweep alone (the difference)", deep_s - normal_s, proc.cpu - normal.cpu, None, None, None)]
    return rows, deep_s, deep_s - normal_s, intact, junk


def mount_device(img, work):
    """The image through the tests' FUSE file system, throttled to DEVICE_MBPS: (card path,
    process), or None with the reason printed."""
    if os.geteuid() != 0 or not os.path.exists("/dev/fuse"):
        print("the card-speed device needs root and /dev/fuse: skipped")
        return None
    mnt = os.path.join(work, "mnt")
    os.makedirs(mnt, exist_ok=True)
    config = os.path.join(work, "device.json")
    with open(config, "w") as f:
        json.dump({"mb_per_s": DEVICE_MBPS}, f)
    fs = subprocess.Popen(["/usr/bin/python3", CARD_FS, img, config, mnt], stderr=subprocess.PIPE)
    card = os.path.join(mnt, "card")
    for _ in range(100):
        if os.path.exists(card) or fs.poll() is not None:
            break
        time.sleep(0.1)
    if not os.path.exists(card):
        fs.kill()
        print("the card-speed device did not come up (python3-fusepy?): skipped")
        return None
    return card, fs


def unmount_device(card, fs):
    subprocess.run(["umount", "-l", os.path.dirname(card)], stderr=subprocess.DEVNULL)
    fs.wait(timeout=10)


def main():
    if not os.path.exists(CLI) or not os.path.exists(MAKER):
        sys.exit(f"build {CLI} and {MAKER} first (cmake -DQU_BENCH=ON, targets quorvin-recover qu-bench-makecard)")
    os.makedirs(OUT, exist_ok=True)
    img = os.path.join(OUT, f"deep-fat32-{CARD_MIB}m.img")
    truth_path = img[:-4] + ".truth"
    make_card(img, truth_path)
    truth = {line.split()[0] for line in open(truth_path)}
    turns = {line.split()[0] for line in open(truth_path) if line.split()[-1] == "turns"}
    size_mb = os.path.getsize(img) / 1e6
    with open(img, "rb") as f:  # page-cached for every tool alike
        while f.read(1 << 24):
            pass
    plain, plain_proc = timed(["dd", f"if={img}", "of=/dev/null", "bs=4M"])
    rows = [("plain sequential read (dd, 4 MiB)", plain, plain_proc.cpu, plain_proc.peak_mb, None, None)]
    mine, ours_s, sweep_s, ours_intact, ours_junk = ours(img, truth)
    rows += mine
    peer = None
    if shutil.which("photorec"):
        work = os.path.join(OUT, "photorec")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        peer_s, peer_proc = timed(["photorec", "/log", "/d", os.path.join(work, "rec"), "/cmd", img,
                           "partition_none,fileopt,everything,disable,jpg,enable,mov,enable,wholespace,search"], cwd=work)
        intact, junk = set(), 0
        for dirpath, _, names in os.walk(work):
            for name in names:
                if name.endswith(".log") or name == "report.xml":
                    continue
                digest = md5(open(os.path.join(dirpath, name), "rb").read())
                if digest in truth:
                    intact.add(digest)
                else:
                    junk += 1
        shutil.rmtree(work)
        peer = (peer_s, len(intact), junk, len(intact & turns))
        rows.append(("PhotoRec 7 (whole card; jpg, mov)", peer_s, peer_proc.cpu, peer_proc.peak_mb, len(intact), junk))
    else:
        print("PhotoRec not found (Debian package testdisk): only our own numbers")

    device = mount_device(img, OUT)
    if device:
        card, fs = device
        try:
            dev_plain, dev_proc = timed(["dd", f"if={card}", "of=/dev/null", "bs=4M"])
            mine, dev_deep, dev_sweep, dev_intact, _ = ours(card, truth, img)
        finally:
            unmount_device(card, fs)
        rows.append((f"-- through a {DEVICE_MBPS:.0f} MB/s device (FUSE) --", None, None, None, None, None))
        rows.append(("plain sequential read (dd, 4 MiB)", dev_plain, dev_proc.cpu, dev_proc.peak_mb, None, None))
        rows += mine

    print(f"\n{os.path.basename(img)}: {size_mb:.0f} MB, {len(truth)} photos and videos written (some deleted, some of those overwritten)")
    print(f"{'page-cached image':40} {'seconds':>8} {'CPU s':>8} {'MB/s':>8} {'peak MB':>8} {'intact':>8} {'junk':>6}")
    dash = lambda v, f: "-" if v is None else format(v, f)
    for name, secs, cpu, peak, intact, junk in rows:
        if secs is None:
            print(name)
            continue
        print(f"{name:40} {secs:8.2f} {dash(cpu, '8.2f'):>8} {size_mb / secs:8.0f} {dash(peak, '8.0f'):>8} "
              f"{dash(intact, 'd'):>8} {dash(junk, 'd'):>6}")
    print(f"  load average while measuring: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    print(f"  page-cached: sweep speed / plain read: {plain / sweep_s:.2f}; the whole scan --deep: {plain / ours_s:.2f} (target at least 0.8)")
    if device:
        print(f"  {DEVICE_MBPS:.0f} MB/s device: sweep speed / plain read: {dev_plain / dev_sweep:.2f}; the whole scan --deep: "
              f"{dev_plain / dev_deep:.2f} (target at least 0.8); intact {len(dev_intact)}")
    print(f"  recordings written in turns, intact: {len(ours_intact & turns)} of {len(turns)}"
          + (f" (PhotoRec: {peer[3]})" if peer else ""))
    if peer:
        peer_s, peer_intact, peer_junk, _ = peer
        print(f"  intact: {len(ours_intact)} against PhotoRec's {peer_intact} (target at least as many)")
        print(f"  junk: {ours_junk} against PhotoRec's {peer_junk} (target at most a tenth)")
        print(f"  time / PhotoRec's: {ours_s / peer_s:.2f} (target at most 0.6)")


if __name__ == "__main__":
    main()
