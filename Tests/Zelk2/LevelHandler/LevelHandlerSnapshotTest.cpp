// The level-state snapshot: what a level restored from it holds, the versions it accepts, the actor
// section shared with checkpoints, and damaged states, which are refused before anything indexes with
// what they claim.

#include "LevelTestSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Events/EventMap.h>
#include <Zelk2/Events/EventSpawner.h>
#include <Zelk2/Formats/StateReader.h>
#include <Zelk2/LevelHandler/LevelStateSnapshot.h>
#include <Zelk2/Tiles/TileMap.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using LevelTesting::event;
using LevelTesting::HeadlessLevel;
using LevelTesting::LevelContent;
using LevelTesting::levelRecord;
using LevelTesting::textLevel;
using Zelk2::EventType;
using Zelk2::LevelHandler;
using Zelk2::LevelStateSnapshot;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Player;

namespace
{
	/** A player whose own state carries its first gem counter, as the player's state does. */
	class GemPlayer : public Player
	{
	public:
		// The counter goes after the base state as four bytes, and OnDeserialize() reads in the
		// same order and width. If one side changes, the other must follow, or the lengths written
		// and read differ.
		void OnSerialize(Haxel::IO::Stream& dest) override
		{
			Player::OnSerialize(dest);
			dest.WriteValue<std::int32_t>(_inventory.gems[0]);
		}
		void OnDeserialize(Haxel::IO::Stream& src) override
		{
			Player::OnDeserialize(src);
			// Sets the count the level kept, from which the restored level works out how many of
			// the carried gems are new.
			_inventory.gems[0] = src.ReadValue<std::int32_t>();
		}
	};

	/** An actor that writes four bytes more of its state than it reads back. */
	class LongWriter : public Zelk2::Actors::ActorBase
	{
	public:
		// OnDeserialize() is deliberately not overridden: the base reads back its own part and
		// leaves the four extra bytes unread.
		void OnSerialize(Haxel::IO::Stream& dest) override
		{
			ActorBase::OnSerialize(dest);
			dest.WriteValue<std::uint32_t>(0xDEADBEEF);
		}
	};

	// Opens the members the tests need and changes one behaviour, the creation of players, so that
	// a snapshot carries their gems.
	class SnapshotLevel : public LevelHandler
	{
	public:
		using LevelHandler::LevelHandler;
		using LevelHandler::_cheatsUsed;
		using LevelHandler::_checkpointState;
		using LevelHandler::_elapsedFrames;
		using LevelHandler::_eventSpawner;
		using LevelHandler::_isReforged;
		using LevelHandler::_returnLevelState;
		using LevelHandler::_visitedSpecialLevels;
		using LevelHandler::_waterLevel;
		using LevelHandler::InitializeActorsFromStream;
		using LevelHandler::ReadLevelStateName;
		using LevelHandler::WriteActorStates;
		using LevelHandler::WriteLevelState;

		std::shared_ptr<Player> CreatePlayer(std::int32_t playerIndex) override
		{
			// The index has no influence: each player is a GemPlayer, in the level that writes a
			// snapshot as well as in the one restored from it.
			static_cast<void>(playerIndex);
			return std::make_shared<GemPlayer>();
		}
	};

	// Gives the snapshot as a string, which the tests can cut, patch and compare. The size is
	// passed because the bytes may include zeros.
	std::string bytesOf(const LevelStateSnapshot& snapshot)
	{
		return std::string(reinterpret_cast<const char*>(snapshot.data()), snapshot.size());
	}

	// The inverse of bytesOf(). An empty string gives an empty snapshot, not a null one, which is
	// how the shortest cut gets tested.
	std::shared_ptr<LevelStateSnapshot> snapshotOf(const std::string& bytes)
	{
		auto snapshot = std::make_shared<LevelStateSnapshot>();
		snapshot->append(reinterpret_cast<const std::uint8_t*>(bytes.data()), reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size());
		return snapshot;
	}

