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
    """One table record to be: its manifest line, table name and source file (absolute)."""

    def __init__(self, line, name, source):
        self.line = line
        self.name = name
        self.source = source


class Manifest:
    """The entries of each table, in manifest order, and every problem found."""

    def __init__(self, path):
        self.path = path
        self.tables = {section: [] for section, _ in TABLES}
        self.errors = []  # (line, message)

    def error(self, line, message):
        where = "%s:%d" % (self.path, line) if line else self.path
        self.errors.append((line, "%s: error: %s" % (where, message)))

    def messages(self):
        """The problems in line order, each once."""
        ordered = [text for _, text in sorted(self.errors, key=lambda e: e[0])]
        return sorted(set(ordered), key=ordered.index)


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


class Reader:
    """Walks the manifest's lines, tracking the current table."""

    ORDER = [section for section, _ in TABLES]

    def __init__(self, manifest, files_dir):
        self.manifest = manifest
        self.files_dir = files_dir
        self.current = None
        self.seen = []

    def section(self, number, line):
        """A "[table]" line: starts that table, which must come in table order, once."""
        text = line.strip()
        section = text[1:-1] if text.endswith("]") else None
        self.current = section if section in self.ORDER else None
        if self.current is None:
            self.manifest.error(number, "unknown section %r (expected one of: %s)"
                                % (text, ", ".join("[%s]" % s for s in self.ORDER)))
        elif section in self.seen:
            self.manifest.error(number, "section [%s] appears twice" % section)
        elif self.seen and self.ORDER.index(section) < self.ORDER.index(self.seen[-1]):
            self.manifest.error(number, "section [%s] after [%s]: tables go in the order %s"
                                % (section, self.seen[-1], ", ".join(self.ORDER)))
        if self.current is not None:
            self.seen.append(section)

    def entry(self, number, line):
        """A NAME<TAB>SOURCE line: appended to the current table when sound."""
        if self.current is None:
            self.manifest.error(number, "entry outside a table section")
            return
        fields = line.split("\t")
        if len(fields) != 2 or not fields[1]:
            self.manifest.error(number, "expected NAME<TAB>SOURCE")
            return
        name, source = fields
        if ";" in source:
            self.manifest.error(number, "';' in a source path (CMake lists split there): %r" % source)
            return
        problem = name_problem(name, self.current == PACK_TABLE)
        if problem:
            self.manifest.error(number, "%s: %r" % (problem, name))
            return
        source = os.path.normpath(os.path.join(self.files_dir, source))
        self.manifest.tables[self.current].append(Entry(number, name, source))


def parse(path, files_dir):
    """Reads and checks the manifest at path; sources resolve against files_dir.
    The source files themselves are checked by check_files."""
    manifest = Manifest(path)
    try:
        with open(path, "rb") as f:
            raw_lines = f.read().split(b"\n")
    except OSError as e:
        manifest.error(0, "cannot read the manifest: %s" % e.strerror)
        return manifest
    reader = Reader(manifest, files_dir)
    for number, raw in enumerate(raw_lines, start=1):
        try:
            line = raw.decode("utf-8").rstrip("\r")
        except UnicodeDecodeError:
            manifest.error(number, "line is not valid UTF-8")
            continue
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        if line.startswith("["):
            reader.section(number, line)
        else:
            reader.entry(number, line)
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
    """Every source must be a regular file of 1 byte to 4 GiB - 1."""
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


def write_file(path, text):
    """Replaces path whole. Always rewritten, even unchanged, so that the
    build sees every output newer than the inputs it came from."""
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
    write_file(prefix + "_tables.s", tables_part(manifest, pointer_size))
    for n, members in enumerate(split_parts(manifest, parts)):
        write_file("%s_data%d.s" % (prefix, n), data_part(manifest, members))


def main(argv):
    """Runs one command; 0 on success, 1 when the manifest is refused."""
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
        for message in manifest.messages():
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
