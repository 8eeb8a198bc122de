"""What the table generators share: their error, and writing a file only when its text changed (so
that the build does not compile again what did not change)."""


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
