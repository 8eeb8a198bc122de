// The level's part of the resume file: a level resumes at its last checkpoint with the inventory
// it had there but the lives and score it has now; older revisions of the part read as they were
// written; a part that does not fit the level or is damaged fails the resume.

#include "Fixtures/ResumeLevelPart.h"
#include "LevelTestSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Events/EventMap.h>
#include <Zelk2/LevelHandler/LevelStateSnapshot.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using LevelTesting::HeadlessLevel;
using LevelTesting::LevelContent;
using LevelTesting::levelRecord;
using LevelTesting::textLevel;
using Zelk2::LevelHandler;
using Zelk2::Actors::Player;
using Zelk2::Actors::PlayerType;
using Zelk2::Actors::WeaponType;

namespace
{
	// Adds no behaviour: the using-declarations republish members of LevelHandler so that the
	// tests can set and read its state directly.
	class ResumedLevel : public LevelHandler
	{
	public:
		using LevelHandler::LevelHandler;
		using LevelHandler::_checkpointFrames;
		using LevelHandler::_checkpointState;
		using LevelHandler::_elapsedFrames;
		using LevelHandler::_elapsedMillisecondsBegin;
		using LevelHandler::_returnLevelState;
		using LevelHandler::_visitedSpecialLevels;
		using LevelHandler::_waterLevel;
	};

	using PlayerRecord = Fixtures::ResumedPlayer;

	/** A level part of `version` for "ep/a" with `players`, an event layout of `eventCells` and the states given. */
	std::string levelPart(std::uint16_t version, const std::vector<PlayerRecord>& players, std::int32_t eventCells = 30,
		const std::string& checkpointState = "", const std::string& returnState = "")
	{
		// Fields not set here keep the fixture's defaults, and the tests rely on them: the water
		// level of 500, the 90000 earlier milliseconds and the one visited level of revision 6
		// come from there.
		Fixtures::ResumeLevelPart part;
		part.version = version;
		part.players = players;
		part.eventCells = eventCells;
		part.checkpointState = checkpointState;
		part.returnState = returnState;
		return part.Write();
	}

	// Writes the level that the parts name before each test; a part holds only the state, so
	// resuming needs the level file in the content folder.
	class LevelHandlerResumeStateTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// Ten columns by three rows make 30 cells, the default `eventCells` of levelPart().
			// Changing the layout means changing that default, or the parts no longer fit.
			_content.writeLevel("ep/a", textLevel({"..........", "..S.......", "##########"}));
		}

		/** Resumes "ep/a" from `part` of `version`; false when the level refused it. */
		bool resume(HeadlessLevel<ResumedLevel>& run, const std::string& part, std::uint16_t version)
		{
			// Built from pointer and size, so that zero bytes inside the part do not end it early.
			Haxel::IO::MemoryStream stream(part.data(), std::int64_t(part.size()));
			return run.level->Initialize(stream, version);
		}

		LevelContent _content;
		LevelTesting::WithoutTileTextures _withoutTileTextures;
	};
}

