#!/usr/bin/env python3
"""Generates Zelk2/Multiplayer/ProtocolTables.h from its data file when the build is configured.

  generate-protocol-tables.py <ProtocolTables.txt> <output.h>

The data file describes its own format at its top. A malformed row, a value given twice in one
table, a name that is no identifier, an escape other than \\n \\f \\" \\\\ or a keyword row whose
value is not made of the table's own bits stops the configuration with the line named.
"""

import re
import sys

# The shared module is imported from the source tree, which gets no compiled copy of it.
sys.dont_write_bytecode = True
from table_generation import TableError, table_lines, write_if_changed  # noqa: E402

TABLES = {
    # name: (enum name, underlying type)
    "reasons": ("Reason", "std::uint32_t"),
    "channels": ("NetworkChannel", "std::uint8_t"),
    "client": ("ClientPacketType", "std::uint8_t"),
    "server": ("ServerPacketType", "std::uint8_t"),
    "gamemodes": ("MpGameMode", "std::uint8_t"),
    "webhookevents": ("WebhookEventType", "std::uint32_t"),
    "levelproperties": ("LevelPropertyType", "std::uint8_t"),
    "playerproperties": ("PlayerPropertyType", "std::uint8_t"),
}
LIMITS = {"std::uint8_t": 0xFF, "std::uint32_t": 0xFFFFFFFF}


TOKEN = re.compile(r'\s*("(?:[^"\\]|\\.)*"|\S+)')


def tokens(line, where):
    result = []
    position = 0
    while position < len(line):
        match = TOKEN.match(line, position)
        if not match:
            break
        result.append(match.group(1))
        position = match.end()
        if line[position:].strip() == "":
            break
    for token in result:
        if token.startswith('"'):
            for escape in re.findall(r"\\(.)", token[1:-1]):
                if escape not in 'nf"\\':
                    raise TableError(f"{where}: escape \\{escape} is not one of \\n \\f \\\" \\\\")
        elif '"' in token:
            raise TableError(f"{where}: stray quote in '{token}'")
    return result


def text(token, where):
    """A quoted text as a C string literal, or "nullptr" for "-"."""
    if token == "-":
        return "nullptr"
    if not token.startswith('"'):
        raise TableError(f"{where}: '{token}' is neither a quoted text nor -")
    # \f followed by a hexadecimal digit would read on as one escape in C: split the literal there.
    return re.sub(r'\\f(?=[0-9A-Fa-f])', r'\\f""', token)


def parse(path):
    tables = {}
    for table, line, where in table_lines(path, TABLES):
        parts = tokens(line, where)
        if len(parts) < 2 or not re.fullmatch(r"\d+", parts[0]):
            raise TableError(f"{where}: a row starts with a value and a name")
        if parts[1] != "-" and not re.fullmatch(r"[A-Z][A-Za-z0-9]*", parts[1]):
            raise TableError(f"{where}: '{parts[1]}' is no enumerator name")
        tables.setdefault(table, []).append({"value": int(parts[0]), "name": parts[1], "rest": parts[2:], "where": where})
    for name in TABLES:
        if name not in tables:
            raise TableError(f"{path}: no table '{name}'")
    return tables


def check_values(name, rows):
    _, underlying = TABLES[name]
    seen_values = {}
    seen_names = set()
    for row in rows:
        if row["value"] > LIMITS[underlying]:
            raise TableError(f"{row['where']}: {row['value']} does not fit {underlying}")
        if row["name"] == "-":
            continue
        if row["value"] in seen_values:
            raise TableError(f"{row['where']}: value {row['value']} given twice")
        if row["name"] in seen_names:
            raise TableError(f"{row['where']}: name {row['name']} given twice")
        seen_values[row["value"]] = row["name"]
        seen_names.add(row["name"])


def keywords(row, first):
    words = row["rest"][first:]
    for word in words:
        if not re.fullmatch(r"[a-z]+", word):
            raise TableError(f"{row['where']}: keyword '{word}' is not a lower-case word")
    return words


