#!/usr/bin/env python3
"""Generates the level packets' records and the bodies of their readers and writers from their one
data file when the build is configured.

  generate-level-packets.py <LevelPacketLayouts.txt> <output folder>

writes, in <output folder>:
  LevelPacketLayouts.h       the records with their ReadPacket() and WritePacket() declarations,
                             included at the end of LevelPackets.h;
  LevelPacketReaders.inc     the readers over LevelPackets.cpp's FieldSource, included there;
  LevelPacketWriters.inc     the writers over PacketWriter, included by LevelPackets.Writing.cpp.

The data file describes its own format at its top. A row that is not a record, constant, enumeration
or field, an unknown encoding, a name given twice in a record, a bound that is neither a number nor
a Max... constant, a condition on a field that is not before it or a constant the record lacks, and
a list of an entry not defined before it stop the configuration with the line named.
"""

import re
import sys

# The shared module is imported from the source tree, which gets no compiled copy of it.
sys.dont_write_bytecode = True
from table_generation import TableError, table_lines, write_if_changed  # noqa: E402

TOKEN = re.compile(r'"(?:[^"\\]|\\.)*"|\S+')
IDENTIFIER = r"[A-Z][A-Za-z0-9]*"
BOUND = r"(?:\d+|Max[A-Za-z0-9]+)"

# encoding: (C++ type, default initializer, reader expression, writer statement, least wire size)
# In the writer "{field}" is the field's expression and "{indent}" the indent of a statement's
# further lines; in the reader "{bound}" is the bound.
SCALARS = {
    "uint8": ("std::uint8_t", "0", "source.Value<std::uint8_t>()", "writer.WriteValue<std::uint8_t>({field})", 1),
    "uint16": ("std::uint16_t", "0", "source.Value<std::uint16_t>()", "writer.WriteValue<std::uint16_t>({field})", 2),
    "uint32": ("std::uint32_t", "0", "source.Value<std::uint32_t>()", "writer.WriteValue<std::uint32_t>({field})", 4),
    "var-uint32": ("std::uint32_t", "0", "source.Variable<std::uint32_t>()", "writer.WriteVariableUint32({field})", 1),
    "var-uint64": ("std::uint64_t", "0", "source.Variable<std::uint64_t>()", "writer.WriteVariableUint64({field})", 1),
    "var-int32": ("std::int32_t", "0", "source.Variable<std::int32_t>()", "writer.WriteVariableInt32({field})", 1),
    "var-int64": ("std::int64_t", "0", "source.Variable<std::int64_t>()", "writer.WriteVariableInt64({field})", 1),
    "bool8": ("bool", "false", "(source.Value<std::uint8_t>() != 0)", "writer.WriteValue<std::uint8_t>({field} ? 1 : 0)", 1),
    "fixed512-int32": ("float", "0.0f", "source.Fixed512<std::int32_t>()", "writer.WriteFixed512<std::int32_t>({field})", 4),
    "fixed512-int16": ("float", "0.0f", "source.Fixed512<std::int16_t>()", "writer.WriteFixed512<std::int16_t>({field})", 2),
    "half": ("float", "0.0f", "source.Half()", "writer.WriteHalf({field})", 2),
    "centi": ("float", "0.0f", "source.Centi()", "writer.WriteCenti({field})", 1),
    "chunk": ("Bytes", "Bytes()", "source.Chunk()", "writer.WriteVariableInt64(std::int64_t({field}.size()));\n{indent}writer.WriteBytes({field})", 1),
    "rest": ("Bytes", "Bytes()", "source.Rest()", "writer.WriteBytes({field})", 0),
}
BOUNDED = {
    # encoding: (C++ type, default, reader, writer, least wire size, bound required)
    "text": ("Text", "Text()", "source.ReadText({bound})", "writer.WriteText({field})", 1, False),
    "line": ("Text", "Text()", "source.ReadLine({bound})", "writer.WriteText({field})", 1, True),
    "blob": ("Bytes", "Bytes()", "source.BoundedBlob({bound})", "writer.WriteBlob({field})", 1, True),
}
# Fields a condition may test: plain integers.
TESTABLE = {"uint8", "uint32", "var-uint32", "var-uint64"}
# What an array may hold: integers.
ARRAY_ELEMENTS = ("uint8", "uint16", "var-int32")


