#!/usr/bin/env python3
"""Checks that includes inside the game layer go one way: down its floors, never up.

  check-include-floors.py [--list] <Sources/Zelk2> [<floors.txt>]

The floors and the upward includes the game's design needs are data, in include-floors.txt beside
this script (its top describes its format). Every header and source under the folder must stand on
a floor, and so must every "Zelk2/..." header they include (the generated ones too). An include of
a header on a higher floor fails unless an "allow" row names it. A row that places nothing, and an
allow row that no include matches any more, fail too, so that the table shrinks with the code.
--list prints every upward include, allowed or not, and their count. Exits 1 on a fault, 2 on a
fault of the table itself.
"""

import fnmatch
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".inl")
# What the other layers' includes start with; they are no concern of this check.
OTHER_LAYERS = ("Shared/", "Vorn/", "Main/")


class TableFault(Exception):
    pass


class Floors:
    """The table: floors in order, the paths placed on each, and the allowed upward includes."""

    def __init__(self, path):
        self.names = []
        self.entries = []  # (pattern, floor index, line)
        self.placing = set()  # the patterns that placed a path
        self.allowed = []  # [from pattern, to pattern, line, used]
        section = None
        with open(path, encoding="utf-8") as table:
            for number, raw in enumerate(table, 1):
                where = f"{path}:{number}"
                line = raw.split("#", 1)[0].strip()
                if not line:
                    continue
                words = line.split()
                if words[0] == "floor":
                    if len(words) != 2 or words[1] in self.names:
                        raise TableFault(f"{where}: a floor is 'floor <name>', each name once")
                    self.names.append(words[1])
                    section = "floor"
                elif words == ["allow"]:
                    section = "allow"
                elif section == "floor":
                    if len(words) != 1:
                        raise TableFault(f"{where}: one folder ('Name/') or file pattern a line")
                    if any(pattern == words[0] for pattern, _, _ in self.entries):
                        raise TableFault(f"{where}: '{words[0]}' is placed twice")
                    self.entries.append((words[0], len(self.names) - 1, number))
                elif section == "allow":
                    if len(words) != 2:
                        raise TableFault(f"{where}: an allowed include is '<including file> <included header>'")
                    self.allowed.append([words[0], words[1], number, False])
                else:
                    raise TableFault(f"{where}: a row before the first floor")

    def floor_of(self, path):
        """The floor index of a path relative to the game's folder, or None. A file pattern beats a
        folder, and a deeper folder a shallower one."""
        best = None
        for pattern, floor, _ in self.entries:
            if pattern.endswith("/"):
                if path.startswith(pattern):
                    rank = (0, len(pattern))
                else:
                    continue
            elif fnmatch.fnmatchcase(path, pattern):
                rank = (1, len(pattern))
            else:
                continue
            if best is None or rank > best[0]:
                best = (rank, floor, pattern)
        if best is None:
            return None
        self.placing.add(best[2])
        return best[1]

    def allow(self, source, header):
        found = False
        for entry in self.allowed:
            if fnmatch.fnmatchcase(source, entry[0]) and fnmatch.fnmatchcase(header, entry[1]):
                entry[3] = True
                found = True
        return found


def game_includes(root, relative):
    """Yields (line number, included path relative to the game's folder) for every include of a game
    header; a quoted include written from the file's own folder is read as such."""
    folder = os.path.dirname(relative)
    with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if target.startswith("Zelk2/"):
                yield number, target[len("Zelk2/"):]
            elif not target.startswith(OTHER_LAYERS) and os.path.isfile(os.path.join(root, folder, target)):
                yield number, os.path.normpath(os.path.join(folder, target))


def main(argv):
    listing = "--list" in argv
    args = [a for a in argv if a != "--list"]
    if len(args) not in (1, 2):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = args[0]
    table_path = args[1] if len(args) == 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "include-floors.txt")
    try:
        floors = Floors(table_path)
    except (OSError, TableFault) as fault:
        print(f"error: {fault}", file=sys.stderr)
        return 2

    faults = []
    upward = []
    files = []
    for folder, _, names in os.walk(root):
        for name in names:
            if name.endswith(SOURCE_SUFFIXES):
                files.append(os.path.relpath(os.path.join(folder, name), root))
    for relative in sorted(files):
        own = floors.floor_of(relative)
        if own is None:
            faults.append(f"{relative}: stands on no floor; place it in {table_path}")
            continue
        for number, header in game_includes(root, relative):
            theirs = floors.floor_of(header)
            if theirs is None:
                faults.append(f"{relative}:{number}: includes {header}, which stands on no floor")
            elif theirs > own:
                allowed = floors.allow(relative, header)
                upward.append((relative, number, header, own, theirs, allowed))
                if not allowed:
                    faults.append(f"{relative}:{number}: includes {header} of floor '{floors.names[theirs]}'"
                                  f" from floor '{floors.names[own]}'")
    for pattern, _, line in floors.entries:
        if pattern not in floors.placing:
            faults.append(f"{table_path}:{line}: '{pattern}' places no file and no included header; remove the row")
    for source, header, line, used in floors.allowed:
        if not used:
            faults.append(f"{table_path}:{line}: no include of {header} by {source} is left; remove the row")

    if listing:
        for relative, number, header, own, theirs, allowed in upward:
            mark = "allowed" if allowed else "UPWARD"
            print(f"{mark:8} {relative}:{number} -> {header} ({floors.names[own]} -> {floors.names[theirs]})")
        print(f"{len(upward)} upward includes, {sum(1 for u in upward if u[5])} of them allowed")
    for fault in faults:
        print(f"error: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
