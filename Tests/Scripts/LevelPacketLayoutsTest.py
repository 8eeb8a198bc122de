#!/usr/bin/env python3
"""The level packets' generator (scripts/generate-level-packets.py) on small data files of its own:
what a list, a condition and a bound turn into, and the rows it refuses with the line and the fault
named. The shipped layouts are covered by the build, which compiles what they generate, and by the
packets' own tests.

  LevelPacketLayoutsTest.py <scripts folder>
"""

import contextlib
import importlib.util
import io
import os
import sys
import tempfile
import unittest

SCRIPTS = None

GOOD = """\
table layouts
record Server::Entry entry "One entry."
Id var-uint32
Half fixed512-int16
Name text:MaxNameLength
record Server::Listing packet "A listing."
const HasExtra 0x02
Flags uint8
Extra uint32 if Flags&HasExtra "Only with the bit."
Entries list:Entry:7
"""


def load_generator():
    spec = importlib.util.spec_from_file_location("generate_level_packets", os.path.join(SCRIPTS, "generate-level-packets.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class LevelPacketLayoutsTest(unittest.TestCase):
    def generate(self, data):
        """Runs the generator on `data`: (exit code, error output, {file name: text})."""
        with tempfile.TemporaryDirectory() as root:
            path = os.path.join(root, "Layouts.txt")
            with open(path, "w", encoding="utf-8") as out:
                out.write(data)
            errors = io.StringIO()
            with contextlib.redirect_stderr(errors):
                code = load_generator().main(["generate-level-packets.py", path, root])
            outputs = {}
            for name in ("LevelPacketLayouts.h", "LevelPacketReaders.inc", "LevelPacketWriters.inc"):
                if os.path.exists(os.path.join(root, name)):
                    with open(os.path.join(root, name), encoding="utf-8") as source:
                        outputs[name] = source.read()
            return code, errors.getvalue(), outputs

    def test_a_list_counts_its_least_entry_and_a_condition_reads_its_default(self):
        code, errors, outputs = self.generate(GOOD)
        self.assertEqual((code, errors), (0, ""))
        header = outputs["LevelPacketLayouts.h"]
        self.assertIn("\t\t\tstatic constexpr std::uint8_t HasExtra = 0x02;\n", header)
        self.assertIn("\t\t\t/** Only with the bit. */\n\t\t\tstd::uint32_t Extra = 0;\n", header)
        self.assertIn("\t\t\tHaxel::Containers::SmallVector<Entry, 0> Entries;\n", header)
        self.assertIn("ReadPacket(Bytes payload, Server::Listing& packet);", header)
        self.assertNotIn("Server::Entry& packet);", header)
        readers = outputs["LevelPacketReaders.inc"]
        # A var-uint32, a fixed-512 int16 and a text's length: four bytes at the least.
        self.assertIn("source.Count(7, 4);", readers)
        self.assertIn("packet.Name = source.ReadText(MaxNameLength);", readers)
        self.assertIn("packet.Extra = ((packet.Flags & Server::Listing::HasExtra) != 0 ? source.Value<std::uint32_t>() : 0);", readers)
        writers = outputs["LevelPacketWriters.inc"]
        self.assertIn("\tif ((packet.Flags & Server::Listing::HasExtra) != 0) {\n\t\twriter.WriteValue<std::uint32_t>(packet.Extra);\n\t}\n", writers)
        self.assertIn("\tfor (const Server::Entry& entry : packet.Entries) {\n\t\twriteFields(writer, entry);\n\t}\n", writers)

    def test_malformed_rows_are_refused_with_their_line(self):
        record = 'table layouts\nrecord Server::P packet "P."\n'
        cases = [
            # (data, line, words of the message)
            (record + "A uint24\n", 3, "unknown encoding 'uint24'"),
            (record + "A uint8\nA uint8\n", 4, "'A' given twice"),
            (record + "A uint8 if B&0x01\nB uint8\n", 3, "no field before it"),
            (record + "A uint8\nB uint8 if A==Missing\n", 4, "'Missing' is no constant"),
            (record + "A text\nB uint8 if A&0x01\n", 4, "no plain integer field"),
            (record + "A text:512bytes\n", 3, "bound '512bytes'"),
            (record + "A line\n", 3, "line needs its bound"),
            (record + "A list:Later\n", 3, "'Later' is no entry defined before it"),
            (record + "A uint8[4] if A&0x01\n", 3, "cannot be conditional"),
            (record + "A uint8\nconst Late 1\n", 4, "constants come before the fields"),
            (record + "const Wide 256\nA uint8\n", 3, "does not fit std::uint8_t"),
            (record + 'A uint8 "open\n', 3, "stray quote"),
            (record + "A uint8 when B\n", 3, "a field is <Name> <encoding>"),
            ('table layouts\nrecord Server::E entry "E."\nA rest\nrecord Server::P packet "P."\nL list:E\n', 5, "may take no bytes"),
            ('table layouts\nrecord Server::P packet "P."\nrecord Client::Q packet "Q."\nA uint8\n', 3, "the top records come first"),
            ('table layouts\nrecord Server::P thing "P."\n', 2, "a packet or an entry"),
            ("table layouts\nA uint8\n", 2, "a row before the first record"),
            ("table other\n", 1, "unknown table 'other'"),
        ]
        for data, line, words in cases:
            with self.subTest(words=words):
                code, errors, outputs = self.generate(data)
                self.assertEqual(code, 1)
                self.assertIn(f"Layouts.txt:{line}: ", errors)
                self.assertIn(words, errors)
                self.assertEqual(outputs, {})

    def test_a_record_without_fields_is_refused(self):
        code, errors, _ = self.generate('table layouts\nrecord Server::P packet "P."\nconst Only 1\n')
        self.assertEqual(code, 1)
        self.assertIn("Layouts.txt:2: record Server::P has no fields", errors)


if __name__ == "__main__":
    SCRIPTS = sys.argv.pop(1)
    sys.path.insert(0, SCRIPTS)
    sys.dont_write_bytecode = True
    unittest.main()