def tokens(line, where):
    result = TOKEN.findall(line)
    for token in result:
        if '"' in token and not (token.startswith('"') and token.endswith('"') and len(token) >= 2):
            raise TableError(f"{where}: stray quote in '{token}'")
    return result


def comment(token, where):
    if not token.startswith('"'):
        raise TableError(f"{where}: '{token}' is not a quoted doc comment")
    body = token[1:-1]
    for escape in re.findall(r"\\(.)", body):
        if escape not in '"\\':
            raise TableError(f"{where}: escape \\{escape} is not one of \\\" \\\\")
    body = re.sub(r"\\(.)", r"\1", body)
    if "*/" in body:
        raise TableError(f"{where}: a doc comment may not hold */")
    return body


def split_comment(parts, where):
    if parts and parts[-1].startswith('"'):
        return parts[:-1], comment(parts[-1], where)
    return parts, None


class Record:
    def __init__(self, qualified, kind, doc, where):
        self.qualified = qualified
        self.namespace, _, self.name = qualified.rpartition("::")
        self.kind = kind
        self.doc = doc
        self.where = where
        self.constants = []  # (name, value, doc)
        self.enums = []  # (name, [(enumerator, value)])
        self.fields = []  # dicts
        self.names = set()

    def claim(self, name, where):
        if name in self.names:
            raise TableError(f"{where}: '{name}' given twice in {self.qualified}")
        self.names.add(name)

    def symbols(self):
        result = {name for name, _, _ in self.constants}
        for _, enumerators in self.enums:
            result |= {name for name, _ in enumerators}
        return result


def parse_bound(text, where):
    if not re.fullmatch(BOUND, text):
        raise TableError(f"{where}: bound '{text}' is neither a number nor a Max... constant")
    return text


def parse_condition(record, text, where):
    match = re.fullmatch(rf"({IDENTIFIER})(&|==|!=)({IDENTIFIER}|0x[0-9A-Fa-f]+|\d+)", text)
    if not match:
        raise TableError(f"{where}: condition '{text}' is not <Field>&<mask>, <Field>==<Const> or <Field>!=<Const>")
    field, operator, operand = match.groups()
    earlier = [f for f in record.fields if f["name"] == field]
    if not earlier:
        raise TableError(f"{where}: condition on '{field}', which is no field before it")
    if earlier[0]["encoding"] not in TESTABLE or earlier[0]["condition"] is not None:
        raise TableError(f"{where}: condition on '{field}', which is no plain integer field")
    if re.fullmatch(IDENTIFIER, operand):
        if operand not in record.symbols():
            raise TableError(f"{where}: '{operand}' is no constant of {record.qualified}")
        operand = f"{record.qualified}::{operand}"
    elif operator != "&":
        raise TableError(f"{where}: {operator} compares with a constant of the record")
    if operator == "&":
        return f"(packet.{field} & {operand}) != 0"
    return f"packet.{field} {operator} {operand}"


def parse_field(record, parts, doc, where, records):
    if len(parts) not in (2, 4) or (len(parts) == 4 and parts[2] != "if"):
        raise TableError(f"{where}: a field is <Name> <encoding> [if <condition>] [\"<doc comment>\"]")
    name, encoding = parts[0], parts[1]
    if not re.fullmatch(IDENTIFIER, name):
        raise TableError(f"{where}: '{name}' is no field name")
    record.claim(name, where)
    field = {"name": name, "doc": doc, "condition": None, "where": where}
    base, _, argument = encoding.partition(":")
    if encoding in SCALARS:
        field.update(encoding=encoding, kind="scalar")
    elif base in BOUNDED:
        required = BOUNDED[base][5]
        if argument == "" and required:
            raise TableError(f"{where}: {base} needs its bound ({base}:<bound>)")
        field.update(encoding=base, kind="bounded", bound=parse_bound(argument, where) if argument else "Unbounded")
    elif re.fullmatch(r"[a-z0-9-]+\[\d+\]", encoding) and encoding.partition("[")[0] in ARRAY_ELEMENTS:
        element, _, count = encoding.partition("[")
        count = int(count[:-1])
        if count == 0:
            raise TableError(f"{where}: an array of no values")
        field.update(encoding="array", kind="array", count=count, element=element)
    elif base == "list":
        entry, _, bound = argument.partition(":")
        target = next((r for r in records if r.name == entry and r.namespace == record.namespace), None)
        if target is None:
            raise TableError(f"{where}: '{entry}' is no entry defined before it in {record.namespace or 'the top namespace'}")
        if target.kind != "entry":
            raise TableError(f"{where}: '{entry}' is a packet, not an entry")
        if least_size(target) == 0:
            raise TableError(f"{where}: an entry of '{entry}' may take no bytes, so its count has no bound in the payload")
        field.update(encoding="list", kind="list", entry=target, bound=parse_bound(bound, where) if bound else "Unbounded")
    elif base == "flag":
        match = re.fullmatch(rf"({IDENTIFIER})&(0x[0-9A-Fa-f]+|\d+|{IDENTIFIER})", argument)
        if not match:
            raise TableError(f"{where}: a flag is flag:<Field>&<mask>")
        field.update(encoding="flag", kind="flag", test=parse_condition(record, argument, where))
    else:
        raise TableError(f"{where}: unknown encoding '{encoding}'")
    if len(parts) == 4:
        if field["kind"] in ("array", "list", "flag"):
            raise TableError(f"{where}: a {field['kind']} cannot be conditional")
        field["condition"] = parse_condition(record, parts[3], where)
    record.fields.append(field)


