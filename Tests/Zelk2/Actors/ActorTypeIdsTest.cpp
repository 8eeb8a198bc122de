// The actor type id table compiles as committed and does not while two classes share an id.

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
	/** A copy of the table, compiled on its own: it includes nothing of the project. */
	Testing::ChildResult compileTypeIds(const Testing::TempDir& dir, const std::string& table)
	{
		EXPECT_TRUE(Testing::WriteFile(dir.file("ActorTypeIds.h"), table));
		EXPECT_TRUE(Testing::WriteFile(dir.file("Ids.cpp"), "#include \"ActorTypeIds.h\"\n"));
		return Testing::RunProgram({ZELK2_CXX_COMPILER, "-std=c++20", "-fsyntax-only", dir.file("Ids.cpp")});
	}
}

TEST(ActorTypeIdsTest, TwoClassesSharingAnIdDoNotCompile)
{
	const std::string table = Testing::ReadFile(ZELK2_ACTOR_TYPE_ID_TABLE);
	const std::string first = "ID(ActorBase, 0xC65FC46BBF1702E0ull)";
	const std::string last = "ID(Gorp, 0x5715DFF38567A321ull)";
	ASSERT_NE(table.find(first), std::string::npos);
	ASSERT_NE(table.find(last), std::string::npos);

	Testing::TempDir asCommitted;
	const Testing::ChildResult accepted = compileTypeIds(asCommitted, table);
	EXPECT_EQ(accepted.exitCode, 0) << accepted.err;

	std::string repeated = table;
	repeated.replace(repeated.find(last), last.size(), "ID(Gorp, 0xC65FC46BBF1702E0ull)");
	Testing::TempDir edited;
	const Testing::ChildResult refused = compileTypeIds(edited, repeated);
	EXPECT_NE(refused.exitCode, 0);
	EXPECT_NE(refused.err.find("two actor classes share a type id"), std::string::npos) << refused.err;
}