	/** The record of a level restored from `snapshot`, carrying `carriedGems` for its first player. */
	Zelk2::LevelInitialization restoreRecord(const std::shared_ptr<LevelStateSnapshot>& snapshot, std::int32_t carriedGems = 0)
	{
		// The record names the bonus level, but the level started from it reports "ep/a": with a
		// level state present, the name comes from the snapshot.
		Zelk2::LevelInitialization record = levelRecord("ep/bonus");
		record.PlayerCarryOvers[0].Gems[0] = carriedGems;
		record.LevelState = snapshot;
		return record;
	}

	// Provides the level "ep/a" and a snapshot of it, which the tests restore as it is or after
	// damaging chosen bytes.
	class LevelHandlerSnapshotTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// The gem is at column 7 of row 1, the tile (7, 1) that a later test looks up. The map
			// has 10 by 3 tiles, so tile 11 is column 1 of row 1 and a tile section counts 30
			// tiles.
			Fixtures::LevelFile level = textLevel({"..........", "..S....G..", "##########"}, {{'G', event(EventType::GemCollectible)}});
			level.nextLevel = "b";
			_content.writeLevel("ep/a", level);
		}

		/**
			A snapshot of "ep/a" after 30 frames, its player holding `gems`, taken on the way to
			"ep/bonus"; `playerSectionAt` receives where its player section starts.
		*/
		std::string takeSnapshot(std::int32_t gems = 10, std::size_t* playerSectionAt = nullptr)
		{
			HeadlessLevel<SnapshotLevel> run;
			EXPECT_TRUE(run.start(levelRecord("ep/a")));
			run.runFrames(30);
			run.level->GetPlayers()[0]->_inventory.gems[0] = gems;
			run.level->_waterLevel = 123.0f;
			// The argument is the level being entered. WriteLevelState() also puts it at the end
			// of the visited list, which is the tail of the bytes.
			const std::string bytes = bytesOf(*run.level->WriteLevelState("ep/bonus"));
			Testing::KeepFuzzSeed("LevelStateFuzzer", bytes);
			if (playerSectionAt != nullptr) {
				// Finds the player section without knowing the sizes before it: both maps are
				// written again, in the order the snapshot has them, and looked up in its bytes.
				// The players follow directly. This works because no frame runs in between, so the
				// maps write the same bytes twice.
				Haxel::IO::MemoryStream maps(1024);
				run.level->GetTileMap()->SerializeSnapshotToStream(maps);
				run.level->GetEventMap()->SerializeSnapshotToStream(maps);
				const std::string sections(reinterpret_cast<const char*>(maps.GetBuffer()), std::size_t(maps.GetSize()));
				const std::size_t at = bytes.find(sections);
				// Reports a lookup that failed; the position computed from it would mean nothing.
				EXPECT_NE(at, std::string::npos);
				*playerSectionAt = at + sections.size();
			}
			return bytes;
		}

		LevelContent _content;
		LevelTesting::WithoutTileTextures _withoutTileTextures;
	};
}

TEST_F(LevelHandlerSnapshotTest, ALevelRestoresAsItWasLeft)
{
	const std::string bytes = takeSnapshot();
	HeadlessLevel<SnapshotLevel> run;
	// The player carries 12 gems and the snapshot holds 10, so 12 - 10 = 2 are new at the level
	// start, as checked below.
	Zelk2::LevelInitialization record = restoreRecord(snapshotOf(bytes), 12);
	record.IsReforged = false;
	ASSERT_TRUE(run.start(record));
	SnapshotLevel& level = *run.level;
	EXPECT_EQ(Testing::str(level.GetLevelName()), "ep/a");
	EXPECT_FLOAT_EQ(level._elapsedFrames, 30.0f);
	EXPECT_FLOAT_EQ(level._waterLevel, 123.0f);
	// The rule set is the record's: the stored flag is not used.
	EXPECT_FALSE(level._isReforged);
	ASSERT_EQ(level._visitedSpecialLevels.size(), 1u);
	EXPECT_EQ(Testing::str(level._visitedSpecialLevels[0]), "ep/bonus");
	ASSERT_EQ(level.GetPlayers().size(), 1u);
	EXPECT_EQ(level.GetPlayers()[0]->_levelStartGems[0], 2);

	// Fewer gems carried than the level kept: none pending, never a negative count.
	HeadlessLevel<SnapshotLevel> fewer;
	// Here the difference would be 4 - 10 = -6, and it is held at 0.
	ASSERT_TRUE(fewer.start(restoreRecord(snapshotOf(bytes), 4)));
	EXPECT_EQ(fewer.level->GetPlayers()[0]->_levelStartGems[0], 0);
}

