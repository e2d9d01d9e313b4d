#!/usr/bin/env python3
"""Compares what two qaven runs left behind, tree by tree.

    outcmp.py [--label TEXT] [--ignore NAME]... [--old-path P --new-path Q]
              [--log FILE] OLD_TREE NEW_TREE [OLD_TREE NEW_TREE]...

Every file of each pair of trees is compared byte for byte; a file found in
one tree only is a difference too, and so is a differing symbolic link.
Where two files differ, the parts that differ between any two runs are
masked and the files compared again:
  - the six date numbers of an IEEE 695 or QUOB 695 module's environment
    part (the local time of the run),
  - temporary names ("<stamp>.tld", stamped by the clock),
  - in the old tree, the path P where the new tree had Q (a run made in a
    copy of the working folder names the copy).
One line per difference goes to standard output (and to FILE, appended in
one write so that parallel runs do not mix): the label, the file, the
first differing byte and, for text, the two lines there. Exit status 0
when the trees match, 1 when they differ, 2 on a usage error.
"""
import argparse
import os
import re
import stat
import sys

TEMP_NAME = re.compile(rb"[0-9a-z]+\.tld")


def read_number(data, pos):
    """An IEEE 695 number at pos: (value, end), or None."""
    if pos >= len(data):
        return None
    first = data[pos]
    if first < 0x80:
        return first, pos + 1
    count = first - 0x80
    if count > 8 or pos + 1 + count > len(data):
        return None
    return int.from_bytes(data[pos + 1:pos + 1 + count], "big"), pos + 1 + count


def skip_name(data, pos):
    if pos >= len(data):
        return None
    first = data[pos]
    if first < 0x80:
        length, pos = first, pos + 1
    elif first == 0xDE and pos + 1 < len(data):
        length, pos = data[pos + 1], pos + 2
    elif first == 0xDF and pos + 2 < len(data):
        length, pos = int.from_bytes(data[pos + 1:pos + 3], "big"), pos + 3
    else:
        return None
    return pos + length if pos + length <= len(data) else None


def date_span(data):
    """(start, end) of the date numbers of a module's environment part, or None.

    The header is MB name name, AD mau-bits maus-per-address order, then one
    AS W part pointer per part; part 1 starts with the date: AT N n 0 50 and
    six numbers after the NN record of its nameless variable (IEEE 695), or
    DATE and six numbers (QUOB 695)."""
    if not data.startswith(b"\xE0"):
        return None
    pos = skip_name(data, 1)
    pos = pos and skip_name(data, pos)
    if pos is None or data[pos:pos + 1] != b"\xEC":
        return None
    pos += 1
    for _ in range(2):  # bits per MAU, MAUs per address
        number = read_number(data, pos)
        if number is None:
            return None
        pos = number[1]
    pos += 1  # the byte order letter
    parts = {}
    while data[pos:pos + 2] == b"\xE2\xD7":
        part = read_number(data, pos + 2)
        pointer = part and read_number(data, part[1])
        if pointer is None:
            return None
        parts[part[0]] = pointer[0]
        pos = pointer[1]
    at = parts.get(1)
    if at is None or at >= len(data):
        return None
    if data[at] == 0xF0:  # NN n name: the nameless variable the attribute belongs to
        index = read_number(data, at + 1)
        at = index and skip_name(data, index[1])
        if at is None:
            return None
    if data[at] == 0xEB:
        pos = at + 1
    elif data[at:at + 2] == b"\xF1\xCE":
        index = read_number(data, at + 2)
        if index is None or data[index[1]:index[1] + 2] != b"\x00\x32":
            return None
        pos = index[1] + 2
    else:
        return None
    start = pos
    for _ in range(6):
        number = read_number(data, pos)
        if number is None:
            return None
        pos = number[1]
    return start, pos


def masked(data, old_path, new_path):
    span = date_span(data)
    if span:
        data = data[:span[0]] + bytes(span[1] - span[0]) + data[span[1]:]
    if old_path:
        data = data.replace(old_path, new_path)
    return TEMP_NAME.sub(b"N.tld", data)


def line_at(data, offset):
    start = data.rfind(b"\n", 0, offset) + 1
    end = data.find(b"\n", offset)
    return data[start:end if end >= 0 else len(data)]


def describe(old, new):
    offset = next((i for i, (a, b) in enumerate(zip(old, new)) if a != b), min(len(old), len(new)))
    text = f"first difference at byte {offset} (sizes {len(old)}, {len(new)})"
    if b"\0" not in old[:4096] + new[:4096]:
        text += f": old {line_at(old, offset)[:160]!r}, new {line_at(new, offset)[:160]!r}"
    return text


def entries(tree, ignore):
    found = {}
    for folder, dirs, files in os.walk(tree):
        dirs.sort()
        for name in sorted(dirs + files):
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, tree)
            if relative in ignore:
                continue
            if os.path.islink(path) or not os.path.isdir(path):
                found[relative] = path
    return found


def compare_file(old, new, old_path, new_path):
    """None when equal, else the text of the difference."""
    if os.path.islink(old) or os.path.islink(new):
        if os.path.islink(old) and os.path.islink(new) and os.readlink(old) == os.readlink(new):
            return None
        return "symbolic links differ"
    old_stat, new_stat = os.stat(old), os.stat(new)
    if (old_stat.st_dev, old_stat.st_ino) == (new_stat.st_dev, new_stat.st_ino):
        return None
    if not stat.S_ISREG(old_stat.st_mode) or not stat.S_ISREG(new_stat.st_mode):
        return None if stat.S_IFMT(old_stat.st_mode) == stat.S_IFMT(new_stat.st_mode) else "file kinds differ"
    with open(old, "rb") as f:
        old_data = f.read()
    with open(new, "rb") as f:
        new_data = f.read()
    if old_data == new_data:
        return None
    old_data, new_data = masked(old_data, old_path, new_path), masked(new_data, None, None)
    return None if old_data == new_data else describe(old_data, new_data)


def compare_trees(old_tree, new_tree, args):
    old_path = os.fsencode(args.old_path) if args.old_path else None
    new_path = os.fsencode(args.new_path) if args.new_path else None
    old_files, new_files = entries(old_tree, args.ignore), entries(new_tree, args.ignore)
    lines = []
    for name in sorted(set(old_files) | set(new_files)):
        if name not in new_files:
            lines.append(f"{name}: only in the old run")
        elif name not in old_files:
            lines.append(f"{name}: only in the new run")
        else:
            why = compare_file(old_files[name], new_files[name], old_path, new_path)
            if why:
                lines.append(f"{name}: {why}")
    return lines


def main():
    parser = argparse.ArgumentParser(description="Compares the files two qaven runs left behind.")
    parser.add_argument("--label", default="")
    parser.add_argument("--ignore", action="append", default=[])
    parser.add_argument("--old-path")
    parser.add_argument("--new-path")
    parser.add_argument("--log")
    parser.add_argument("trees", nargs="+")
    args = parser.parse_args()
    if len(args.trees) % 2 != 0 or bool(args.old_path) != bool(args.new_path):
        parser.error("trees come in pairs, --old-path with --new-path")
    lines = []
    for old_tree, new_tree in zip(args.trees[0::2], args.trees[1::2]):
        lines += compare_trees(old_tree, new_tree, args)
    report = "".join(f"DIFF {args.label}: {line}\n" for line in lines)
    sys.stdout.write(report)
    if args.log and report:
        fd = os.open(args.log, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
        os.write(fd, report.encode(errors="replace"))
        os.close(fd)
    return 1 if lines else 0


if __name__ == "__main__":
    sys.exit(main())