def least_size(record):
    total = 0
    for field in record.fields:
        if field["condition"] is not None:
            continue
        kind = field["kind"]
        if kind == "scalar":
            total += SCALARS[field["encoding"]][4]
        elif kind == "bounded":
            total += BOUNDED[field["encoding"]][4]
        elif kind == "array":
            total += field["count"] * SCALARS[field["element"]][4]
        elif kind == "list":
            total += 1
    return total


def parse(path):
    records = []
    record = None
    for _, line, where in table_lines(path, {"layouts"}):
        parts, doc = split_comment(tokens(line, where), where)
        if not parts:
            raise TableError(f"{where}: a row with only a comment")
        if parts[0] == "record":
            if len(parts) != 3 or doc is None:
                raise TableError(f"{where}: a record is record <Namespace::>Name packet|entry \"<doc comment>\"")
            if not re.fullmatch(rf"(?:(?:Client|Server)::)?{IDENTIFIER}", parts[1]):
                raise TableError(f"{where}: '{parts[1]}' is no record name (Name, Client::Name or Server::Name)")
            if parts[2] not in ("packet", "entry"):
                raise TableError(f"{where}: a record is a packet or an entry, not '{parts[2]}'")
            if any(r.qualified == parts[1] for r in records):
                raise TableError(f"{where}: record {parts[1]} given twice")
            if records and _namespace_order(parts[1]) < _namespace_order(records[-1].qualified):
                raise TableError(f"{where}: the top records come first, then Client::, then Server::")
            record = Record(parts[1], parts[2], doc, where)
            records.append(record)
            continue
        if record is None:
            raise TableError(f"{where}: a row before the first record")
        if parts[0] == "const":
            if len(parts) != 3 or not re.fullmatch(IDENTIFIER, parts[1]) or not re.fullmatch(r"0x[0-9A-Fa-f]+|\d+", parts[2]):
                raise TableError(f"{where}: a constant is const <Name> <value> [\"<doc comment>\"]")
            if record.fields:
                raise TableError(f"{where}: constants come before the fields")
            if int(parts[2], 0) > 0xFF:
                raise TableError(f"{where}: {parts[2]} does not fit std::uint8_t")
            record.claim(parts[1], where)
            record.constants.append((parts[1], parts[2], doc))
        elif parts[0] == "enum":
            if len(parts) < 3 or not re.fullmatch(IDENTIFIER, parts[1]) or doc is not None:
                raise TableError(f"{where}: an enumeration is enum <Name> <Enumerator>=<value>...")
            if record.fields:
                raise TableError(f"{where}: enumerations come before the fields")
            record.claim(parts[1], where)
            enumerators = []
            for item in parts[2:]:
                match = re.fullmatch(rf"({IDENTIFIER})=(\d+)", item)
                if not match or int(match.group(2)) > 0xFF:
                    raise TableError(f"{where}: '{item}' is not <Enumerator>=<value> with a value that fits std::uint8_t")
                record.claim(match.group(1), where)
                enumerators.append((match.group(1), match.group(2)))
            record.enums.append((parts[1], enumerators))
        else:
            parse_field(record, parts, doc, where, records)
    if not records:
        raise TableError(f"{path}: no record")
    for record in records:
        if not record.fields:
            raise TableError(f"{record.where}: record {record.qualified} has no fields")
    return records


