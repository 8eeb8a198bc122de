/*
 * Checks the parts from which the program's banner is put together: whether a terminal name calls
 * for the logo, whether the command line asks for the version, and the exact text of the version
 * and the logo. The logo is parsed byte by byte, so that its width can be counted without the
 * colour sequences.
 */
#include <Support/TestSupport.h>

#include <Vorn/ProgramBanner.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Vorn::ProgramBanner;

namespace
{
	using Testing::str;

	TEST(ProgramBannerTest, TerminalsNamingColourShowTheLogo)
	{
		const struct
		{
			const char* term;
			bool shows;
		} cases[] = {
			{"xterm-256color", true},
			{"tmux-256color", true},
			{"xterm-truecolor", true},
			{"iterm-24bit", true},
			{"rxvt-xpm", true},
			{"xterm", false},
			{"linux", false},
			{"", false},
			{nullptr, false},
		};
		for (const auto& c : cases) {
			// The trace needs a real string, and one of the cases passes a null name, as getenv
			// gives for an unset variable.
			SCOPED_TRACE(c.term != nullptr ? c.term : "(none)");
			EXPECT_EQ(ProgramBanner::TerminalShowsLogo(c.term), c.shows);
		}
	}

	TEST(ProgramBannerTest, VersionIsAskedForByAnExactArgument)
	{
		const struct
		{
			std::vector<const char*> argv;
			bool version;
		} cases[] = {
			{{"zelk2", "--version"}, true},
			{{"zelk2", "/server", "--version"}, true},
			{{"zelk2", "--version", "/fullscreen"}, true},
			{{"zelk2"}, false},
			{{"zelk2", "--versions"}, false},
			{{"zelk2", "-version"}, false},
			{{"zelk2", "--VERSION"}, false},
			// The program's own name is not an argument.
			{{"--version"}, false},
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.argv.back());
			// Rebuilds the shape that main receives: mutable pointers followed by a null entry
			// that argc does not count.
			std::vector<char*> argv;
			for (const char* argument : c.argv) {
				argv.push_back(const_cast<char*>(argument));
			}
			argv.push_back(nullptr);
			// The count comes from c.argv, which has no null entry; argv.size() would be one too
			// high.
			EXPECT_EQ(ProgramBanner::HasVersionArgument(int(c.argv.size()), argv.data()), c.version);
		}
	}

	TEST(ProgramBannerTest, VersionBanner)
	{
		EXPECT_EQ(str(ProgramBanner::FormatVersion(false)), "Zelk\xc2\xb2 Solvane 3.9.0\n");
		EXPECT_EQ(str(ProgramBanner::FormatVersion(true)), std::string(17, ' ') + "\x1b[0mZelk\xc2\xb2 Solvane \x1b[1m3.9.0\x1b[0m\n" +
			std::string(20, ' ') + "\x1b[0m\x1b[2m" + ProgramBanner::MakerNotice + "\x1b[0m\n\n");
	}

	TEST(ProgramBannerTest, LogoIsEightColouredLinesOfBlockCharacters)
	{
		const std::string logo = str(ProgramBanner::GetLogo());
		EXPECT_LT(logo.size(), 8192u);
		ASSERT_FALSE(logo.empty());
		EXPECT_EQ(logo.back(), '\n');

		std::vector<std::string> lines;
		for (std::size_t start = 0; start < logo.size();) {
			const std::size_t end = logo.find('\n', start);
			// The last line needs its newline as well, or the search would find no end for it.
			ASSERT_NE(end, std::string::npos);
			lines.push_back(logo.substr(start, end - start));
			start = end + 1;
		}
		ASSERT_EQ(lines.size(), 8u);

		for (const std::string& line : lines) {
			SCOPED_TRACE(line);
			// Every line leaves the terminal's colours as they were.
			EXPECT_EQ(line.substr(line.size() - 4), "\x1b[0m");
			// Only SGR sequences: each escape is "ESC [ digits and semicolons m".
			std::size_t columns = 0;
			for (std::size_t i = 0; i < line.size();) {
				const unsigned char byte = static_cast<unsigned char>(line[i]);
				if (byte == 0x1b) {
					ASSERT_LT(i + 1, line.size());
					// The width count rests on escapes that take no column and do not move the
					// cursor, so a sequence that ends in another letter than m fails below.
					ASSERT_EQ(line[i + 1], '[');
					std::size_t j = i + 2;
					while (j < line.size() && ((line[j] >= '0' && line[j] <= '9') || line[j] == ';')) {
						j++;
					}
					ASSERT_LT(j, line.size());
					ASSERT_EQ(line[j], 'm') << "at " << i;
					i = j + 1;
				} else if (byte < 0x80) {
					// Space is the one ASCII character allowed; a tab, for instance, would make
					// the column count wrong.
					ASSERT_EQ(byte, ' ');
					columns++;
					i++;
				} else {
					// Blocks: U+2580 upper half, U+2584 lower half, U+2588 full.
					ASSERT_LE(i + 3, line.size());
					// Each of these characters is three bytes in UTF-8 but fills one column, so i
					// advances by 3 and columns by 1.
					const std::string character = line.substr(i, 3);
					EXPECT_TRUE(character == "\xe2\x96\x80" || character == "\xe2\x96\x84" || character == "\xe2\x96\x88") << "at " << i;
					columns++;
					i += 3;
				}
			}
			EXPECT_LE(columns, 80u) << "fits a standard terminal";
		}
		EXPECT_NE(logo.find("38;2;"), std::string::npos) << "24-bit foreground colours";
		EXPECT_NE(logo.find("48;2;"), std::string::npos) << "24-bit background colours";
	}
}