TEST_F(LevelHandlerResumeStateTest, PlayersResumeAtTheCheckpointWithItsInventoryButTheirLivesAndScore)
{
	HeadlessLevel<ResumedLevel> run;
	ASSERT_TRUE(run.start(levelRecord("ep/a")));
	// These 20 frames are the elapsed time that the resumed level must report.
	run.runFrames(20);
	Player* player = run.level->GetPlayers()[0];
	player->_inventory.coins = 5;
	player->_inventory.gems[2] = 4;
	player->_inventory.weaponAmmo[std::size_t(WeaponType::Seeker)] = 30;
	player->_currentWeapon = WeaponType::Seeker;
	// The position is the checkpoint's own, not the player's. The player comes back 20 pixels
	// above it: 60 becomes 40 in the check below.
	run.level->ActivateCheckpoint(player, Vorn::Vector2f(150.0f, 60.0f));
	// After the checkpoint: more coins and ammunition, a life lost, points scored.
	player->_inventory.coins = 50;
	player->_inventory.weaponAmmo[std::size_t(WeaponType::Seeker)] = 1;
	player->_lives = 2;
	player->_score = 900;
	run.level->_visitedSpecialLevels.push_back(Haxel::Containers::String("ep/bonus"));

	// The checkpoint is still pending: writing the part captures it.
	Haxel::IO::MemoryStream stream(1024);
	ASSERT_TRUE(run.level->SerializeResumableToStream(stream));
	EXPECT_FALSE(run.level->_checkpointState.empty());
	// The part is binary and may hold zero bytes, hence the copy by length.
	const std::string part(reinterpret_cast<const char*>(stream.GetBuffer()), std::size_t(stream.GetSize()));

	HeadlessLevel<ResumedLevel> resumed;
	// The version is handed over beside the part, not taken from it, so the 6 here has to be the
	// revision that SerializeResumableToStream() writes.
	ASSERT_TRUE(resume(resumed, part, 6));
	ASSERT_EQ(resumed.level->GetPlayers().size(), 1u);
	Player* back = resumed.level->GetPlayers()[0];
	EXPECT_EQ(back->_position, Vorn::Vector2f(150.0f, 40.0f));
	EXPECT_EQ(back->_inventory.coins, 5);
	EXPECT_EQ(back->_inventory.gems[2], 4);
	EXPECT_EQ(back->_inventory.weaponAmmo[std::size_t(WeaponType::Seeker)], 30);
	EXPECT_EQ(back->_currentWeapon, WeaponType::Seeker);
	EXPECT_EQ(back->_lives, 2);
	EXPECT_EQ(back->_score, 900);
	EXPECT_FLOAT_EQ(resumed.level->_elapsedFrames, 20.0f);
	EXPECT_FALSE(resumed.level->_checkpointState.empty());
	ASSERT_EQ(resumed.level->_visitedSpecialLevels.size(), 1u);
}

TEST_F(LevelHandlerResumeStateTest, OlderRevisionsReadAsTheyWereWritten)
{
	PlayerRecord player;
	// Two different counts, so that the checks can tell which of the gem counters a revision
	// restored.
	player.gems[0] = 7;
	player.gems[1] = 9;
	HeadlessLevel<ResumedLevel> v2;
	// The revision is given twice, to the writer and to the reader. They must agree, or the reader
	// would expect fields that were not written.
	ASSERT_TRUE(resume(v2, levelPart(2, {player}), 2));
	// Revision 2 yields no earlier time, while the same fixture read as revision 5 below yields
	// 90000.
	EXPECT_EQ(v2.level->_elapsedMillisecondsBegin, 0u);
	EXPECT_EQ(v2.level->GetPlayers()[0]->_inventory.gems[0], 7);
	// One gem counter only in this revision.
	EXPECT_EQ(v2.level->GetPlayers()[0]->_inventory.gems[1], 0);
	EXPECT_FLOAT_EQ(v2.level->_waterLevel, 500.0f);

	HeadlessLevel<ResumedLevel> v5;
	// The length is explicit because the second byte is zero: built from the pointer alone, the
	// string would end after one byte.
	const std::string returnState("\x02\x00", 2);
	ASSERT_TRUE(resume(v5, levelPart(5, {player}, 30, "", returnState), 5));
	EXPECT_EQ(v5.level->_elapsedMillisecondsBegin, 90000u);
	EXPECT_EQ(v5.level->GetPlayers()[0]->_inventory.gems[1], 9);
	// An empty checkpoint state is followed by the return state at once; no visited levels in this revision.
	ASSERT_NE(v5.level->_returnLevelState, nullptr);
	// Two bytes are no complete level state, yet the resume succeeds: the return state is kept as
	// bytes and not read at this point.
	EXPECT_EQ(v5.level->_returnLevelState->size(), 2u);
	EXPECT_TRUE(v5.level->_visitedSpecialLevels.empty());

	HeadlessLevel<ResumedLevel> v6;
	ASSERT_TRUE(resume(v6, levelPart(6, {player}), 6));
	EXPECT_EQ(v6.level->_visitedSpecialLevels.size(), 1u);
}