TEST_F(LevelHandlerSnapshotTest, VersionOneHasNoVisitedListAndLaterVersionsAreRefused)
{
	std::string bytes = takeSnapshot();
	// The tail is the visited list: one entry, the target.
	const std::string tail = std::string("\x01\x08", 2) + "ep/bonus";
	// The list is a count of 1, a name length of 8 and the eight letters of "ep/bonus". The check
	// guards the cut below, which would otherwise remove some other bytes.
	ASSERT_EQ(bytes.substr(bytes.size() - tail.size()), tail);

	std::string version1 = bytes.substr(0, bytes.size() - tail.size());
	// The version comes first in the state, and numbers this small fit its first byte, so patching
	// one byte is enough.
	version1[0] = 1;
	HeadlessLevel<SnapshotLevel> old;
	ASSERT_TRUE(old.start(restoreRecord(snapshotOf(version1))));
	EXPECT_TRUE(old.level->_visitedSpecialLevels.empty());

	std::string version3 = bytes;
	// The bytes after the version are intact, so the refusal can come from the version alone.
	version3[0] = 3;
	HeadlessLevel<SnapshotLevel> newer;
	Testing::LogCapture log;
	EXPECT_FALSE(newer.start(restoreRecord(snapshotOf(version3))));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, "Level state has unsupported version 3"));
	// Reading just the name reports an unsupported version by an empty string, so callers must
	// treat an empty name as unreadable.
	EXPECT_EQ(Testing::str(SnapshotLevel::ReadLevelStateName(*snapshotOf(version3))), "");
	EXPECT_EQ(Testing::str(SnapshotLevel::ReadLevelStateName(*snapshotOf(bytes))), "ep/a");
}

TEST_F(LevelHandlerSnapshotTest, TheTargetIsAlwaysTheLastVisitedEntry)
{
	HeadlessLevel<SnapshotLevel> run;
	ASSERT_TRUE(run.start(levelRecord("ep/a")));
	// With a checkpoint taken, so that the state carries the maps' checkpoints and a checkpoint state.
	run.runFrames(5);
	run.level->ActivateCheckpoint(run.level->GetPlayers()[0], Vorn::Vector2f(100.0f, 60.0f));
	run.runFrames(5);
	// The target is already in the list once. WriteLevelState() appends it without looking for
	// duplicates, so the state holds it twice and its last entry is still the target.
	run.level->_visitedSpecialLevels.push_back(Haxel::Containers::String("ep/bonus"));
	const std::string bytes = bytesOf(*run.level->WriteLevelState("ep/bonus"));
	Testing::KeepFuzzSeed("LevelStateFuzzer", bytes);
	HeadlessLevel<SnapshotLevel> restored;
	ASSERT_TRUE(restored.start(restoreRecord(snapshotOf(bytes))));
	EXPECT_FALSE(restored.level->_checkpointState.empty());
	// The count of 2 is followed by two names, each with its length of 8. The length and the name
	// are separate literals because "e" is a hexadecimal digit: written together, it would be read
	// as part of the escape.
	const std::string tail = std::string("\x02\x08", 2) + "ep/bonus" + "\x08" + "ep/bonus";
	EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
}

