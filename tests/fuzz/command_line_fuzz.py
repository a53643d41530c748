#!/usr/bin/env python3
"""Whole command lines of random options, run against a coptest built with
AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/coptest).

Each case runs in a fresh folder of its own as its working directory, with
HOME and TMPDIR inside it and only relative names on its command line. A case
fails when coptest crashes or is killed, when a sanitizer reports anything,
when it does not end within its time, when it exits with a status coptest
never gives, when it leaves a temporary or lock file behind, or when anything
appears or changes outside its folder (the folder that holds every case's
folder is watched, and so is a file beside it).

Some cases get a stopping signal (SIGINT, SIGTERM, SIGHUP or SIGQUIT) while
they run, and must then end by it, leaving nothing. Some send standard output
into a file of the folder that an output may name too, and, as root where
`unshare -m` works, some run with the folder "b" bind-mounted on "bm", so
that two names are one folder by the mount.

    command_line_fuzz.py CoptestBinary [--seconds N] [--seed N] [--jobs N]

A failing case is printed as a command line to run again by hand.
"""

import argparse
import concurrent.futures
import os
import random
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# Each choice is valid most of the time, so that most cases run; the second
# list of each holds what coptest must refuse or take with care.
MACHINES = (["veltra", "zefran-286", "moltrix-386", "unknown", "MOLTRIX-386"],
            ["moltrix", "x", ""])
FPUS = (["native", "soft", "absent", "odd-control-word", "div-ulp", "mul-inf", "mul-nan",
         "mul-huge"], ["DIV-ULP", "nope", ""])
KEY_ITEMS = (["a", "Q", "5", "*", "@", "~", "ENTER", "enter", "ESC", "SPACE", "F1", "f10", "F12",
              "0x00", "0x51", "0XfF", "q", "w", "e", "r", "t"],
             ["F13", "0x1", "0x123", "\x1b]2;x\x07", "ab"])
TAIL_WORDS = (["SA", "FAKEFAIL", "sa", "fakefail", "SA/FAKEFAIL"], ["SAA", "/", "x" * 130, "--fpu"])
# Relative names only: nothing a case writes can be outside its folder.
NAMES = (["r.json", "out.wav", "s.png", "shots", "sub/x.json", "a b", "\udcff.json", "link", "-",
          "b/r.json", "bm/r.json", "b/shots", "bm/shots"],
         ["", ".", "..x", "no/such/folder/x", "n" * 250, "shots/screen-0000000001-tick-0000000000.png",
          "dir/", "font.psf.gz", "shots/", "./shots/.", "shots//", "out.txt", "bm", "b/"])
# A case stopped while it runs ends by the signal.
SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]
STATUSES = {0, 1, 2, 3, 4}


def pick(rng, choices):
    valid, invalid = choices
    return rng.choice(invalid if rng.random() < 0.08 else valid)


def random_keys(rng):
    items = []
    tick = 0
    for _ in range(rng.randint(0, 12)):
        if rng.random() < 0.25:
            tick += rng.choice([0, 1, 5, 20, 100, 10**6] if rng.random() < 0.95 else [2**64])
            items.append("@%d" % tick)
        else:
            items.append(pick(rng, KEY_ITEMS))
    return rng.choice([" ", "\t", "\n", "  "]).join(items)


def random_case(rng):
    args = []
    def maybe(probability, *option):
        if rng.random() < probability:
            args.extend(option)
    maybe(0.3, "--machine", pick(rng, MACHINES))
    maybe(0.3, "--fpu", pick(rng, FPUS))
    maybe(0.1, "--model-byte", pick(rng, (["FE", "fc", "FB"], ["0x", "100", "G1", ""])))
    maybe(0.1, "--model-code", pick(rng, (["04", "74"], ["zz"])))
    maybe(0.1, "--signature", pick(rng, (["match", "differ"], ["MATCH", "maybe"])))
    maybe(0.1, "--pattern-memory", pick(rng, (["yes", "no"], ["YES", "2"])))
    maybe(0.1, "--no-video-bios")
    maybe(0.1, "--start-video-mode", pick(rng, (["03", "07", "83", "40", "48"], ["08", "ff"])))
    maybe(0.1, "--start-video-page", pick(rng, (["0", "3"], ["4", "-1"])))
    maybe(0.5, "--keys", random_keys(rng))
    maybe(0.2, "--exit-sequence", pick(rng, (["QWERT", "qwert", "ABCDE"], ["ABC", "12345"])))
    maybe(0.5, "--max-ticks", str(pick(rng, ([0, 1, 40, 300, 2000, 4000, 20000], [2**64]))))
    for flag in ["--screens", "--headless", "--fast", "--mute", "--sound", "--verdict-exit-status"]:
        maybe(0.15, flag)
    maybe(0.02, "--every-fpu")
    maybe(0.05, "--matrix")
    for option in ["--report", "--screenshot", "--speaker-wav", "--screenshot-dir"]:
        maybe(0.25, option, pick(rng, NAMES))
    maybe(0.15, "--font", pick(rng, (["font.psf.gz"], NAMES[0] + NAMES[1])))
    maybe(0.03, rng.choice(["--list-machines", "--list-fpus", "--help", "--machne", "-x"]))
    if rng.random() < 0.6:
        args.append("--")
        args.extend(pick(rng, TAIL_WORDS) for _ in range(rng.randint(0, 3)))
    elif rng.random() < 0.2:
        args.append(pick(rng, TAIL_WORDS))
    return args


