#!/usr/bin/env python3
"""Generates the C++ tables of the legacy data conversion at build time.

  generate-legacy-tables.py mapping <AnimSetMappingTables.txt> <output.cpp>
      the animation and sample tables of AnimSetMapping from their data file (its format is
      described at its top); a malformed line, an unknown edition or a set number that goes back
      down for an edition stops the build with the line named.

  generate-legacy-tables.py codepage <output.cpp>
      the Windows-1250 code page (bytes 0x80-0xFF to Unicode code points, 0 for the bytes the code
      page leaves undefined), taken from Python's own codec so that nobody types it.
"""

import re
import sys

# The shared module is imported from the source tree, which gets no compiled copy of it.
sys.dont_write_bytecode = True
from table_generation import TableError, table_lines, write_if_changed  # noqa: E402

EDITIONS = "BSQWY"


def c_string(text):
    if text is None:
        return "nullptr"
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def edition_mask(letters, where):
    mask = 0
    for letter in letters:
        if letter not in EDITIONS:
            raise TableError(f"{where}: unknown edition '{letter}'")
        mask |= 1 << EDITIONS.index(letter)
    return mask


def parse_sets(text, where):
    """'0' or 'B14 S4 Q14 W14 Y14' -> (editions with a number, number per edition index)."""
    text = text.strip()
    if re.fullmatch(r"\d+", text):
        return None, [int(text)] * len(EDITIONS)
    sets = [None] * len(EDITIONS)
    mask = 0
    for part in text.split():
        match = re.fullmatch(r"([A-Z])(\d+)", part)
        if not match:
            raise TableError(f"{where}: bad set '{part}'")
        bit = edition_mask(match.group(1), where)
        if mask & bit:
            raise TableError(f"{where}: edition {match.group(1)} given twice")
        mask |= bit
        sets[EDITIONS.index(match.group(1))] = int(match.group(2))
    return mask, sets


def parse_name(text, where):
    match = re.fullmatch(r"([A-Za-z0-9_]+)/([A-Za-z0-9_]+)", text.strip())
    if not match:
        raise TableError(f"{where}: bad entry '{text.strip()}'")
    return match.group(1), match.group(2)


def parse_entry(text, where):
    text = text.strip()
    match = re.fullmatch(r":discard x(\d+)", text)
    if match:
        count = int(match.group(1))
        if not 0 < count < 65536:
            raise TableError(f"{where}: bad discard count {count}")
        return {"discard": count}
    entry = {"discard": 0, "mode": 0, "palette": 0, "flags": 0, "alt_mask": 0, "alt": (None, None)}
    alt = re.search(r"\(([A-Z]+):\s*([^)]*)\)\s*$", text)
    if alt:
        entry["alt_mask"] = edition_mask(alt.group(1), where)
        entry["alt"] = parse_name(alt.group(2), where)
        text = text[: alt.start()].strip()
    for key, value in re.findall(r"\{(palette|mode|flags) (\d+)\}", text):
        if int(value) > 255:
            raise TableError(f"{where}: {key} {value} does not fit a byte")
        entry[key] = int(value)
    text = re.sub(r"\{(palette|mode|flags) \d+\}", "", text).strip()
    if "{" in text or "(" in text:
        raise TableError(f"{where}: bad attribute in '{text}'")
    entry["category"], entry["name"] = parse_name(text, where)
    return entry


def parse_tables(path):
    tables = {}
    for table, line, where in table_lines(path):
        head, sep, body = line.partition(":")
        if not sep:
            raise TableError(f"{where}: no ':' after the set")
        bracket = re.fullmatch(r"(.*?)\s*\[([A-Z]+)\]", head)
        only = None
        if bracket:
            head = bracket.group(1)
            only = edition_mask(bracket.group(2), where)
        given, sets = parse_sets(head, where)
        editions = only if only is not None else (given if given is not None else (1 << len(EDITIONS)) - 1)
        if given is not None and given != editions:
            raise TableError(f"{where}: the set numbers do not name exactly the editions of the run")
        entries = [parse_entry(part, where) for part in body.split(",")]
        tables.setdefault(table, []).append({"editions": editions, "sets": sets, "entries": entries, "where": where})
    return tables


