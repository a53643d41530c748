#!/usr/bin/env python3
"""The README's examples of the Linux program do what the README says.

Usage: readme_examples_test.py README COPTEST

The examples of --help and of the manual page's EXAMPLES are run too, each
in a folder of its own, and must end with the exit status each states.

Two kinds of README example are run, with coptest in place of ./run.sh (which builds,
then runs build/coptest with the same words; the terminal suite runs ./run.sh
itself):

- each line of a ```sh block in "The Linux program" and its subsections. A
  comment that starts "N:" gives the exit status. Otherwise the HTML comment
  just before the block says, line by line, "examples: ..." with a status each
  or "live" for an example meant for a terminal: run here without one, it must
  still run and stop where a headless run stops, at a key wait or its tick
  limit (status 4, said on stderr), rather than be refused.
- a line that names one command in backquotes and ends with ":" (possibly
  "(exit status N):") followed by a plain ``` block: the command's standard
  output must be that block, line for line. "on an x86 host" is checked only
  on one.
"""
import os
import platform
import re
import shlex
import subprocess
import sys
import tempfile


def run(coptest, command):
    words = shlex.split(command)
    if words and words[-2:] == ["|", "cat"]:
        words = words[:-2]  # the pipe only keeps the live view away
    assert words[0] in ("coptest", "./run.sh"), command
    return subprocess.run([coptest] + words[1:], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=60)


def examples(lines):
    """(line number, command, expected status or 'live') of the sh blocks, and
    (line number, command, status, expected output, x86 only) of the output
    examples."""
    commands, outputs = [], []
    section = None
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("## "):
            section = line[3:]
        linux = section == "The Linux program" or (section or "").startswith("What it is")
        if linux and line.startswith("```sh"):
            marker = []
            if i > 0 and "examples:" in lines[i - 1]:
                marker = lines[i - 1].split("examples:")[1].replace("-->", "").split()
            j = i + 1
            n = 0
            while not lines[j].startswith("```"):
                text = lines[j]
                if text.strip():
                    command, _, comment = text.partition("  #")
                    stated = re.match(r"\s*(\d+):", comment)
                    if stated:
                        expect = int(stated.group(1))
                    elif n < len(marker):
                        expect = marker[n] if marker[n] == "live" else int(marker[n])
                    else:
                        expect = None
                    commands.append((j + 1, command.strip(), expect))
                    n += 1
                j += 1
            i = j + 1
            continue
        if linux and line == "```" and i >= 2 and lines[i - 1].strip() == "":
            # The paragraph before the block, as one line.
            start = i - 2
            while start > 0 and lines[start - 1].strip():
                start -= 1
            paragraph = " ".join(lines[start:i - 1])
            found = re.findall(r"`((?:coptest|\./run\.sh)(?: [^`]*)?)`", paragraph)
            if not paragraph.rstrip().endswith(":") or len(found) != 1:
                i += 1
                continue
            status = re.search(r"exit status (\d+)", paragraph)
            x86 = "x86 host" in paragraph
            j = i + 1
            block = []
            while lines[j] != "```":
                block.append(lines[j])
                j += 1
            outputs.append((start + 1, found[0], int(status.group(1)) if status else 0, block, x86))
            i = j + 1
            continue
        i += 1
    return commands, outputs


def help_examples(coptest):
    """(where, command, status) of the examples of --help: a line "  coptest ..."
    under "Examples", then lines that say what it does, ending "status N"."""
    text = subprocess.run([coptest, "--help"], capture_output=True, text=True).stdout
    lines = text.split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith("Examples"))
    found = []
    for i in range(start + 1, len(lines)):
        if lines[i].startswith("  coptest"):
            said = ""
            j = i + 1
            while j < len(lines) and lines[j].startswith("      "):
                said += " " + lines[j].strip()
                j += 1
            stated = re.search(r"status (\d+)$", said)
            found.append((f"--help:{i + 1}", lines[i].strip(),
                          int(stated.group(1)) if stated else None))
    return found


def manual_examples(page):
    """(where, command, status) of the manual page's EXAMPLES: a ".B coptest"
    tag, then a paragraph that ends "Exit status N."."""
    with open(page, encoding="utf-8") as f:
        lines = f.read().split("\n")
    found = []
    section = None
    for i, line in enumerate(lines):
        if line.startswith(".SH"):
            section = line[4:]
        if section != "EXAMPLES" or not line.startswith(".B coptest"):
            continue
        j = i + 1
        said = ""
        while j < len(lines) and not lines[j].startswith("."):
            said += " " + lines[j]
            j += 1
        stated = re.search(r"Exit status (\d+)\.$", said.strip())
        command = line[3:].replace("\\-", "-")
        found.append((f"coptest.1:{i + 1}", command, int(stated.group(1)) if stated else None))
    return found


def check_stated(coptest, examples):
    """Runs each example in a folder of its own (they write their files) and
    returns the number that do not end with the status they state."""
    failures = 0
    for where, command, status in examples:
        if status is None:
            print(f"FAIL {where}: {command}: states no exit status")
            failures += 1
            continue
        with tempfile.TemporaryDirectory() as folder:
            result = subprocess.run([coptest] + shlex.split(command)[1:], cwd=folder,
                                    stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                    timeout=60)
        if result.returncode != status or "(see --help)" in result.stderr:
            print(f"FAIL {where}: {command}: status {result.returncode}, states {status}; "
                  f"stderr: {result.stderr.strip()}")
            failures += 1
    return failures


def main():
    readme, coptest = sys.argv[1], os.path.abspath(sys.argv[2])
    with open(readme, encoding="utf-8") as f:
        lines = f.read().split("\n")
    commands, outputs = examples(lines)
    failures = 0
    is_x86 = platform.machine() in ("x86_64", "i386", "i686", "AMD64")
    for number, command, expect in commands:
        if expect is None:
            print(f"FAIL README.md:{number}: {command}: no status given (a comment 'N: ...', "
                  "or an 'examples:' marker before the block)")
            failures += 1
            continue
        result = run(coptest, command)
        if expect == "live":
            good = result.returncode == 4 and ("stopped " in result.stderr or
                                              "limit of" in result.stderr)
        else:
            good = result.returncode == expect
        if not good:
            print(f"FAIL README.md:{number}: {command}: status {result.returncode}, "
                  f"expected {expect}; stderr: {result.stderr.strip()}")
            failures += 1
    for number, command, status, block, x86 in outputs:
        if x86 and not is_x86:
            print(f"skip README.md:{number}: {command}: shown for an x86 host")
            continue
        result = run(coptest, command)
        got = result.stdout.rstrip("\n").split("\n")
        if result.returncode != status or got != block:
            print(f"FAIL README.md:{number}: {command}: status {result.returncode} "
                  f"(expected {status})")
            for want, have in zip(block + [""] * len(got), got + [""] * len(block)):
                if want != have:
                    print(f"  README: {want!r}\n  output: {have!r}")
            failures += 1
    stated = help_examples(coptest) + manual_examples(
        os.path.join(os.path.dirname(os.path.abspath(readme)), "host", "coptest.1"))
    failures += check_stated(coptest, stated)
    if len(stated) < 8:
        print("FAIL: fewer examples found in --help and the manual page than they hold")
        failures += 1
    print(f"{len(commands)} example commands, {len(outputs)} shown outputs and {len(stated)} "
          f"examples of --help and the manual page checked, {failures} failures")
    if len(commands) < 5 or len(outputs) < 3:
        print("FAIL: fewer examples found than the README holds: the reader no longer finds them")
        failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
