#include <Zelk2/ContentNames.h>

#include <gtest/gtest.h>

namespace
{
	TEST(ContentNamesTest, NamesFromOutsideMustStayInsideTheContentFolders)
	{
		const struct
		{
			const char* name;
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
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.name);
			EXPECT_EQ(Zelk2::IsSafeContentName(c.name), c.safe);
		}
	}
}