TEST_F(LevelHandlerSnapshotTest, EveryCutOfAStateIsRefused)
{
	const std::string bytes = takeSnapshot();
	// The cut just before the visited list matters most: those bytes would be complete for version
	// 1, but the version still promises a list, so its absence has to be noticed.
	for (std::size_t size = 0; size < bytes.size(); size++) {
		SCOPED_TRACE(size);
		HeadlessLevel<SnapshotLevel> run;
		EXPECT_FALSE(run.start(restoreRecord(snapshotOf(bytes.substr(0, size)))));
	}
}

TEST_F(LevelHandlerSnapshotTest, AnActorReadingAnotherLengthWarnsAndStays)
{
	HeadlessLevel<SnapshotLevel> run;
	ASSERT_TRUE(run.start(levelRecord("ep/a")));
	SnapshotLevel& level = *run.level;
	// Replaces what the level creates for the coin event, so both the actor added here and the one
	// read back are LongWriters.
	level._eventSpawner.RegisterSpawnable(EventType::CoinCollectible, &Zelk2::Events::EventSpawner::Create<LongWriter>, nullptr);
	level.AddActor(level._eventSpawner.SpawnEventWithState(EventType::CoinCollectible, nullptr, ActorState::None, Vorn::Vector3i(40, 40, 10)));
	Haxel::IO::MemoryStream stream(256);
	level.WriteActorStates(stream);
	// Counted with the added actor already in the level, so that the one read back makes exactly
	// one more.
	const std::size_t before = level.GetActors().size();

	// A second stream over the written bytes, which starts reading at their beginning.
	Haxel::IO::MemoryStream src(stream.GetBuffer(), stream.GetSize());
	Zelk2::Formats::StateReader reader(src);
	Testing::LogCapture log;
	// Leftover bytes of an actor bring a warning but no failure: the section counts as read and
	// the actor stays in the level.
	EXPECT_TRUE(level.InitializeActorsFromStream(reader));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "Object of event type 107 read"));
	EXPECT_EQ(level.GetActors().size(), before + 1);
}

TEST_F(LevelHandlerSnapshotTest, AnActorOfAnUnknownTypeIsDroppedAndItsEventSpawnsAgain)
{
	HeadlessLevel<SnapshotLevel> run;
	ASSERT_TRUE(run.start(levelRecord("ep/a")));
	SnapshotLevel& level = *run.level;
	// With no function to create it, the gem becomes a type the spawner cannot make, like a record
	// from a level with other actors.
	level._eventSpawner.RegisterSpawnable(EventType::GemCollectible, nullptr, nullptr);
	Zelk2::Events::EventMap::EventTile* tile = level.GetEventMap()->GetEventTile(7, 1);
	ASSERT_NE(tile, nullptr);
	// Marks the event as having its actor in the level. If the dropped actor left this set, the
	// gem would be missing for good, since an active event does not spawn again.
	tile->IsEventActive = 1;

	Haxel::IO::MemoryStream stream(64);
	// The section is written by hand because no actor of this type can be created to write it. It
	// starts with the number of records, here one.
	stream.WriteVariableUint32(1);
	stream.WriteValue<std::uint16_t>(std::uint16_t(EventType::GemCollectible));
	const std::uint8_t params[16] = {};
	stream.Write(params, sizeof(params));
	// In pixels, 7 * 32 + 16 = 240 and 1 * 32 + 16 = 48: the centre of tile (7, 1), where the
	// gem's event is.
	stream.WriteVariableInt32(7 * 32 + 16);
	stream.WriteVariableInt32(1 * 32 + 16);
	stream.WriteVariableInt32(10);
	// Says that the actor came from an event tile, which is why dropping it has to release the
	// event.
	stream.WriteVariableUint32(std::uint32_t(ActorState::FromEventTile));
	stream.WriteValue<float>(5.0f);
	stream.WriteVariableUint32(0);
	stream.WriteVariableUint32(0);
	const std::size_t before = level.GetActors().size();

	Haxel::IO::MemoryStream src(stream.GetBuffer(), stream.GetSize());
	Zelk2::Formats::StateReader reader(src);
	// Succeeds although the one actor was dropped: an unknown type does not spoil the rest of the
	// state.
	EXPECT_TRUE(level.InitializeActorsFromStream(reader));
	EXPECT_EQ(level.GetActors().size(), before);
	EXPECT_EQ(tile->IsEventActive, 0);
}