def check_sets(name, runs):
    for index, letter in enumerate(EDITIONS):
        last = 0
        for run in runs:
            if run["editions"] & (1 << index):
                value = run["sets"][index]
                if value is None or value > 255:
                    raise TableError(f"{run['where']}: bad set for edition {letter}")
                if value < last:
                    raise TableError(f"{run['where']}: set {value} of edition {letter} goes back from {last} in table {name}")
                last = value


def write_mapping(data_path, output_path):
    tables = parse_tables(data_path)
    for required in ("samples", "animations"):
        if required not in tables:
            raise TableError(f"{data_path}: no table '{required}'")
    out = [
        "// Generated at build time by scripts/generate-legacy-tables.py from",
        "// Sources/Zelk2/Compatibility/AnimSetMappingTables.txt; edit that file instead.",
        "",
        '#include "Zelk2/Compatibility/AnimSetMappingTables.h"',
        "",
        "namespace Zelk2::Compatibility::AnimSetMappingTables",
        "{",
        "\tnamespace",
        "\t{",
    ]
    names = {"samples": "Samples", "animations": "Animations"}
    for key, symbol in names.items():
        runs = tables[key]
        check_sets(key, runs)
        items = []
        run_lines = []
        for run in runs:
            first = len(items)
            for entry in run["entries"]:
                if entry["discard"]:
                    items.append(f"{{nullptr, nullptr, nullptr, nullptr, {entry['discard']}, 0, 0, 0, 0}}")
                else:
                    alt_category, alt_name = entry["alt"]
                    items.append(
                        f"{{{c_string(entry['category'])}, {c_string(entry['name'])}, {c_string(alt_category)}, {c_string(alt_name)}, "
                        f"0, {entry['mode']}, {entry['palette']}, {entry['flags']}, {entry['alt_mask']}}}"
                    )
            sets = ", ".join(str(s if s is not None else 0) for s in run["sets"])
            run_lines.append(f"{{{run['editions']}, {{{sets}}}, {first}, {len(items) - first}}}")
        if len(items) > 65535:
            raise TableError(f"{data_path}: table {key} has too many entries")
        out.append(f"\t\tconstexpr Item {symbol}Items[] = {{")
        out.extend(f"\t\t\t{item}," for item in items)
        out.append("\t\t};")
        out.append(f"\t\tconstexpr Run {symbol}Runs[] = {{")
        out.extend(f"\t\t\t{line}," for line in run_lines)
        out.append("\t\t};")
    out.append("\t}")
    out.append("")
    for symbol in names.values():
        out.append(f"\tconst Table {symbol} = {{{symbol}Runs, sizeof({symbol}Runs) / sizeof(Run), {symbol}Items, sizeof({symbol}Items) / sizeof(Item)}};")
    out.append("}")
    write_if_changed(output_path, "\n".join(out) + "\n")


def write_codepage(output_path):
    points = []
    for byte in range(0x80, 0x100):
        try:
            points.append(ord(bytes([byte]).decode("cp1250")))
        except UnicodeDecodeError:
            points.append(0)
    rows = []
    for start in range(0, 128, 8):
        rows.append("\t\t" + ", ".join(f"0x{p:04X}" for p in points[start : start + 8]) + ",")
    out = [
        "// Generated at build time by scripts/generate-legacy-tables.py from Python's cp1250 codec.",
        "",
        '#include "Zelk2/Compatibility/LegacyText.h"',
        "",
        "namespace Zelk2::Compatibility",
        "{",
        "\tconst std::uint16_t Windows1250HighHalf[128] = {",
        *rows,
        "\t};",
        "}",
    ]
    write_if_changed(output_path, "\n".join(out) + "\n")


def main(argv):
    try:
        if len(argv) == 4 and argv[1] == "mapping":
            write_mapping(argv[2], argv[3])
        elif len(argv) == 3 and argv[1] == "codepage":
            write_codepage(argv[2])
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except TableError as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
