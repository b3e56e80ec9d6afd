#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Whole-process benchmark of the built velkarn, side by side with coreutils base64.

Usage: bench/whole_process.py path/to/velkarn [--pairs N] [--keep]

Builds nothing. In a temporary directory it makes a random file of 8,094,720 bytes (the
largest the format allows: 255 parts of 512 lines) and mailboxes for these cases:

  encode      a file request for that file (kormul.cfg max_message_size 35400, so parts
              of 512 lines), against `base64 FILE > OUT`;
  decode      an export file holding the 255 parts as uploads, one message per part,
              against `base64 -d` on the base64 text of the same file;
  repair      the same uploads with every data line damaged by one character, against
              the clean decode;
  unrepaired  the same uploads with every data line damaged beyond repair (two characters;
              the error report is written), against the clean decode;
  relay       an export file of 1,000 messages (parts cut to 8 data lines) relayed to 8
              addresses with the server off, against `cat` of the export file nine times
              (one read, eight copies); and 2,000 such messages against the 1,000;
  file work   the file work of a decode that stores the parts, without any of its
              computing, done by this script (the export read, the parts written, read
              back and removed, the file written), against `base64 -d`: no goal, a
              floor under any decode that stores the parts, as one of a set that comes
              over several batches does (velkarn's decode of a set completed in one
              batch stores none).

