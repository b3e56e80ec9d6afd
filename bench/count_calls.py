#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""System calls of whole velkarn runs, counted with `strace -f -c`.

Usage: bench/count_calls.py path/to/velkarn [--messages N] [--dir DIR] [--keep]

Builds nothing. On tmpfs (/dev/shm unless --dir names another), so that flushes cost
nothing and the counts show the program's own work, it makes the inputs of
bench/whole_process.py and runs each once under strace:

  upload   the 255 parts of the 8,094,720-byte random file as uploads, one message each,
           in one export file, decoded (calls per uploaded message);
  relay    an export file of N (default 1,000) messages relayed to 8 addresses with the
           server off (calls per relayed copy); each message is a part cut to its first
           --relay-lines (default 8) data lines, so that the count shows the cost of a
           copy rather than of its bytes (0 keeps the whole parts of 512 lines);
  request  the file request for the same file, answered in 255 part messages.

For each it prints the calls of the whole run, the figure per message or per copy, the
flushes (fsync, fdatasync, syncfs), the calls that failed, and the largest counts by
call. The program's start-up calls (loader, libraries) are in the counts.
Exit status 1 when a run did not give the output it should.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import whole_process as wp  # noqa: E402

RELAY_ADDRESSES = ["DL%dABC@DB0XYZ" % k for k in range(1, 9)]
FLUSHES = ("fsync", "fdatasync", "syncfs")
GOALS = {"upload": 40, "relay": 3, "request": 400}


def strace_counts(velkarn, cwd, report):
    """Runs velkarn in cwd under strace -f -c; returns {call: (calls, errors)}."""
    subprocess.run(["strace", "-f", "-c", "-U", "name,calls,errors", "-o", report, velkarn],
                   cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    counts = {}
    with open(report) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith(("-", "syscall", "total")):
                continue
            calls = int(words[1])
            errors = int(words[2]) if len(words) > 2 and words[2].isdigit() else 0
            counts[words[0]] = (calls, errors)
    return counts


def show(title, counts, units, unit_name, goal):
    total = sum(c for c, _ in counts.values())
    failed = sum(e for _, e in counts.values())
    flushes = sum(counts.get(name, (0, 0))[0] for name in FLUSHES)
    per = total / units
    largest = sorted(counts.items(), key=lambda item: -item[1][0])[:8]
    print("%-8s %7d calls, %8.2f per %s (goal <= %s), %d flushes (goal <= 10), %d failed"
          % (title, total, per, unit_name, goal, flushes, failed))
    print("         " + ", ".join("%s %d" % (name, c) for name, (c, _) in largest))
    return per <= goal and flushes <= 10


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("velkarn", help="path of the built velkarn")
    parser.add_argument("--messages", type=int, default=1000, help="messages of the relay run")
    parser.add_argument("--relay-lines", type=int, default=8,
                        help="data lines of each relayed message (0: whole parts)")
    parser.add_argument("--dir", default="/dev/shm", help="where the mailboxes go (tmpfs)")
    parser.add_argument("--keep", action="store_true", help="keep the mailboxes")
    parser.add_argument("--seed", type=int, default=20240611)
    args = parser.parse_args()
    velkarn = os.path.abspath(args.velkarn)
    if not os.access(velkarn, os.X_OK) or not shutil.which("strace"):
        raise SystemExit("needs an executable velkarn and strace")

    root = tempfile.mkdtemp(prefix="velkarn-calls-", dir=args.dir)
    report = os.path.join(root, "STRACE.OUT")
    all_met = True
    try:
        original = random.Random(args.seed).randbytes(wp.FILE_SIZE)

        # The file request, whose answer gives the parts of the other two runs.
        request_box = os.path.join(root, "request")
        wp.make_mailbox(request_box, {"BIG.BIN": original})
        with open(os.path.join(request_box, "EXPORT.TXT"), "w") as f:
            f.write("SP KORMUL < USER\nFILE: BIG.BIN\n" + wp.ROUTE + "\n go_text. BIG.BIN\n/EX\n")
        counts = strace_counts(velkarn, request_box, report)
        answer = wp.read_file(os.path.join(request_box, "IMPORT.TXT"))
        problem = wp.check_encoded(answer, original)
        if problem:
            raise SystemExit("request: " + problem)
        parts = [wp.part_of(m) for m in wp.messages_of(answer)]
        all_met &= show("request", counts, 1, "request", GOALS["request"])

        upload_box = os.path.join(root, "upload")
        wp.make_mailbox(upload_box)
        with open(os.path.join(upload_box, "EXPORT.TXT"), "wb") as f:
            f.write(wp.upload_export(parts))
        counts = strace_counts(velkarn, upload_box, report)
        if wp.digest(os.path.join(upload_box, "FILES", "big.bin")) != wp.hashlib.sha256(
                original).hexdigest():
            raise SystemExit("upload: the decoded file is not the original")
        all_met &= show("upload", counts, wp.PARTS, "message", GOALS["upload"])

        relay_box = os.path.join(root, "relay")
        wp.make_mailbox(relay_box)
        with open(os.path.join(relay_box, "velkarn.cfg"), "w") as f:
            f.write("BOX\nEXPORT.TXT\nIMPORT.TXT\nFILES\\\nNO\n0\n" + "\n".join(RELAY_ADDRESSES)
                    + "\n")
        cut = [(h, d[:args.relay_lines] if args.relay_lines else d, f) for h, d, f in parts]
        export = wp.upload_export(cut[k % wp.PARTS] for k in range(args.messages))
        with open(os.path.join(relay_box, "EXPORT.TXT"), "wb") as f:
            f.write(export)
        counts = strace_counts(velkarn, relay_box, report)
        imported = wp.messages_of(wp.read_file(os.path.join(relay_box, "IMPORT.TXT")))
        copies = args.messages * len(RELAY_ADDRESSES)
        if len(imported) != copies or os.path.exists(os.path.join(relay_box, "EXPORT.TXT")):
            raise SystemExit("relay: %d copies instead of %d" % (len(imported), copies))
        all_met &= show("relay", counts, copies, "copy", GOALS["relay"])
        print("all goals met" if all_met else "some goals missed")
    finally:
        if args.keep:
            print("kept", root)
        else:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
