#!/usr/bin/env python3
"""The examples of the README, of docs/*.md and of CONTRIBUTING.md do what
those documents say.

Usage: readme_examples_test.py README COPTEST

The examples of --help and of the manual page's EXAMPLES are run too, each
in a folder of its own, and must end with the exit status each states.

The documents are README and, beside it, docs/*.md and CONTRIBUTING.md. Two
kinds of example are run, with coptest in place of ./run.sh (which builds,
then runs build/coptest with the same words; the terminal suite runs ./run.sh
itself):

- each line of a ```sh block (a line ending in a backslash goes on in the
  next) that starts with coptest or ./run.sh. A comment that starts "N:" gives
  the exit status. Otherwise the HTML comment just before the block says,
  line by line, "examples: ..." with a status each or "live" for an example
  meant for a terminal: run here without one, it must still run and stop where
  a headless run stops, at a key wait or its tick limit (status 4, said on
  stderr), rather than be refused.
- a line that names one command in backquotes and ends with ":" (possibly
  "(exit status N):") followed by a plain ``` block: the command's standard
  output must be that block, line for line. "on an x86 host" is checked only
  on one.

The documented commands of scripts/floppy.sh are run (a moment each) and must
succeed. Every other command of a ```sh block (./test.sh, ctest, scripts/web.sh, ...)
is not run here, since it builds, serves or tests for minutes, but each of its
programs must be one of the checkout or on PATH (sudo before it aside), and each file of the checkout
or of the build it names must be there (build/ is the folder COPTEST is in).
Every relative link of a document must lead to a file of the checkout, and a
link to a heading (#...) to a heading there.
"""
import os
import platform
import re
import shlex
import shutil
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
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("```sh"):
            marker = []
            if i > 0 and "examples:" in lines[i - 1]:
                marker = lines[i - 1].split("examples:")[1].replace("-->", "").split()
            j = i + 1
            n = 0
            while not lines[j].startswith("```"):
                text = lines[j]
                while text.endswith("\\") and not lines[j + 1].startswith("```"):
                    j += 1
                    text = text[:-1] + " " + lines[j].strip()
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
        if line == "```" and i >= 2 and lines[i - 1].strip() == "":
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


# Scripts of the checkout that take a moment and write only what they are told
# to: their documented commands are run (from the checkout, build/ being the
# folder COPTEST is in) and must end with status 0.
RUN_HERE_SCRIPTS = ("scripts/floppy.sh",)


def run_script(command, root, build):
    words = [checkout_path(word, root, build) or word if word.startswith("build/") else word
             for word in shlex.split(command)]
    return subprocess.run(words, cwd=root, capture_output=True, text=True, timeout=60)


def runs_coptest(command):
    words = command.split()
    return bool(words) and words[0] in ("coptest", "./run.sh")


def checkout_path(word, root, build):
    """The file a word of a command names in the checkout or the build, or None
    when the word names none (an option, a text, a name outside both)."""
    if "/" not in word or word.startswith("-") or re.match(r"^[a-z]+://", word):
        return None
    first = word.split("/")[0]
    if first == "build":
        return os.path.join(build, word[len("build/"):])
    if first not in os.listdir(root):
        return None
    return os.path.join(root, word)


def unrun_command_faults(command, root, build):
    """What would keep a documented command that is not run here from running:
    a program neither of the checkout nor on PATH, a file it names not there."""
    try:
        words = shlex.split(command)
    except ValueError as error:
        return [f"cannot be split into words ({error})"]
    faults = []
    starts = True
    for word in words:
        if word in ("|", "||", "&&", ";"):
            starts = True
            continue
        if starts and re.match(r"^\w+=", word):
            continue  # a variable set for the command
        if starts and word == "sudo":
            continue  # not on every machine (CI runs as root); the program follows it
        if starts:
            starts = False
            if "/" in word:
                path = os.path.join(root, word)
                if not (os.path.isfile(path) and os.access(path, os.X_OK)):
                    faults.append(f"{word} is no program of the checkout")
            elif shutil.which(word) is None and shutil.which(word, path="/usr/games") is None:
                faults.append(f"{word} is not on PATH")
            continue
        path = checkout_path(word, root, build)
        if path is not None and not os.path.exists(path):
            faults.append(f"{word} is not there")
    return faults