Each case runs once each way to warm up, then in pairs A B A B ...; every output is
checked (the first in full, by an independent decoder written here, the rest against the
first). It prints the median time of each side, the median of the per-pair ratios, and the
peak resident memory of each kind of velkarn run (one more run under GNU time).
Exit status 1 when an output is wrong.
"""

import argparse
import base64
import binascii
import hashlib
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FILE_SIZE = 255 * 512 * 62  # 8,094,720 bytes
PARTS = 255
LINES_PER_PART = 512

# --- The 7PLUS coding, written here again so that outputs are checked independently. ---

ALPHABET = bytes(
    list(range(0x21, 0x2A)) + list(range(0x2B, 0x7F)) + list(range(0x80, 0x91)) + [0x92]
    + list(range(0x94, 0xFD)))
assert len(ALPHABET) == 216
DECODE = [255] * 256
for _value, _char in enumerate(ALPHABET):
    DECODE[_char] = _value
DECODE_BYTES = bytes(DECODE)


def crc(data):
    """The system's CRC: the bytes as one polynomial modulo 0x11021, no augmentation.

    binascii.crc_hqx computes the bytes times x^16 modulo the polynomial, so the CRC of
    all but the last two bytes, plus those two as they stand, is the same value."""
    if len(data) < 2:
        return data[0] if data else 0
    return binascii.crc_hqx(data[:-2], 0) ^ (data[-2] << 8 | data[-1])


assert crc(b"abc") == 0x1EE4 and crc(b"123456789") == 0xBEEF and crc(b"ab") == 0x6162


def digits(line, first, count):
    value, scale = 0, 1
    for i in range(first, first + count):
        value += scale * DECODE[line[i]]
        scale *= 216
    return value


def data_crc(line):
    return crc(line[:64]) & 0x3FFF


def line_crc(line):
    return crc(line[66::-1]) & 0x7FFF


def check_field(line):
    v = digits(line, 64, 3)
    return v & 0x3FFF, v >> 14


def decode_line(line):
    """The 62 bytes of a data line (69 characters)."""
    values = line[:64].translate(DECODE_BYTES)
    out = b""
    for block in range(2):
        number = 0
        for j in range(8):
            k = 4 * (8 * block + j)
            g = values[k] + 216 * values[k + 1] + 46656 * values[k + 2] + 10077696 * values[k + 3]
            number = (number << 31) | (g & 0x7FFFFFFF)
        out += number.to_bytes(31, "big")
    return out


def line_is_sound(line):
    return (len(line) == 69 and data_crc(line) == check_field(line)[0]
            and line_crc(line) == digits(line, 67, 2))


# Register moves for the candidates of a line with one character changed: the line CRC of
# the line with column q changed by d differs by d * x^(8q), so the d that make it match
# are the wanted difference divided by x^(8q) (two values, the top bit being masked).
_TABLE = [0] * 256
for _i in range(256):
    _e = 0
    for _bit, _v in enumerate((0x1021, 0x2042, 0x4084, 0x8108, 0x1231, 0x2462, 0x48C4, 0x9188)):
        if _i >> _bit & 1:
            _e ^= _v
    _TABLE[_i] = _e
_INDEX_OF_LOW = [0] * 256
for _i in range(256):
    _INDEX_OF_LOW[_TABLE[_i] & 0xFF] = _i
_UNSTEP = [(_INDEX_OF_LOW[b] << 8) | (_TABLE[_INDEX_OF_LOW[b]] >> 8) for b in range(256)]
_TOP_BIT = []
_u = 0x8000
for _q in range(67):
    _TOP_BIT.append(_u)
    _u = _UNSTEP[_u & 0xFF] ^ (_u >> 8)


def passing_changes(line):
    """Every (column, character) whose change makes the 69-character line pass both checks."""
    stored = digits(line, 67, 2)
    if stored > 0x7FFF:
        return []
    wanted = (crc(line[66::-1]) ^ stored) & 0x7FFF
    found = []
    u = wanted
    for q in range(67):
        for d in (u, u ^ _TOP_BIT[q]):
            if d < 256 and DECODE[line[q] ^ d] != 255:
                candidate = line[:q] + bytes([line[q] ^ d]) + line[q + 1:]
                if data_crc(candidate) == check_field(candidate)[0]:
                    found.append((q, line[q] ^ d))
        u = _UNSTEP[u & 0xFF] ^ (u >> 8)
    return found


# --- The mailbox. ---

RELAY_CONFIG = "BOX\nEXPORT.TXT\nIMPORT.TXT\nFILES\\\nYES\n0\n"
SERVER_CONFIG = "0\n35400\n4092\nIMPORT.TXT\n-\nOWNBBS\nWORK\\\nSYSOP\n"
ROUTE = "R:240101/1200z @:DB0ABC.#NRW.DEU.EU\n"


def make_mailbox(path, files=None):
    os.makedirs(os.path.join(path, "FILES"))
    os.makedirs(os.path.join(path, "WORK"))
    with open(os.path.join(path, "velkarn.cfg"), "w") as f:
        f.write(RELAY_CONFIG)
    with open(os.path.join(path, "kormul.cfg"), "w") as f:
        f.write(SERVER_CONFIG)
    for name, content in (files or {}).items():
        with open(os.path.join(path, "FILES", name), "wb") as f:
            f.write(content)


def clear_directory(path):
    for name in os.listdir(path):
        os.remove(os.path.join(path, name))


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def digest(path):
    return hashlib.sha256(read_file(path)).hexdigest() if os.path.exists(path) else None


def messages_of(text):
    """The messages of an import file as lists of lines (without line ends)."""
    messages, current = [], None
    for line in text.split(b"\n")[:-1]:
        if current is None:
            current = []
        current.append(line)
        if line == b"/EX":
            messages.append(current)
            current = None
    if current is not None:
        raise ValueError("the import file ends inside a message")
    return messages


def part_of(message):
    start = next(i for i, l in enumerate(message) if l.startswith(b" go_7+."))
    end = next(i for i, l in enumerate(message) if l.startswith(b" stop_7+"))
    return message[start], message[start + 1:end], message[end]


def check_encoded(import_text, original):
    """The file request's answer: 255 part messages that carry the file, every line sound."""
    messages = messages_of(import_text)
    if len(messages) != PARTS:
        return "%d messages instead of %d" % (len(messages), PARTS)
    carried = []
    for k, message in enumerate(messages, 1):
        header, data, footer = part_of(message)
        if not header.startswith(b" go_7+. %03d of %03d BIG.BIN" % (k, PARTS)):
            return "part %d: header %r" % (k, header[:40])
        if footer != b" stop_7+. (BIG.P%02X)" % k:
            return "part %d: footer %r" % (k, footer)
        if len(data) != LINES_PER_PART:
            return "part %d: %d data lines" % (k, len(data))
        for n, line in enumerate(data):
            if not line_is_sound(line) or check_field(line)[1] != n:
                return "part %d line %d is not sound" % (k, n)
            carried.append(decode_line(line))
    if b"".join(carried) != original:
        return "the parts do not carry the file"
    return None


