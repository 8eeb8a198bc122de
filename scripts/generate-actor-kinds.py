#!/usr/bin/env python3
"""Generates Zelk2/Actors/ActorKinds.h from the list of actor kinds when the build is configured.

  generate-actor-kinds.py <ActorKinds.txt> <folder of the actor classes> <output.h>

The list describes its own format at its top. Each row names a family, a class and an event type;
the class's header is <family>/<class>.h in the folder of the actor classes (Sources/Zelk2/Actors),
included as Zelk2/Actors/<family>/<class>.h. A row with another count of words, a name that is no
identifier, a class or event type given twice or a header that does not exist stops the
configuration with the line named, and nothing is written.
"""

import os
import re
import sys

sys.dont_write_bytecode = True
from table_generation import TableError, write_if_changed  # noqa: E402

NAME = re.compile(r"[A-Z][A-Za-z0-9]*")


def parse(path, folder):
    kinds = []
    classes = {}
    events = {}
    with open(path, encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            where = f"{path}:{number}"
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            words = line.split()
            if len(words) != 3:
                raise TableError(f"{where}: a row is a family, a class and an event type")
            for word in words:
                if not NAME.fullmatch(word):
                    raise TableError(f"{where}: '{word}' is no name")
            family, name, event = words
            qualified = f"{family}::{name}"
            if qualified in classes:
                raise TableError(f"{where}: {qualified} is listed already, at line {classes[qualified]}")
            if event in events:
                raise TableError(f"{where}: event type {event} makes {events[event][1]} already, at line {events[event][0]}")
            if not os.path.isfile(os.path.join(folder, family, name + ".h")):
                raise TableError(f"{where}: {qualified} has no header {family}/{name}.h")
            classes[qualified] = number
            events[event] = (number, qualified)
            kinds.append((family, name, event))
    if not kinds:
        raise TableError(f"{path}: the list has no row")
    return kinds


def generate(kinds):
    out = [
        "// Generated when the build is configured by scripts/generate-actor-kinds.py from",
        "// Sources/Zelk2/Actors/ActorKinds.txt; edit that file instead.",
        "",
        "#pragma once",
        "",
        '#include "Zelk2/Actors/ActorKind.h"',
    ]
    out += sorted({f'#include "Zelk2/Actors/{family}/{name}.h"' for family, name, _ in kinds})
    out += [
        "",
        "namespace Zelk2::Actors",
        "{",
        "\t/** Every class an event makes, in the order of the list. */",
        "\tusing SpawnedKinds = KindList<",
    ]
    rows = [f"\t\tSpawnedKind<{family}::{name}, EventType::{event}>" for family, name, event in kinds]
    out.append(",\n".join(rows) + ">;")
    out.append("}")
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        write_if_changed(sys.argv[3], generate(parse(sys.argv[1], sys.argv[2])))
    except (TableError, OSError, UnicodeDecodeError) as error:
        print(error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