TEST_F(LevelHandlerSnapshotTest, DamagedCountsAndPlayersAreRefused)
{
	std::size_t countAt = 0;
	const std::string bytes = takeSnapshot(10, &countAt);
	HeadlessLevel<SnapshotLevel> run;
	ASSERT_TRUE(run.start(levelRecord("ep/a")));
	// An actor section claiming more records than bytes follow.
	const std::string claims("\xff\xff\xff\xff\x0f", 5);
	// In variable-length form, four bytes carry seven bits each and the fifth the last four, which
	// makes 4294967295. Nothing follows the count, so not even one record could be read.
	Haxel::IO::MemoryStream src(claims.data(), std::int64_t(claims.size()));
	Zelk2::Formats::StateReader reader(src);
	EXPECT_FALSE(run.level->InitializeActorsFromStream(reader));

	// Five player records: a local session has at most four players.
	ASSERT_EQ(bytes[countAt], 1);
	// `countAt` is the place of the player count, just checked to be 1. Only the count changes;
	// the bytes after it still describe one player.
	std::string fivePlayers = bytes;
	fivePlayers[countAt] = 5;
	HeadlessLevel<SnapshotLevel> five;
	EXPECT_FALSE(five.start(restoreRecord(snapshotOf(fivePlayers))));
	std::string badIndex = bytes;
	// The first record's player index follows the count. 4 is the first value past the indices 0
	// to 3.
	badIndex[countAt + 1] = 4;
	HeadlessLevel<SnapshotLevel> index;
	EXPECT_FALSE(index.start(restoreRecord(snapshotOf(badIndex))));
}

