// Text from outside as log lines carry it: control bytes written out, everything else as it was.

#include <Shared/Base/LogLines.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <string>

TEST(LogLinesTest, ControlBytesAreWrittenOutAndTheRestKept)
{
	const struct
	{
		std::string text;
		std::string escaped;
	} cases[] = {
		{"plain caf\xC3\xA9", "plain caf\xC3\xA9"},
		{"two\nlines", "two\\x0Alines"},
		{"\x1B[31mred\x7F", "\\x1B[31mred\\x7F"},
		{"csi \xC2\x9B" "2J", "csi \\xC2\\x9B2J"},
		{"\xC2\xA0space", "\xC2\xA0space"},
		// A zero byte would end the line where it stands.
		{std::string("Dune\0Tower", 10), "Dune\\x00Tower"},
		// A lead byte at the end is not a C1 control.
		{"ends in \xC2", "ends in \xC2"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(Testing::str(Haxel::EscapeControlBytes(Testing::view(c.text))), c.escaped);
	}
}