def heading_anchors(lines):
    """The anchors a Markdown page gives its headings, as GitHub makes them."""
    anchors = set()
    fenced = False
    for line in lines:
        if line.startswith("```"):
            fenced = not fenced
        elif not fenced and re.match(r"^#+ ", line):
            text = line.lstrip("#").strip().lower()
            anchors.add(re.sub(r"[^\w\- ]", "", text).replace(" ", "-"))
    return anchors


def broken_links(path, lines, root):
    """(line number, target, why) of each relative link of a document that
    leads nowhere: no such file in the checkout, or no such heading in it."""
    broken = []
    fenced = False
    for number, line in enumerate(lines, 1):
        if line.startswith("```"):
            fenced = not fenced
            continue
        if fenced:
            continue
        text = re.sub(r"`[^`]*`", "", line)
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"^[a-z]+:", target):
                continue  # a web address
            file_part, _, anchor = target.partition("#")
            resolved = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) \
                if file_part else path
            if not resolved.startswith(root + os.sep) or not os.path.exists(resolved):
                broken.append((number, target, "no such file in the checkout"))
            elif anchor and resolved.endswith(".md"):
                with open(resolved, encoding="utf-8") as f:
                    if anchor not in heading_anchors(f.read().split("\n")):
                        broken.append((number, target, "no such heading there"))
    return broken


def documents(readme):
    """The folder of the checkout, and README, docs/*.md and CONTRIBUTING.md."""
    root = os.path.dirname(os.path.abspath(readme))
    docs = os.path.join(root, "docs")
    pages = sorted(os.path.join(docs, name) for name in os.listdir(docs) if name.endswith(".md"))
    return root, [os.path.abspath(readme)] + pages + [os.path.join(root, "CONTRIBUTING.md")]


def check_document(path, root, coptest, build, is_x86):
    """Runs and checks the examples and links of one document: (failures,
    commands run, outputs compared)."""
    name = os.path.relpath(path, root)
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    commands, outputs = examples(lines)
    failures = 0
    run_here = 0
    for number, target, why in broken_links(path, lines, root):
        print(f"FAIL {name}:{number}: the link to {target} leads nowhere: {why}")
        failures += 1
    for number, command, expect in commands:
        if command.split()[0] in RUN_HERE_SCRIPTS:
            run_here += 1
            result = run_script(command, root, build)
            if result.returncode != 0:
                print(f"FAIL {name}:{number}: {command}: status {result.returncode}; "
                      f"stderr: {result.stderr.strip()}")
                failures += 1
            continue
        if not runs_coptest(command):
            for fault in unrun_command_faults(command, root, build):
                print(f"FAIL {name}:{number}: {command}: {fault}")
                failures += 1
            continue
        run_here += 1
        if expect is None:
            print(f"FAIL {name}:{number}: {command}: no status given (a comment 'N: ...', "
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
            print(f"FAIL {name}:{number}: {command}: status {result.returncode}, "
                  f"expected {expect}; stderr: {result.stderr.strip()}")
            failures += 1
    for number, command, status, block, x86 in outputs:
        if x86 and not is_x86:
            print(f"skip {name}:{number}: {command}: shown for an x86 host")
            continue
        result = run(coptest, command)
        got = result.stdout.rstrip("\n").split("\n")
        if result.returncode != status or got != block:
            print(f"FAIL {name}:{number}: {command}: status {result.returncode} "
                  f"(expected {status})")
            for want, have in zip(block + [""] * len(got), got + [""] * len(block)):
                if want != have:
                    print(f"  {name}: {want!r}\n  output: {have!r}")
            failures += 1
    return failures, run_here, len(outputs)


def main():
    readme, coptest = sys.argv[1], sys.argv[2]
    root, paths = documents(readme)
    build = os.path.dirname(os.path.abspath(coptest))
    is_x86 = platform.machine() in ("x86_64", "i386", "i686", "AMD64")
    failures = commands = outputs = 0
    for path in paths:
        found = check_document(path, root, coptest, build, is_x86)
        failures += found[0]
        commands += found[1]
        outputs += found[2]
    stated = help_examples(coptest) + manual_examples(
        os.path.join(root, "host", "command_line", "coptest.1"))
    failures += check_stated(os.path.abspath(coptest), stated)
    if len(stated) < 8:
        print("FAIL: fewer examples found in --help and the manual page than they hold")
        failures += 1
    print(f"{commands} example commands and {outputs} shown outputs of {len(paths)} documents, "
          f"and {len(stated)} examples of --help and the manual page checked, {failures} failures")
    if commands < 5 or outputs < 3:
        print("FAIL: fewer examples found than the documents hold: the reader no longer finds them")
        failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
