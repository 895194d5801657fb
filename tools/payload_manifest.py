#!/usr/bin/env python3
"""Checks a payload manifest and turns it into an assembler file.

A manifest lists the update's files, one table after another, in table order:

    # comment (blank lines are ignored too)
    [full-edition]
    Data\\Textures\\sky.tex<TAB>full/sky.tex
    [online]
    ...
    [pack-entries]
    texs\\rock.tex<TAB>pack/rock.tex

Each entry is the name as the table holds it (backslash-separated), one TAB,
and the source file, relative to the files folder (the manifest's own folder
unless told otherwise). A table whose section is absent is empty.

Commands:
  check   MANIFEST [--files-dir D] [--no-files]   validate only
  sources MANIFEST [--files-dir D] [--no-files]   validate, print source paths
  asm     MANIFEST [--files-dir D] --pointer-size N --parts K -o PREFIX
                                                  validate, write PREFIX_tables.s (the
                                                  tables and names) and PREFIX_data0.s
                                                  to PREFIX_data<K-1>.s (the contents)

Every problem is reported as "MANIFEST:LINE: error: ..." on stderr and the
exit status is 1. --no-files skips the checks that need the source files
(they may not have been generated yet).
"""

import argparse
import os
import sys

# Section name, exported symbol; in table order.
TABLES = [
    ("full-edition", "g_fullEditionTable"),
    ("online", "g_onlineTable"),
    ("pack-entries", "g_packEntryTable"),
]
PACK_TABLE = "pack-entries"
MAX_NAME = 44
MAX_SIZE = 0xFFFFFFFF  # the record's size is a u32
# Characters that no Windows file name may hold (':' would also allow a drive).
FORBIDDEN = set('<>:"|?*')


class Entry:
    def __init__(self, line, name, source):
        self.line = line
        self.name = name
        self.source = source  # absolute path


class Manifest:
    def __init__(self, path):
        self.path = path
        self.tables = {section: [] for section, _ in TABLES}
        self.errors = []

    def error(self, line, message):
        self.errors.append("%s:%d: error: %s" % (self.path, line, message))


def name_problem(name, pack_entry):
    """The first rule that name breaks, or None."""
    if not name:
        return "empty name"
    if len(name) > MAX_NAME:
        return "name longer than %d characters (%d)" % (MAX_NAME, len(name))
    for ch in name:
        if ord(ch) < 0x20 or ord(ch) > 0x7E:
            return "name holds a character that is not plain printable ASCII (U+%04X)" % ord(ch)
    if "/" in name:
        return "forward slash in name (folders are separated by backslashes)"
    for ch in name:
        if ch in FORBIDDEN:
            return "character %r not allowed in a file name (no drive either)" % ch
    if name.startswith("\\"):
        return "name starts with a backslash"
    if name.endswith("\\"):
        return "name ends with a backslash"
    parts = name.split("\\")
    for part in parts:
        if part == "":
            return "empty folder name (two backslashes in a row)"
        if part in (".", ".."):
            return "'%s' as a folder or file name" % part
        if part != part.strip(" "):
            return "folder or file name %r starts or ends with a space" % part
    if pack_entry and len(parts) != 2:
        return "pack entry needs exactly one folder level (folder\\name), has %d" % (len(parts) - 1)
    return None


def parse(path, files_dir):
    manifest = Manifest(path)
    try:
        with open(path, "rb") as f:
            raw_lines = f.read().split(b"\n")
    except OSError as e:
        manifest.errors.append("%s: error: cannot read manifest: %s" % (path, e.strerror))
        return manifest
    order = [section for section, _ in TABLES]
    current = None
    seen = []
    for number, raw in enumerate(raw_lines, start=1):
        if raw.endswith(b"\r"):
            raw = raw[:-1]
        try:
            line = raw.decode("utf-8")
        except UnicodeDecodeError:
            manifest.error(number, "line is not valid UTF-8")
            continue
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        if line.startswith("["):
            section = line.strip()[1:-1] if line.strip().endswith("]") else None
            if section not in order:
                manifest.error(number, "unknown section %r (expected one of: %s)"
                               % (line.strip(), ", ".join("[%s]" % s for s in order)))
                current = None
                continue
            if section in seen:
                manifest.error(number, "section [%s] appears twice" % section)
            elif seen and order.index(section) < order.index(seen[-1]):
                manifest.error(number, "section [%s] after [%s]: tables go in the order %s"
                               % (section, seen[-1], ", ".join(order)))
            seen.append(section)
            current = section
            continue
        if current is None:
            manifest.error(number, "entry outside a table section")
            continue
        fields = line.split("\t")
        if len(fields) != 2 or not fields[1]:
            manifest.error(number, "expected NAME<TAB>SOURCE")
            continue
        name, source = fields
        if ";" in source:
            manifest.error(number, "';' in a source path (CMake lists split there): %r" % source)
            continue
        problem = name_problem(name, current == PACK_TABLE)
        if problem:
            manifest.error(number, "%s: %r" % (problem, name))
            continue
        source = os.path.normpath(os.path.join(files_dir, source))
        manifest.tables[current].append(Entry(number, name, source))
    for section, _ in TABLES:
        check_collisions(manifest, section)
    return manifest


def check_collisions(manifest, section):
    """Names that the file system (or the pack, for entries) would confuse."""
    first = {}
    for entry in manifest.tables[section]:
        key = entry.name.lower()
        if key in first:
            manifest.error(entry.line, "duplicate name %r in [%s] (line %d has %r; case does not count)"
                           % (entry.name, section, first[key].line, first[key].name))
        else:
            first[key] = entry
    # A file may not also be a folder of another file: the folder could not be made.
    for entry in manifest.tables[section]:
        parts = entry.name.lower().split("\\")
        for depth in range(1, len(parts)):
            folder = "\\".join(parts[:depth])
            if folder in first:
                other = first[folder]
                manifest.error(entry.line, "%r needs a folder %r, which line %d names as a file"
                               % (entry.name, "\\".join(entry.name.split("\\")[:depth]), other.line))
                break