def _namespace_order(qualified):
    return {"": 0, "Client": 1, "Server": 2}[qualified.rpartition("::")[0]]


def field_type(field):
    kind = field["kind"]
    if kind == "scalar":
        return SCALARS[field["encoding"]][0], SCALARS[field["encoding"]][1]
    if kind == "bounded":
        return BOUNDED[field["encoding"]][0], BOUNDED[field["encoding"]][1]
    if kind == "flag":
        return "bool", "false"
    if kind == "array":
        return SCALARS[field["element"]][0], "{}"
    return f"Haxel::Containers::SmallVector<{field['entry'].name}, 0>", None


def header_record(record, indent):
    out = [f"{indent}/** {record.doc} */", f"{indent}struct {record.name}", f"{indent}{{"]
    inner = indent + "\t"
    for name, enumerators in record.enums:
        out += [f"{inner}enum {name} : std::uint8_t", f"{inner}{{"]
        out += [f"{inner}\t{enumerator} = {value}," for enumerator, value in enumerators]
        out += [f"{inner}}};", ""]
    for name, value, doc in record.constants:
        if doc is not None:
            out.append(f"{inner}/** {doc} */")
        out.append(f"{inner}static constexpr std::uint8_t {name} = {value};")
    if record.constants:
        out.append("")
    for field in record.fields:
        if field["doc"] is not None:
            out.append(f"{inner}/** {field['doc']} */")
        cpp_type, default = field_type(field)
        if field["kind"] == "array":
            out.append(f"{inner}{cpp_type} {field['name']}[{field['count']}] = {{}};")
        elif default is None or default.endswith("()"):
            out.append(f"{inner}{cpp_type} {field['name']};")
        else:
            out.append(f"{inner}{cpp_type} {field['name']} = {default};")
    out.append(f"{indent}}};")
    return out


def generate_header(records):
    out = [
        "// Generated when the build is configured by scripts/generate-level-packets.py from",
        "// Sources/Zelk2/Multiplayer/LevelPacketLayouts.txt; edit that file instead.",
        "",
        "#pragma once",
        "",
        "#include \"Zelk2/Multiplayer/LevelPackets.h\"",
        "",
        "namespace Zelk2::Multiplayer::LevelPackets",
        "{",
    ]
    namespace = None
    for record in records:
        if record.namespace != namespace:
            if namespace:
                out += ["\t}", ""]
            namespace = record.namespace
            if namespace:
                out += [f"\tnamespace {namespace}", "\t{"]
        elif out[-1] != "{":
            out.append("")
        out += header_record(record, "\t\t" if namespace else "\t")
        if not namespace:
            out.append("")
    if namespace:
        out.append("\t}")
    out.append("")
    packets = [record for record in records if record.kind == "packet"]
    namespace = packets[0].namespace
    for record in packets:
        if record.namespace != namespace:
            out.append("")
            namespace = record.namespace
        out.append(f"\t[[nodiscard]] PacketReadResult ReadPacket(Bytes payload, {record.qualified}& packet);")
    out += [
        "",
        "\t/**",
        "\t\tThe payload of each record, after the packet's type byte, in the encodings the readers take. The",
        "\t\tsender keeps the bounds; a list or text beyond one is written as it is and refused by the reader.",
        "\t*/",
    ]
    for record in packets:
        out.append(f"\tvoid WritePacket(PacketWriter& writer, const {record.qualified}& packet);")
    out.append("}")
    return "\n".join(out) + "\n"