def upload_export(parts, damage=None):
    """An export file with one upload message per part, data lines damaged by `damage`."""
    out = []
    for k, (header, data, footer) in enumerate(parts, 1):
        out.append(b"SP KORMUL < USER\nBIG.P%02X\n" % k + ROUTE.encode())
        out.append(header + b"\n")
        for n, line in enumerate(data):
            out.append((damage(k, n, line) if damage else line) + b"\n")
        out.append(footer + b"\n/EX\n")
    return b"".join(out)


def fails_data_check(line):
    """Damage that the data CRC sees as well as the line CRC, so that every damaged line
    of the run takes the same road through the decoder (a change in the top bits of
    column 62 leaves the data CRC whole and is caught by the line CRC alone)."""
    return data_crc(line) != check_field(line)[0]


def damage_once(rng):
    """One character changed to another alphabet character, such that the decoder sees
    the damage and the change is the only one that makes the line pass (so the repair has
    one right answer)."""
    def damage(k, n, line):
        while True:
            q = rng.randrange(67)
            c = ALPHABET[rng.randrange(216)]
            if c == line[q]:
                continue
            damaged = line[:q] + bytes([c]) + line[q + 1:]
            if fails_data_check(damaged) and passing_changes(damaged) == [(q, line[q])]:
                return damaged
    return damage


def damage_twice(rng):
    """Two data characters changed, such that the decoder sees the damage and no single
    change makes the line pass."""
    def damage(k, n, line):
        while True:
            a, b = rng.sample(range(64), 2)
            damaged = bytearray(line)
            for q in (a, b):
                damaged[q] = ALPHABET[(DECODE[line[q]] + 1 + rng.randrange(215)) % 216]
            damaged = bytes(damaged)
            if fails_data_check(damaged) and not passing_changes(damaged):
                return damaged
    return damage


def check_error_report(import_text):
    """The answer to uploads whose every data line is beyond repair: one error report that
    lists every line of every part."""
    messages = messages_of(import_text)
    if len(messages) != 1:
        return "%d messages instead of one error report" % len(messages)
    lines = messages[0]
    try:
        start = next(i for i, l in enumerate(lines) if l.startswith(b"7PLUS error report: "))
    except StopIteration:
        return "no error report line"
    if lines[start] != b"7PLUS error report: BIG.BIN 200 %d" % FILE_SIZE:
        return "report line %r" % lines[start]
    expected = []
    for k in range(1, PARTS + 1):
        expected.append(b"%02X" % k)
        numbers = [b"%03X" % n for n in range(LINES_PER_PART)]
        for row in range(0, LINES_PER_PART, 18):
            expected.append(b" ".join(numbers[row:row + 18]) + b" ")
        expected[-1] += b"FFF" if LINES_PER_PART % 18 else b""
        if LINES_PER_PART % 18 == 0:
            expected.append(b"FFF")
    expected.append(b"00")
    got = lines[start + 1:start + 1 + len(expected)]
    if got != expected:
        first = next((i for i, (g, e) in enumerate(zip(got, expected)) if g != e), len(got))
        return "the list of missing lines differs at its line %d" % first
    tail = lines[start + 1 + len(expected):]
    if len(tail) != 3 or not tail[0].startswith(b"CRC ") or tail[1:] != [b" stop_text.", b"/EX"]:
        return "the report ends with %r" % tail
    return None


# --- Running and timing. ---

def run_process(argv, cwd, stdout_path=None):
    """Runs argv to its end; returns (seconds, exit status, what it printed)."""
    out = open(stdout_path, "wb") if stdout_path else subprocess.PIPE
    start = time.perf_counter()
    child = subprocess.Popen(argv, cwd=cwd, stdout=out, stderr=subprocess.PIPE)
    child.wait()
    seconds = time.perf_counter() - start
    printed = b"" if stdout_path else child.stdout.read()
    if stdout_path:
        out.close()
    else:
        child.stdout.close()
    child.stderr.close()
    return seconds, child.returncode, printed


