/*
 * Checks which content names are accepted: relative paths pass, while absolute paths, drive
 * letters and ".." as a path part are refused.
 */
#include <Zelk2/ContentNames.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
	TEST(ContentNamesTest, NamesFromOutsideMustStayInsideTheContentFolders)
	{
		const struct
		{
			std::string name;
			bool safe;
		} cases[] = {
			{"prince/01", true},
			{"unknown/custom level", true},
			{":end", true},
			{"prince/:end", true},
			{"", true},
			{"../prince/01", false},
			{"prince/../../etc/passwd", false},
			{"prince/..", false},
			{"/etc/passwd", false},
			{"\\server\\share", false},
			{"C:/levels/01", false},
			{"prince\\..\\..\\secret", false},
			{"..", false},
			{"a..b/c", true},
			{"Animations/Zelk/idle.aura", true},
			{std::string("prince/01\0/../x", 15), false},
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.name);
			// The length is passed explicitly, so the view reaches past the zero byte in the last
			// case, whose 15 characters include the "/../x" behind it.
			EXPECT_EQ(Zelk2::IsSafeContentName(Haxel::Containers::StringView(c.name.data(), c.name.size())), c.safe);
		}
	}
}
