// The list of actor kinds: its generator accepts the list as committed and refuses a malformed row,
// a class or event type given twice and a class without its header, naming the line and writing
// nothing.

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
	// The actors folder is the same whichever list is passed, so a temporary copy of the list is
	// still checked against the real class headers.
	Testing::ChildResult runGenerator(const std::string& list, const std::string& output)
	{
		return Testing::RunProgram({ZELK2_PYTHON, ZELK2_ACTOR_KINDS_GENERATOR, list, ZELK2_ACTORS_FOLDER, output});
	}
}

TEST(ActorKindsTest, TheListAsCommittedIsAccepted)
{
	Testing::TempDir dir;
	const Testing::ChildResult result = runGenerator(ZELK2_ACTOR_KINDS, dir.file("ActorKinds.h"));
	EXPECT_EQ(result.exitCode, 0) << result.err;
	// A zero exit code does not show what was written, so one row is followed into the header:
	// family Environment, class Checkpoint, event type Checkpoint.
	EXPECT_NE(Testing::ReadFile(dir.file("ActorKinds.h")).find("SpawnedKind<Environment::Checkpoint, EventType::Checkpoint>"), std::string::npos);
}

TEST(ActorKindsTest, AListThatWouldMakeTwoKindsOneOrNameNoClassIsRefused)
{
	struct Case
	{
		const char* name;
		/** Appended to the list as committed. */
		std::string rows;
		std::string message;
	};
	// The duplicate rows lean on the committed list already holding Enemies LabRat with event type
	// LabRat: one repeats the class under a new event type, the other the event type under a new
	// class. Wombat must stay without a header, or the last row would no longer be refused for
	// that.
	const Case cases[] = {
		{"a row without its event type", "Enemies Wombat\n", "a row is a family, a class and an event type"},
		{"a word after the event type", "Enemies Wombat Wombat Extra\n", "a row is a family, a class and an event type"},
		{"a name that is no identifier", "Enemies ../Wombat Wombat\n", "'../Wombat' is no name"},
		{"a class listed twice", "Enemies LabRat Wombat\n", "Enemies::LabRat is listed already"},
		{"an event type given twice", "Environment Bird LabRat\n", "event type LabRat makes Enemies::LabRat already"},
		{"a class without its header", "Enemies Wombat Wombat\n", "Enemies::Wombat has no header Enemies/Wombat.h"},
	};
	const std::string list = Testing::ReadFile(ZELK2_ACTOR_KINDS);
	// With an empty list the duplicate rows would have nothing to clash with.
	ASSERT_FALSE(list.empty());
	for (const Case& c : cases) {
		// A fresh folder for each case keeps a header written by one from failing the existence
		// check of the next.
		Testing::TempDir dir;
		ASSERT_TRUE(Testing::WriteFile(dir.file("ActorKinds.txt"), list + c.rows));
		const Testing::ChildResult result = runGenerator(dir.file("ActorKinds.txt"), dir.file("ActorKinds.h"));
		// Python also exits with 1 on an uncaught exception, so the message checks below tell a
		// deliberate refusal from a crash.
		EXPECT_EQ(result.exitCode, 1) << c.name;
		EXPECT_NE(result.err.find("ActorKinds.txt:"), std::string::npos) << c.name << ": the line is named: " << result.err;
		EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
		EXPECT_FALSE(std::filesystem::exists(dir.file("ActorKinds.h"))) << c.name << ": a refused list writes nothing";
	}
}
