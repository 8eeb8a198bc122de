"""What the table generators share: their error, the reading of a data file of "table <name>"
sections, and writing a file only when its text changed (so that the build does not compile again
what did not change)."""

import re


class TableError(Exception):
    """A fault of a data file, named with its file and line."""


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as existing:
            if existing.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as target:
        target.write(text)


def table_lines(path, known=None):
    """Yields (table name, line, where) for every row of the data file at `path`: the non-empty lines
    that do not start with "#", each after its "table <name>" line. With `known`, another table name
    or one given twice is refused."""
    current = None
    seen = set()
    with open(path, encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            where = f"{path}:{number}"
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            match = re.fullmatch(r"table ([a-z]+)", line)
            if match:
                current = match.group(1)
                if known is not None and current not in known:
                    raise TableError(f"{where}: unknown table '{current}'")
                if known is not None and current in seen:
                    raise TableError(f"{where}: table '{current}' given twice")
                seen.add(current)
                continue
            if current is None:
                raise TableError(f"{where}: a row before the first table")
            yield current, line, where