class side:
    """One way of doing a case: a preparation, a timed run, and a check of its output."""

    def __init__(self, name, prepare, command, cwd, check, stdout_path=None, is_velkarn=False):
        self.name, self.prepare, self.command, self.cwd = name, prepare, command, cwd
        self.check, self.stdout_path, self.is_velkarn = check, stdout_path, is_velkarn
        self.times = []

    def run(self, keep):
        self.prepare()
        seconds, status, printed = run_process(self.command, self.cwd, self.stdout_path)
        if status != 0 or printed:
            raise SystemExit("%s: exit status %d, output %r" % (self.name, status, printed[:200]))
        problem = self.check()
        if problem:
            raise SystemExit("%s: wrong output: %s" % (self.name, problem))
        if keep:
            self.times.append(seconds)


class file_work_side(side):
    """The file work of the upload run and none of its computing, done here in Python: the
    export file read in pieces of 64 KiB, each of the 255 parts written to a file of its
    own, read back, the file's bytes written, the parts and the export file removed. Its
    time is a floor under any decode that stores the parts; the calls from Python cost
    about a microsecond more each than from C (some 2,000 calls)."""

    def __init__(self, box, prepare):  # in the decode's mailbox, prepared as for it
        super().__init__("file work of the upload", prepare, None, box, lambda: None)
        self.memory = memoryview(bytearray(2 * FILE_SIZE))  # its pages touched once, here
        self.memory[:] = bytes(len(self.memory))

    def run(self, keep):
        self.prepare()
        box, memory = self.cwd, self.memory
        start = time.perf_counter()
        fd = os.open(os.path.join(box, "EXPORT.TXT"), os.O_RDONLY | os.O_CLOEXEC)
        size = 0
        while True:
            got = os.readv(fd, [memory[size:size + 65536]])
            if got <= 0:
                break
            size += got
        os.close(fd)
        piece = size // PARTS
        names = [os.path.join(box, "WORK", "P%03d" % k) for k in range(PARTS)]
        for k, name in enumerate(names):
            fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o644)
            os.write(fd, memory[k * piece:(k + 1) * piece])
            os.close(fd)
        out = os.open(os.path.join(box, "FILES", "big.bin"),
                      os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o644)
        step = FILE_SIZE // PARTS
        for k, name in enumerate(names):
            fd = os.open(name, os.O_RDONLY | os.O_CLOEXEC)
            os.readv(fd, [memory[:piece]])
            os.close(fd)
            os.write(out, memory[:step if k < PARTS - 1 else FILE_SIZE - step * (PARTS - 1)])
        os.close(out)
        for name in names:
            os.unlink(name)
        os.unlink(os.path.join(box, "EXPORT.TXT"))
        seconds = time.perf_counter() - start
        if os.path.getsize(os.path.join(box, "FILES", "big.bin")) != FILE_SIZE:
            raise SystemExit("file work: the file was not written whole")
        if keep:
            self.times.append(seconds)