def reader_lines(record, indent):
    out = []
    for field in record.fields:
        target = f"packet.{field['name']}"
        kind = field["kind"]
        if kind == "list":
            entry = field["entry"]
            out += [
                f"{indent}{target}.clear();",
                f"{indent}{{",
                f"{indent}\tconst std::uint32_t count = source.Count({field['bound']}, {least_size(entry)});",
                f"{indent}\t{target}.reserve(count);",
                f"{indent}\tfor (std::uint32_t i = 0; i < count && !source.IsMalformed(); i++) {{",
                f"{indent}\t\treadFields(source, {target}.emplace_back());",
                f"{indent}\t}}",
                f"{indent}}}",
            ]
            continue
        if kind == "array":
            element = SCALARS[field["element"]]
            out += [
                f"{indent}for ({element[0]}& item : {target}) {{",
                f"{indent}\titem = {element[2]};",
                f"{indent}}}",
            ]
            continue
        if kind == "flag":
            out.append(f"{indent}{target} = ({field['test']});")
            continue
        if kind == "scalar":
            expression = SCALARS[field["encoding"]][2]
        else:
            expression = BOUNDED[field["encoding"]][2].format(bound=field["bound"])
        if field["condition"] is not None:
            _, default = field_type(field)
            expression = f"({field['condition']} ? {expression} : {default})"
        out.append(f"{indent}{target} = {expression};")
    return out


def generate_bodies(records, includer, entry_signature, packet_signature, body, prologue, epilogue):
    """One function per entry in an unnamed namespace, then one overload per packet, each made of the
    lines `body` gives; `prologue` and `epilogue` open and close an overload's body."""
    out = [
        "// Generated when the build is configured by scripts/generate-level-packets.py from",
        "// Sources/Zelk2/Multiplayer/LevelPacketLayouts.txt; edit that file instead. Included by",
        f"// {includer}.",
        "",
    ]
    entries = [record for record in records if record.kind == "entry"]
    if entries:
        out += ["namespace", "{"]
        for record in entries:
            out += ["\t" + entry_signature.format(record=record.qualified), "\t{"]
            out += body(record, "\t\t")
            out += ["\t}", ""]
        out[-1] = "}"
        out.append("")
    for record in records:
        if record.kind != "packet":
            continue
        out += [packet_signature.format(record=record.qualified), "{"] + prologue
        out += body(record, "\t")
        out += epilogue + ["}", ""]
    out.pop()
    return "\n".join(out) + "\n"


def writer_lines(record, indent):
    out = []
    for field in record.fields:
        source = f"packet.{field['name']}"
        kind = field["kind"]
        if kind == "flag":
            continue
        if kind == "list":
            out += [
                f"{indent}writer.WriteVariableUint32(std::uint32_t({source}.size()));",
                f"{indent}for (const {field['entry'].qualified}& entry : {source}) {{",
                f"{indent}\twriteFields(writer, entry);",
                f"{indent}}}",
            ]
            continue
        if kind == "array" and field["element"] == "uint8":
            out.append(f"{indent}writer.WriteBytes(Bytes({source}, sizeof({source})));")
            continue
        if kind == "array":
            element = SCALARS[field["element"]]
            out += [
                f"{indent}for (const {element[0]} item : {source}) {{",
                f"{indent}\t" + element[3].format(field="item", indent=indent + "\t") + ";",
                f"{indent}}}",
            ]
            continue
        template = SCALARS[field["encoding"]][3] if kind == "scalar" else BOUNDED[field["encoding"]][3]
        if field["condition"] is not None:
            out.append(f"{indent}if ({field['condition']}) {{")
            out.append(f"{indent}\t" + template.format(field=source, indent=indent + "\t") + ";")
            out.append(f"{indent}}}")
        else:
            out.append(indent + template.format(field=source, indent=indent) + ";")
    return out


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        records = parse(argv[1])
        outputs = {
            "LevelPacketLayouts.h": generate_header(records),
            "LevelPacketReaders.inc": generate_bodies(
                records, "LevelPackets.cpp inside its namespace, after its FieldSource",
                "void readFields(FieldSource& source, {record}& packet)",
                "PacketReadResult ReadPacket(Bytes payload, {record}& packet)",
                reader_lines, ["\tFieldSource source(payload);"], ["\treturn source.Result();"]),
            "LevelPacketWriters.inc": generate_bodies(
                records, "LevelPackets.Writing.cpp inside its namespace",
                "void writeFields(PacketWriter& writer, const {record}& packet)",
                "void WritePacket(PacketWriter& writer, const {record}& packet)",
                writer_lines, [], []),
        }
    except TableError as error:
        print(f"generate-level-packets.py: {error}", file=sys.stderr)
        return 1
    for name, text in outputs.items():
        write_if_changed(f"{argv[2]}/{name}", text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