def generate(tables):
    for name, rows in tables.items():
        check_values(name, rows)

    out = [
        "// Generated when the build is configured by scripts/generate-protocol-tables.py from",
        "// Sources/Zelk2/Multiplayer/ProtocolTables.txt; edit that file instead.",
        "",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace Zelk2::Multiplayer",
        "{",
    ]
    comments = {
        "reasons": "Why a connection was refused or ended; travels as ENet's disconnect data.",
        "channels": "How a packet travels; the ENet packet flags are always channel + 1, on the ENet channel of the same number.",
        "client": "The byte that opens every packet a client sends.",
        "server": "The byte that opens every packet the server sends.",
        "gamemodes": "The rules a multiplayer round is played by; 0 is no multiplayer game at all.",
        "webhookevents": "The events a server can post to its webhook, one bit each.",
        "levelproperties": "The byte that opens a LevelSetProperty payload: which property of the level follows.",
        "playerproperties": "The byte that opens a PlayerSetProperty payload: which property of a player follows.",
    }
    for name, (enum, underlying) in TABLES.items():
        out.append(f"\t/** {comments[name]} */")
        out.append(f"\tenum class {enum} : {underlying}")
        out.append("\t{")
        for row in tables[name]:
            if row["name"] != "-":
                out.append(f"\t\t{row['name']} = {row['value']},")
        out.append("\t};")
        out.append("")

    out.append("\tnamespace ProtocolTables")
    out.append("\t{")
    out.append("\t\t/** One Reason with its log text and the message a disconnected client shows (null: none). */")
    out.append("\t\tstruct ReasonRow")
    out.append("\t\t{")
    out.append("\t\t\tReason Value;")
    out.append("\t\t\tconst char* Text;")
    out.append("\t\t\tconst char* ClientMessage;")
    out.append("\t\t};")
    out.append("")
    out.append("\t\tinline constexpr ReasonRow Reasons[] = {")
    for row in tables["reasons"]:
        if len(row["rest"]) != 2:
            raise TableError(f"{row['where']}: a reason has a log text and a message (or -)")
        if row["rest"][0] == "-":
            raise TableError(f"{row['where']}: a reason needs its log text")
        out.append(f"\t\t\t{{Reason::{row['name']}, {text(row['rest'][0], row['where'])}, {text(row['rest'][1], row['where'])}}},")
    out.append("\t\t};")
    out.append("")

    channel_names = {row["value"]: row["name"] for row in tables["channels"] if row["name"] != "-"}
    out.append("\t\t/**")
    out.append("\t\t\tA packet type with its name and the channel it travels on; when `SenderPicksChannel` is set the")
    out.append("\t\t\tsender chooses for each send between `Channel` and `OtherChannel`.")
    out.append("\t\t*/")
    out.append("\t\ttemplate<class TType>")
    out.append("\t\tstruct PacketRow")
    out.append("\t\t{")
    out.append("\t\t\tTType Value;")
    out.append("\t\t\tconst char* Name;")
    out.append("\t\t\tNetworkChannel Channel;")
    out.append("\t\t\tNetworkChannel OtherChannel;")
    out.append("\t\t\tbool SenderPicksChannel;")
    out.append("\t\t};")
    out.append("")
    for table, symbol in (("client", "ClientPackets"), ("server", "ServerPackets")):
        enum = TABLES[table][0]
        out.append(f"\t\tinline constexpr PacketRow<{enum}> {symbol}[] = {{")
        for row in tables[table]:
            if len(row["rest"]) != 1 or not re.fullmatch(r"\d+(\|\d+)?", row["rest"][0]):
                raise TableError(f"{row['where']}: a packet has one channel, or two joined by |")
            values = [int(value) for value in row["rest"][0].split("|")]
            for value in values:
                if value not in channel_names:
                    raise TableError(f"{row['where']}: {value} is no channel")
            if len(values) == 2 and values[0] == values[1]:
                raise TableError(f"{row['where']}: the two channels are the same")
            first = channel_names[values[0]]
            other = channel_names[values[-1]]
            picks = "true" if len(values) == 2 else "false"
            out.append(f"\t\t\t{{{enum}::{row['name']}, \"{row['name']}\", NetworkChannel::{first}, NetworkChannel::{other}, {picks}}},")
        out.append("\t\t};")
        out.append("")

    out.append("\t\t/** A game mode with its display name (null: none). */")
    out.append("\t\tstruct GameModeRow")
    out.append("\t\t{")
    out.append("\t\t\tMpGameMode Value;")
    out.append("\t\t\tconst char* DisplayName;")
    out.append("\t\t};")
    out.append("")
    out.append("\t\tinline constexpr GameModeRow GameModes[] = {")
    mode_keywords = []
    for row in tables["gamemodes"]:
        if not row["rest"]:
            raise TableError(f"{row['where']}: a game mode has a display name or -")
        out.append(f"\t\t\t{{MpGameMode::{row['name']}, {text(row['rest'][0], row['where'])}}},")
        mode_keywords += [(word, row["value"], row["where"]) for word in keywords(row, 1)]
    out.append("\t\t};")
    out.append("")

    bits = 0
    event_keywords = []
    for row in tables["webhookevents"]:
        if row["name"] != "-":
            if row["value"] == 0 or row["value"] & (row["value"] - 1):
                raise TableError(f"{row['where']}: an event is one bit")
            bits |= row["value"]
    for row in tables["webhookevents"]:
        if row["name"] == "-" and row["value"] & ~bits:
            raise TableError(f"{row['where']}: {row['value']} holds bits that are no event")
        event_keywords += [(word, row["value"], row["where"]) for word in keywords(row, 0)]

    out.append("\t\t/** A keyword of the server configuration and the value it stands for. */")
    out.append("\t\tstruct KeywordRow")
    out.append("\t\t{")
    out.append("\t\t\tconst char* Keyword;")
    out.append("\t\t\tstd::uint32_t Value;")
    out.append("\t\t};")
    out.append("")
    for symbol, words in (("GameModeKeywords", mode_keywords), ("WebhookEventKeywords", event_keywords)):
        seen = set()
        out.append(f"\t\tinline constexpr KeywordRow {symbol}[] = {{")
        for word, value, where in words:
            if word in seen:
                raise TableError(f"{where}: keyword '{word}' given twice")
            seen.add(word)
            out.append(f'\t\t\t{{"{word}", {value}}},')
        out.append("\t\t};")
        out.append("")
    out.pop()
    out.append("\t}")
    out.append("}")
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        write_if_changed(argv[2], generate(parse(argv[1])))
    except TableError as error:
        print(f"generate-protocol-tables.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
