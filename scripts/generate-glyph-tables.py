#!/usr/bin/env python3
"""Generates Zelk2/UI/Menu/Core/GamepadGlyphTables.h from its data file when the build is configured.

  generate-glyph-tables.py <GamepadGlyphs.txt> <output.h>

The data file describes its own format at its top. A row with another count of cells, a number out
of order or a cell that is not "<animation>[/<animation>][:<letter>]" stops the configuration with
the line named.
"""

import re
import sys

sys.dont_write_bytecode = True
from table_generation import TableError, table_lines, write_if_changed  # noqa: E402

STYLES = 6
COUNTS = {"buttons": 21, "axes": 6}
CELL = re.compile(r"(\d+)(?:/(\d+))?(?::([A-Z]))?")


def parse(path):
    tables = {name: [] for name in COUNTS}
    for table, line, where in table_lines(path, COUNTS):
        parts = line.split()
        if len(parts) != 2 + STYLES:
            raise TableError(f"{where}: a row is a number, a name and {STYLES} cells")
        if not parts[0].isdigit() or int(parts[0]) != len(tables[table]):
            raise TableError(f"{where}: rows are numbered from 0 in order")
        if not re.fullmatch(r"[A-Z][A-Za-z0-9]*", parts[1]):
            raise TableError(f"{where}: '{parts[1]}' is no name")
        cells = []
        for cell in parts[2:]:
            match = CELL.fullmatch(cell)
            if not match or (table == "buttons" and (match.group(2) or match.group(3))):
                raise TableError(f"{where}: '{cell}' is no cell of table {table}")
            positive = int(match.group(1))
            negative = int(match.group(2)) if match.group(2) else positive
            if positive > 255 or negative > 255:
                raise TableError(f"{where}: '{cell}' is no animation number of one byte")
            cells.append((positive, negative, match.group(3) or ""))
        tables[table].append((parts[1], cells))
    for name, count in COUNTS.items():
        if len(tables[name]) != count:
            raise TableError(f"{path}: table {name} has {len(tables[name])} rows, not {count}")
    return tables


def generate(tables):
    out = [
        "// Generated when the build is configured by scripts/generate-glyph-tables.py from",
        "// Sources/Zelk2/UI/Menu/Core/GamepadGlyphs.txt; edit that file instead.",
        "",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace Zelk2::UI::Menu::GamepadGlyphTables",
        "{",
        f"\tinline constexpr std::int32_t StyleCount = {STYLES};",
        f"\tinline constexpr std::int32_t ButtonCount = {COUNTS['buttons']};",
        f"\tinline constexpr std::int32_t AxisCount = {COUNTS['axes']};",
        "",
        "\t/** The glyph of one axis in one style: by side, and the letter of its sign text (0 for none). */",
        "\tstruct AxisGlyph",
        "\t{",
        "\t\tstd::uint8_t Positive;",
        "\t\tstd::uint8_t Negative;",
        "\t\tchar Letter;",
        "\t};",
        "",
        "\t/** Animation of the menu metadata by mapped button and style; 0 for none. */",
        "\tinline constexpr std::uint8_t ButtonGlyphs[ButtonCount][StyleCount] = {",
    ]
    for name, cells in tables["buttons"]:
        out.append("\t\t{" + ", ".join(str(c[0]) for c in cells) + "}, // " + name)
    out.append("\t};")
    out.append("")
    out.append("\t/** By mapped axis and style. */")
    out.append("\tinline constexpr AxisGlyph AxisGlyphs[AxisCount][StyleCount] = {")
    for name, cells in tables["axes"]:
        entries = ", ".join("{%d, %d, %s}" % (p, n, ("'%s'" % letter) if letter else "0") for p, n, letter in cells)
        out.append("\t\t{" + entries + "}, // " + name)
    out.append("\t};")
    out.append("}")
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        write_if_changed(sys.argv[2], generate(parse(sys.argv[1])))
    except TableError as error:
        print(error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