TEST_F(LevelHandlerSnapshotTest, RestoredTilesMustNameWhatTheLevelHas)
{
	HeadlessLevel<SnapshotLevel> run;
	ASSERT_TRUE(run.start(levelRecord("ep/a")));
	Zelk2::Tiles::TileMap& tileMap = *run.level->GetTileMap();
	Zelk2::Tiles::LayerTile* original = tileMap.GetTile(tileMap.GetSpriteLayerIndex(), 11);
	ASSERT_NE(original, nullptr);
	// Kept because the accepted case overwrites the tile, and the later cases compare against the
	// original.
	const std::uint16_t originalId = original->TileId;

	// One tile is accepted; the others each name something the level or the format does not have,
	// and must leave the tile as it was.
	const struct
	{
		const char* name;
		Zelk2::Tiles::LayerTile tile;
		bool applied;
	} cases[] = {
		{"an intact destructible tile", {1, 0, 1, 0, 0, 255, 0, Zelk2::Tiles::TileDestructType::Weapon}, true},
		{"an unknown tile id", {900, 0, -1, 0, 0, 255, 0, Zelk2::Tiles::TileDestructType::None}, false},
		{"an animation that does not exist", {1, 0, 1030, 0, 0, 255, 0, Zelk2::Tiles::TileDestructType::Weapon}, false},
		{"a frame beyond a static tile's two", {1, 0, 1, 5, 0, 255, 0, Zelk2::Tiles::TileDestructType::Weapon}, false},
		{"an unknown hang type", {1, 0, -1, 0, 0, 255, 7, Zelk2::Tiles::TileDestructType::None}, false},
		{"an unknown destruction type", {1, 0, -1, 0, 0, 255, 0, Zelk2::Tiles::TileDestructType(0x80)}, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// Undoes the previous case. Without this, the tile applied by the first case would still
		// be there and the refused ones would seem to have changed it.
		original->TileId = originalId;
		original->DestructType = Zelk2::Tiles::TileDestructType::None;
		Haxel::IO::MemoryStream stream(64);
		// A tile map section by hand: the number of tiles, 10 * 3 = 30, then one changed tile,
		// number 11, and its contents. What follows is neutral, so the outcome depends on `c.tile`
		// alone.
		stream.WriteVariableInt32(30);
		stream.WriteVariableUint32(1);
		stream.WriteVariableUint32(11);
		Zelk2::Tiles::WriteLayerTile(stream, c.tile);
		stream.WriteVariableUint32(4);
		const std::uint8_t triggers[4] = {};
		stream.Write(triggers, 4);
		stream.WriteVariableUint32(0);
		stream.WriteValue<float>(0.0f);
		stream.WriteValue<std::uint8_t>(0);
		Haxel::IO::MemoryStream src(stream.GetBuffer(), stream.GetSize());
		Zelk2::Formats::StateReader reader(src);
		// True for the refused tiles too: a bad tile is skipped and the rest of the section is
		// still read.
		EXPECT_TRUE(tileMap.InitializeSnapshotFromStream(reader));
		EXPECT_EQ(original->TileId, c.applied ? c.tile.TileId : originalId);
	}
}

TEST_F(LevelHandlerSnapshotTest, ALevelWithoutSpriteLayerWritesOnlyItsMark)
{
	// A level file without layers; the tile set name is still set because the level is started
	// normally.
	Fixtures::LevelFile empty;
	empty.tileSetName = LevelTesting::TileSetName;
	empty.animatedTilesOffset = 1024;
	_content.writeLevel("ep/empty", empty);
	HeadlessLevel<SnapshotLevel> run;
	ASSERT_TRUE(run.start(levelRecord("ep/empty")));
	// Confirms that the level really is the case under test before its bytes are examined.
	ASSERT_EQ(run.level->GetTileMap()->GetSpriteLayerIndex(), Zelk2::Tiles::TileMap::NoSpriteLayer);
	const std::string bytes = bytesOf(*run.level->WriteLevelState("ep/bonus"));
	// After the version, the name, the rules, three times, the weather, two empty music paths and
	// the camera range of an empty level: -1 as a variable-length number.
	ASSERT_GT(bytes.size(), 31u);
	// Signed numbers are stored so that 0, -1 and 1 become 0, 1 and 2; the mark -1 is thus the
	// single byte 1. In a level with a sprite layer, the number of tiles stands in this place.
	EXPECT_EQ(bytes[31], '\x01');

	HeadlessLevel<SnapshotLevel> restored;
	// The mark has to be taken as the whole tile section, so that reading goes on at the right
	// byte.
	EXPECT_TRUE(restored.start(restoreRecord(snapshotOf(bytes))));
	EXPECT_EQ(Testing::str(restored.level->GetLevelName()), "ep/empty");
}

TEST_F(LevelHandlerSnapshotTest, TimesBeyondReachAreTakenAsTheLongestTrusted)
{
	std::string bytes = takeSnapshot();
	// The elapsed frames follow the version, the name "ep/a", the difficulty and the flags.
	const float huge = 3.0e21f;
	// Offset 9 is two bytes of version, one of name length, four letters, and one each for
	// difficulty and flags; a longer level name would move it. The copy by memcpy avoids a float
	// access at an odd address.
	std::memcpy(&bytes[9], &huge, sizeof(huge));
	HeadlessLevel<SnapshotLevel> run;
	// Unlike a damaged count, a time out of range does not refuse the state; it is limited
	// instead.
	ASSERT_TRUE(run.start(restoreRecord(snapshotOf(bytes))));
	EXPECT_FLOAT_EQ(run.level->_elapsedFrames, LevelHandler::MaxSavedFrames);
	// Makes the level hand its elapsed time to the root, converted to whole milliseconds. From
	// 3.0e21 frames that conversion would not fit the integer, so the limit has to apply before
	// it.
	run.level->HandleGameOver(nullptr);
	EXPECT_EQ(run.root.lastLevelInit.ElapsedMilliseconds, LevelHandler::FramesToMilliseconds(LevelHandler::MaxSavedFrames));
}