TEST_F(LevelHandlerResumeStateTest, AWeaponWithoutAmmunitionGivesWayToTheFirst)
{
	PlayerRecord player;
	// Index 4 lies within the ten weapons, so the resume succeeds and just the selection changes.
	// Index 10 is damage and is refused, as the next test shows.
	player.currentWeapon = 4;
	HeadlessLevel<ResumedLevel> run;
	ASSERT_TRUE(resume(run, levelPart(6, {player}), 6));
	EXPECT_EQ(run.level->GetPlayers()[0]->_currentWeapon, WeaponType::Blaster);
}

TEST_F(LevelHandlerResumeStateTest, PartsThatDoNotFitOrAreDamagedFailTheResume)
{
	// Each bad record departs from the good one in a single field, so a refusal can be traced to
	// it. Index 4 and weapon 10 are the first values past the ranges 0 to 3 and 0 to 9.
	PlayerRecord good;
	PlayerRecord otherWeapons;
	otherWeapons.weaponCount = 12;
	PlayerRecord badIndex;
	badIndex.index = 4;
	PlayerRecord badWeapon;
	badWeapon.currentWeapon = 10;
	PlayerRecord badType;
	badType.type = 9;
	PlayerRecord farAway;
	// A finite number, so a check for infinity or NaN alone would let it through; the size of the
	// coordinate has to be bounded.
	farAway.x = 1.0e30f;
	const struct
	{
		const char* name;
		std::string part;
		// The text tells which check refused the part; without it, a case could pass because of an
		// unrelated failure.
		const char* message;
	} cases[] = {
		{"another event layout", levelPart(6, {good}, 40), "Layout size mismatch"},
		{"another weapon count", levelPart(6, {otherWeapons}), "Weapon count mismatch"},
		{"five players", levelPart(6, {good, good, good, good, good}), "Saved players are damaged"},
		{"a player index past the four", levelPart(6, {badIndex}), "Saved players are damaged"},
		{"a weapon past the ten", levelPart(6, {badWeapon}), "Saved players are damaged"},
		{"an unknown character", levelPart(6, {badType}), "Saved players are damaged"},
		{"a position out of reach", levelPart(6, {farAway}), "Saved players are damaged"},
	};
	// Level and log capture are made anew for each case, so a message logged by an earlier case
	// cannot satisfy a later one.
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		HeadlessLevel<ResumedLevel> run;
		Testing::LogCapture log;
		EXPECT_FALSE(resume(run, c.part, 6));
		EXPECT_TRUE(log.contains(c.message));
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, "Cannot resume level \"ep/a\""));
	}

	const std::string part = levelPart(6, {good});
	// Tries each proper prefix, from the empty part to one byte short. The full length stays out
	// of the loop because that part resumes.
	for (std::size_t size = 0; size < part.size(); size++) {
		SCOPED_TRACE(size);
		HeadlessLevel<ResumedLevel> run;
		EXPECT_FALSE(resume(run, part.substr(0, size), 6));
	}
}

TEST_F(LevelHandlerResumeStateTest, NamesThatLeaveTheContentFoldersAreRefused)
{
	// The level name starts at byte 2. Replacing two letters by two dots turns "ep/a" into "../a"
	// of the same length, so the rest of the part still reads correctly and the name alone is at
	// fault.
	std::string part = levelPart(6, {PlayerRecord{}});
	// "ep" becomes "..".
	part[2] = '.';
	part[3] = '.';
	HeadlessLevel<ResumedLevel> run;
	Testing::LogCapture log;
	EXPECT_FALSE(resume(run, part, 6));
	EXPECT_TRUE(log.contains("its saved state is damaged"));
}