def listing(folder, skip):
    """Every name under `folder` but `skip`, with its size and time."""
    seen = {}
    for root, dirs, files in os.walk(folder):
        if root == folder and skip in dirs:
            dirs.remove(skip)
        for name in dirs + files:
            path = os.path.join(root, name)
            try:
                info = os.lstat(path)
            except FileNotFoundError:
                continue
            seen[path] = (info.st_size, info.st_mtime_ns)
    return seen


def can_bind_mount():
    return os.geteuid() == 0 and shutil.which("unshare") and subprocess.run(
        ["unshare", "-m", "true"], stderr=subprocess.DEVNULL).returncode == 0


BIND_MOUNTS = can_bind_mount()


def run_case(binary, seed, root, font):
    rng = random.Random(seed)
    args = random_case(rng)
    folder = tempfile.mkdtemp(prefix="case-", dir=root)
    try:
        os.makedirs(os.path.join(folder, "shots"))
        os.makedirs(os.path.join(folder, "tmp"))
        os.makedirs(os.path.join(folder, "b"))
        os.makedirs(os.path.join(folder, "bm"))
        if rng.random() < 0.9:
            shutil.copy(font, os.path.join(folder, "font.psf.gz"))
        if rng.random() < 0.3:
            os.symlink("r.json", os.path.join(folder, "link"))
        env = dict(os.environ, HOME=folder, TMPDIR=os.path.join(folder, "tmp"), TERM="dumb")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        # Some cases see a reader that closed its pipe, some write standard
        # output into out.txt, which an output may name too.
        closed_pipe = rng.random() < 0.1
        to_file = not closed_pipe and rng.random() < 0.1
        stdout = (subprocess.PIPE if closed_pipe else
                  open(os.path.join(folder, "out.txt"), "wb") if to_file else subprocess.DEVNULL)
        command = [binary] + args
        if BIND_MOUNTS and rng.random() < 0.2:
            command = ["unshare", "-m", "sh", "-c", 'mount --bind b bm && exec "$@"', "-"] + command
        stop = rng.choice(SIGNALS) if rng.random() < 0.1 else None
        child = subprocess.Popen(command, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                 stdout=stdout, stderr=subprocess.PIPE)
        if to_file:
            stdout.close()
        if closed_pipe:
            child.stdout.close()
        try:
            if stop is not None:
                try:
                    child.wait(timeout=rng.choice([0.01, 0.05, 0.2, 0.5]))
                except subprocess.TimeoutExpired:
                    child.send_signal(stop)
            _, err = child.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            child.kill()
            child.communicate()
            return command, "did not end within 60 s", None
        err = err.decode("utf-8", "replace")
        for sign in ["AddressSanitizer", "LeakSanitizer", "runtime error:",
                     "UndefinedBehaviorSanitizer"]:
            if sign in err:
                return command, "a sanitizer report:\n" + err, child.returncode
        stopped = stop is not None and child.returncode in (-stop, 128 + stop)
        if child.returncode not in STATUSES and not stopped:
            return command, "exit status %d:\n%s" % (child.returncode, err), child.returncode
        for dirpath, _, files in os.walk(folder):
            for name in files:
                if name.startswith(".") and (name.endswith(".lock") or ".json." in name or
                                             ".wav." in name or ".png." in name):
                    return command, "left %s behind" % os.path.join(dirpath, name), child.returncode
                if name == "core" or name.startswith("core."):
                    return command, "left a core file", child.returncode
        if os.listdir(os.path.join(folder, "tmp")):
            return (command, "left %s in TMPDIR" % os.listdir(os.path.join(folder, "tmp")),
                    child.returncode)
        return command, None, child.returncode
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--jobs", type=int, default=max(1, min(6, (os.cpu_count() or 2) // 2)))
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    font = "/usr/share/consolefonts/Uni2-VGA16.psf.gz"

    # The folder that holds the cases' folders sits inside one more, which is
    # watched: a case that writes outside its own folder changes it.
    outer = tempfile.mkdtemp(prefix="coptest-cmdline-fuzz-")
    root = os.path.join(outer, "cases")
    os.makedirs(root)
    sentinel = os.path.join(outer, "beside.txt")
    with open(sentinel, "w") as f:
        f.write("nothing may touch this\n")
    before = listing(outer, "cases")

    deadline = time.monotonic() + options.seconds
    seed = options.seed
    cases = 0
    failures = []
    statuses = {}
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        running = set()
        while time.monotonic() < deadline or running:
            while time.monotonic() < deadline and len(running) < options.jobs:
                running.add(pool.submit(run_case, binary, seed, root, font))
                seed += 1
            done, running = concurrent.futures.wait(
                running, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in done:
                cases += 1
                args, why, status = future.result()
                statuses[status] = statuses.get(status, 0) + 1
                if why:
                    failures.append((args, why))
    after = listing(outer, "cases")
    if after != before:
        failures.append(([], "something outside the cases' folders changed: %s" %
                         sorted(set(after.items()) ^ set(before.items()))))
    shutil.rmtree(outer, ignore_errors=True)

    print("coptest: %d whole command lines from seed %d (exit statuses %s), %d failed" %
          (cases, options.seed,
           ", ".join("%s: %d" % (k, v) for k, v in sorted(statuses.items(), key=str)),
           len(failures)), file=sys.stderr)
    for args, why in failures[:10]:
        print("  %s\n    %s" % (shlex.join(args), why.replace("\n", "\n    ")),
              file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