def check_files(manifest):
    for section, _ in TABLES:
        for entry in manifest.tables[section]:
            if not os.path.isfile(entry.source):
                manifest.error(entry.line, "source file not found: %s" % entry.source)
                continue
            size = os.path.getsize(entry.source)
            if size == 0:
                manifest.error(entry.line, "source file is empty: %s" % entry.source)
            elif size > MAX_SIZE:
                manifest.error(entry.line, "source file larger than 4 GiB - 1: %s" % entry.source)


def asm_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def write_if_changed(path, text):
    """Rewrites path only when text differs: an unchanged part is not rebuilt."""
    try:
        with open(path, encoding="ascii") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        f.write(text)
    os.replace(tmp, path)


def data_label(t, i):
    return "quorvane_payload_d%d_%d" % (t, i)


def split_parts(manifest, parts):
    """Spreads the files over the parts, largest first onto the lightest part,
    so that each assembler run holds about an equal share of the payload."""
    files = []
    for t, (section, _) in enumerate(TABLES):
        for i, entry in enumerate(manifest.tables[section]):
            files.append((os.path.getsize(entry.source), t, i, entry))
    files.sort(key=lambda f: (-f[0], f[1], f[2]))
    loads = [0] * parts
    members = [[] for _ in range(parts)]
    for size, t, i, entry in files:
        lightest = loads.index(min(loads))
        loads[lightest] += size
        members[lightest].append((t, i, entry))
    return [sorted(m, key=lambda f: (f[0], f[1])) for m in members]


def header(manifest):
    return ["/* Generated from %s. Do not edit. */" % manifest.path,
            '\t.section .note.GNU-stack,"",%progbits', ""]


def data_part(manifest, members):
    """One part of the file contents: each file in a read-only section of its
    own, so the linker needs no buffer larger than the largest file."""
    lines = header(manifest)
    for t, i, entry in members:
        label = data_label(t, i)
        lines += ['\t.section .rodata.payload.%d_%d,"a",%%progbits' % (t, i), "\t.balign 16",
                  "\t.globl %s" % label, "\t.hidden %s" % label, "%s:" % label,
                  "\t.incbin %s" % asm_string(entry.source)]
    return "\n".join(lines) + "\n"


def tables_part(manifest, pointer_size):
    """The three tables and the names. The tables hold pointers: relocated
    once at load time, then read-only."""
    ptr = {4: ".long", 8: ".quad"}[pointer_size]
    lines = header(manifest)
    lines.append('\t.section .rodata.payload.names,"a",%progbits')
    for t, (section, _) in enumerate(TABLES):
        for i, entry in enumerate(manifest.tables[section]):
            lines += [".Ln%d_%d:" % (t, i), "\t.asciz %s" % asm_string(entry.name)]
    lines.append('\t.section .data.rel.ro.payload,"aw",%progbits')
    for t, (section, symbol) in enumerate(TABLES):
        entries = manifest.tables[section]
        lines += ["\t.balign %d" % pointer_size, "\t.globl %s" % symbol,
                  "\t.type %s, %%object" % symbol, "%s:" % symbol,
                  "\t.long %d" % len(entries), "\t.balign %d" % pointer_size]
        for i, entry in enumerate(entries):
            lines += ["\t%s %s" % (ptr, data_label(t, i)), "\t%s .Ln%d_%d" % (ptr, t, i),
                      "\t.long %d" % os.path.getsize(entry.source), "\t.balign %d" % pointer_size]
        lines += ["\t.size %s, . - %s" % (symbol, symbol), ""]
    return "\n".join(lines) + "\n"


def write_asm(manifest, pointer_size, prefix, parts):
    write_if_changed(prefix + "_tables.s", tables_part(manifest, pointer_size))
    for n, members in enumerate(split_parts(manifest, parts)):
        write_if_changed("%s_data%d.s" % (prefix, n), data_part(manifest, members))


def main(argv):
    parser = argparse.ArgumentParser(description="Payload manifest checker and table generator")
    parser.add_argument("command", choices=["check", "sources", "asm"])
    parser.add_argument("manifest")
    parser.add_argument("--files-dir", help="folder the sources are relative to (default: the manifest's)")
    parser.add_argument("--no-files", action="store_true", help="skip the checks on the source files")
    parser.add_argument("--pointer-size", type=int, choices=[4, 8], default=8)
    parser.add_argument("--parts", type=int, default=1, help="number of data files (asm)")
    parser.add_argument("-o", "--output", help="asm: PREFIX of PREFIX_tables.s and PREFIX_dataN.s")
    args = parser.parse_args(argv)
    if args.command == "asm" and (args.no_files or not args.output):
        parser.error("asm needs -o and the source files")

    files_dir = os.path.abspath(args.files_dir or os.path.dirname(os.path.abspath(args.manifest)))
    manifest = parse(args.manifest, files_dir)
    if not args.no_files:
        check_files(manifest)
    if manifest.errors:
        for message in sorted(set(manifest.errors), key=manifest.errors.index):
            print(message, file=sys.stderr)
        return 1
    if args.command == "sources":
        for section, _ in TABLES:
            for entry in manifest.tables[section]:
                print(entry.source)
    elif args.command == "asm":
        write_asm(manifest, args.pointer_size, args.output, max(1, args.parts))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