def peak_memory_kb(one_side, root):
    """The peak resident memory of one more run of the side, taken by GNU time: a child of
    this (large) Python process would count the parent's pages it started with."""
    gnu_time = shutil.which("time") or ("/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None)
    if not gnu_time:
        return None
    report = os.path.join(root, "TIME.OUT")
    one_side.prepare()
    _, status, printed = run_process([gnu_time, "-f", "%M", "-o", report] + one_side.command,
                                        one_side.cwd, one_side.stdout_path)
    if status != 0 or printed or one_side.check():
        raise SystemExit("%s under time: status %d" % (one_side.name, status))
    with open(report) as f:
        return int(f.read().split()[-1])


def relay_side(velkarn, box, copies):
    """A relay run of the box's EXPORT.SRC, checked by the count of whole copies."""
    imported = os.path.join(box, "IMPORT.TXT")

    def prepare():
        if os.path.exists(imported):
            os.remove(imported)
        shutil.copyfile(os.path.join(box, "EXPORT.SRC"), os.path.join(box, "EXPORT.TXT"))

    def check():
        if os.path.exists(os.path.join(box, "EXPORT.TXT")):
            return "the export file stayed"
        got = len(messages_of(read_file(imported)))
        return None if got == copies else "%d copies instead of %d" % (got, copies)

    return side("relay %d" % (copies // 8), prepare, [velkarn], box, check, is_velkarn=True)


def measure(a, b, pairs):
    a.run(False)
    b.run(False)
    for _ in range(pairs):
        a.run(True)
        b.run(True)
    ratios = [x / y for x, y in zip(a.times, b.times)]
    return statistics.median(a.times), statistics.median(b.times), statistics.median(ratios)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("velkarn", help="path of the built velkarn")
    parser.add_argument("--pairs", type=int, default=7, help="timed pairs per case (at least 5)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary directory")
    parser.add_argument("--seed", type=int, default=20240611)
    args = parser.parse_args()
    if args.pairs < 5:
        parser.error("at least five pairs")
    velkarn = os.path.abspath(args.velkarn)
    base64_program = shutil.which("base64")
    if not os.access(velkarn, os.X_OK) or not base64_program:
        raise SystemExit("needs an executable velkarn and coreutils base64")

    root = tempfile.mkdtemp(prefix="velkarn-bench-")
    try:
        rng = random.Random(args.seed)
        original = rng.randbytes(FILE_SIZE)
        original_digest = hashlib.sha256(original).hexdigest()
        print("file: %d random bytes; preparing the mailboxes ..." % FILE_SIZE, flush=True)

        # The file request, and the parts it gives, which become the uploads.
        encode_box = os.path.join(root, "encode")
        make_mailbox(encode_box, {"BIG.BIN": original})
        request = ("SP KORMUL < USER\nFILE: BIG.BIN\n" + ROUTE + "\n go_text. BIG.BIN\n/EX\n")
        encode_import = os.path.join(encode_box, "IMPORT.TXT")

        def prepare_encode():
            if os.path.exists(encode_import):
                os.remove(encode_import)
            with open(os.path.join(encode_box, "EXPORT.TXT"), "w") as f:
                f.write(request)

        prepare_encode()
        _, status, printed = run_process([velkarn], encode_box)
        import_text = read_file(encode_import)
        problem = check_encoded(import_text, original) if status == 0 and not printed else "failed"
        if problem:
            raise SystemExit("encode: " + problem)
        encoded_digest = hashlib.sha256(import_text).hexdigest()
        parts = [part_of(m) for m in messages_of(import_text)]

        # The base64 sides.
        plain = os.path.join(root, "plain")
        os.makedirs(plain)
        with open(os.path.join(plain, "BIG.BIN"), "wb") as f:
            f.write(original)
        b64_text = base64.encodebytes(original)
        with open(os.path.join(plain, "BIG.B64"), "wb") as f:
            f.write(b64_text)
        b64_digest = hashlib.sha256(b64_text).hexdigest()

        # The upload mailboxes.
        exports = {
            "decode": upload_export(parts),
            "repair": upload_export(parts, damage_once(random.Random(args.seed + 1))),
            "unrepaired": upload_export(parts, damage_twice(random.Random(args.seed + 2))),
        }
        boxes = {}
        for name, export in exports.items():
            box = os.path.join(root, name)
            make_mailbox(box)
            with open(os.path.join(box, "EXPORT.SRC"), "wb") as f:
                f.write(export)
            boxes[name] = box

        def upload_side(name):
            box = boxes[name]
            imported = os.path.join(box, "IMPORT.TXT")
            decoded = os.path.join(box, "FILES", "big.bin")

            def prepare():
                clear_directory(os.path.join(box, "FILES"))
                clear_directory(os.path.join(box, "WORK"))
                if os.path.exists(imported):
                    os.remove(imported)
                shutil.copyfile(os.path.join(box, "EXPORT.SRC"), os.path.join(box, "EXPORT.TXT"))

            first_report = []

            def check():
                if name != "unrepaired":
                    if digest(decoded) != original_digest:
                        return "the decoded file is not the original"
                    if os.listdir(os.path.join(box, "WORK")):
                        return "parts left in the work directory"
                    if os.path.exists(imported) and os.path.getsize(imported):
                        return "a reply was written"
                    return None
                if os.listdir(os.path.join(box, "FILES")):
                    return "a decoded file was kept"
                if len(os.listdir(os.path.join(box, "WORK"))) != PARTS:
                    return "the stored parts are not all kept"
                if not first_report:
                    problem = check_error_report(read_file(imported))
                    if problem:
                        return problem
                    first_report.append(digest(imported))
                return None if digest(imported) == first_report[0] else "another error report"

            return side(name, prepare, [velkarn], box, check, is_velkarn=True)

        encode_side = side("velkarn file request", prepare_encode, [velkarn], encode_box,
                           lambda: None if digest(encode_import) == encoded_digest
                           else "another import file", is_velkarn=True)
        b64_out = os.path.join(plain, "OUT")
        b64_encode = side("base64", lambda: None, [base64_program, "BIG.BIN"], plain,
                          lambda: None if digest(b64_out) == b64_digest else "wrong base64 text",
                          stdout_path=b64_out)
        b64_decode = side("base64 -d", lambda: None, [base64_program, "-d", "BIG.B64"], plain,
                          lambda: None if digest(b64_out) == original_digest else "wrong bytes",
                          stdout_path=b64_out)

        # The relay mailboxes: N and 2N short part messages, eight addresses, no server.
        relay_sides = {}
        for count in (1000, 2000):
            box = os.path.join(root, "relay%d" % count)
            make_mailbox(box)
            with open(os.path.join(box, "velkarn.cfg"), "w") as f:
                f.write("BOX\nEXPORT.TXT\nIMPORT.TXT\nFILES\\\nNO\n0\n"
                        + "".join("DL%dABC@DB0XYZ\n" % k for k in range(1, 9)))
            cut = [(h, d[:8], f) for h, d, f in parts]
            with open(os.path.join(box, "EXPORT.SRC"), "wb") as f:
                f.write(upload_export(cut[k % PARTS] for k in range(count)))
            relay_sides[count] = relay_side(velkarn, box, count * 8)
        cat_box = relay_sides[1000].cwd
        cat_out = os.path.join(cat_box, "CAT.OUT")
        cat_side = side("cat x9", lambda: None,
                        [shutil.which("cat") or "cat"] + ["EXPORT.SRC"] * 9, cat_box,
                        lambda: None, stdout_path=cat_out)

        cases = [
            ("file request / base64", encode_side, b64_encode, 0.8),
            ("decode / base64 -d", upload_side("decode"), b64_decode, 1.0),
            ("one character per line damaged / clean decode", upload_side("repair"),
             upload_side("decode"), 3.0),
            ("every line beyond repair / clean decode", upload_side("unrepaired"),
             upload_side("decode"), 3.0),
            ("relay 1,000 messages x8 / cat x9", relay_sides[1000], cat_side, 5.0),
            ("relay 2,000 messages / 1,000", relay_sides[2000], relay_sides[1000], 2.2),
            # No goal: how much of base64 -d's time the decode's file work alone takes.
            ("file work of the upload alone / base64 -d",
             file_work_side(boxes["decode"], upload_side("decode").prepare), b64_decode, None),
        ]
        print("%d timed pairs per case, after one warm-up pair\n" % args.pairs)
        print("%-48s %10s %10s %8s %6s" % ("case (A / B)", "A median", "B median", "A/B", "goal"))
        peaks = {}
        all_met = True
        for title, a, b, goal in cases:
            median_a, median_b, ratio = measure(a, b, args.pairs)
            if goal is None:
                print("%-48s %8.1fms %8.1fms %8.2f" % (title, 1000 * median_a, 1000 * median_b,
                                                       ratio), flush=True)
                continue
            met = ratio <= goal
            all_met &= met
            print("%-48s %8.1fms %8.1fms %8.2f %6s %s" % (title, 1000 * median_a, 1000 * median_b,
                                                            ratio, "<=%.1f" % goal,
                                                            "met" if met else "MISSED"), flush=True)
            for one_side in (a, b):
                if one_side.is_velkarn and one_side.name not in peaks:
                    peaks[one_side.name] = peak_memory_kb(one_side, root)
        if None in peaks.values():
            print("\npeak resident memory: not measured (needs GNU time)")
            memory_met = True
        else:
            memory_met = max(peaks.values()) < 8 * 1024
            print("\npeak resident memory of the velkarn runs (GNU time): %s; goal < 8 MB %s"
                  % (", ".join("%s %.1f MB" % (n, kb / 1024) for n, kb in peaks.items()),
                     "met" if memory_met else "MISSED"))
        print("all goals met" if all_met and memory_met else "some goals missed")
    finally:
        if args.keep:
            print("kept", root)
        else:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
