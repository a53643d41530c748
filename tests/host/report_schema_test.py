#!/usr/bin/env python3
"""Every kind of report coptest writes holds to docs/report.schema.json.

Usage: report_schema_test.py COPTEST SCHEMA

Runs coptest for reports of each way a run ends (pass, failure, NaN and
infinite results, no coprocessor, the exit sequence, the tick limit, dropped
keys, a changed ROM, a name that is not UTF-8, the matrix) and validates each
against the schema; then checks that the schema refuses broken reports, so
that it cannot pass everything.
"""
import copy
import json
import math
import os
import struct
import subprocess
import sys
import tempfile

import jsonschema

RUNS = [
    (["--", "SA"], 0),
    (["--fpu", "div-ulp", "--verdict-exit-status", "--", "SA"], 1),
    (["--fpu", "mul-nan", "--verdict-exit-status", "--", "SA"], 1),
    (["--fpu", "mul-inf", "--verdict-exit-status", "--", "SA"], 1),
    (["--fpu", "absent", "--machine", "veltra", "--", "SA"], 0),
    (["--no-video-bios", "--fpu", "odd-control-word", "--", "SA"], 0),
    (["--exit-sequence", "QWERT", "--keys", "@60 q w e r t", "--", "FAKEFAIL"], 0),
    (["--max-ticks", "50", "--", "FAKEFAIL"], 4),
    (["--keys", "@1 " + " ".join(["x"] * 20)], 0),
    (["--model-byte", "FE", "--signature", "differ", "--start-video-mode", "07",
      "--start-video-page", "2", "--", "SA"], 0),
    (["--matrix", "--every-fpu", "--machine", "zefran-286", "--model-code", "04"], 0),
    (["--matrix", "--verdict-exit-status", "--", "SA"], 0),
]


def main():
    coptest, schema_path = sys.argv[1], sys.argv[2]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    failures = 0
    reports = []
    with tempfile.TemporaryDirectory() as folder:
        for number, (args, status) in enumerate(RUNS):
            # One name holds a byte that is not UTF-8, written \xFF in the report.
            name = os.path.join(folder.encode(), b"r%d\xff.json" % number)
            run = subprocess.run([coptest, "--report", name] + args, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=60)
            if run.returncode != status:
                print(f"FAIL {args}: status {run.returncode}, not {status}: {run.stderr!r}")
                failures += 1
                continue
            with open(name, encoding="utf-8") as f:
                report = json.load(f)
            reports.append(report)
            for error in validator.iter_errors(report):
                print(f"FAIL {args}: {error.json_path}: {error.message}")
                failures += 1

    # Each decimal value is the single its hex pattern holds, exactly.
    for report in reports:
        for c in report.get("comparisons", []):
            for key in ("expected", "observed"):
                single = struct.unpack(">f", bytes.fromhex(c[key]))[0]
                value = c[key + "_value"]
                if math.isnan(single):
                    right = value == "NaN"
                elif math.isinf(single):
                    right = value == ("Infinity" if single > 0 else "-Infinity")
                else:
                    right = isinstance(value, (int, float)) and \
                        struct.pack(">f", value) == bytes.fromhex(c[key])
                if not right:
                    print(f"FAIL: {c[key]} is {single!r}, the report says {value!r}")
                    failures += 1

    values = [c[key] for r in reports if "comparisons" in r
              for c in r["comparisons"] for key in ("expected_value", "observed_value")]
    for needed in ("NaN", "Infinity", 0.5):
        if needed not in values:
            print(f"FAIL: no run gave a value of {needed!r}: the runs no longer cover it")
            failures += 1

    if not any(r.get("dropped_keys") for r in reports):
        print("FAIL: no run dropped keys: the runs no longer cover it")
        failures += 1

    # Broken reports the schema must refuse.
    single = reports[1]
    broken = []
    for field in ("format_version", "comparisons", "verdict", "exit_status"):
        b = copy.deepcopy(single)
        del b[field]
        broken.append((f"without {field}", b))
    b = copy.deepcopy(single)
    b["comparisons"][0]["expected"] = "4000000"
    broken.append(("a pattern of seven digits", b))
    b = copy.deepcopy(single)
    b["comparisons"][0]["observed_value"] = "2.0"
    broken.append(("a value as text", b))
    b = copy.deepcopy(single)
    b["verdict"] = "passed"
    broken.append(("an unknown verdict", b))
    b = copy.deepcopy(single)
    b["undocumented"] = 1
    broken.append(("an undocumented field", b))
    b = copy.deepcopy(single)
    b["format_version"] = 2
    broken.append(("another format version", b))
    for what, report in broken:
        if validator.is_valid(report):
            print(f"FAIL: the schema takes a report {what}")
            failures += 1

    print(f"{len(reports)} reports checked, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
