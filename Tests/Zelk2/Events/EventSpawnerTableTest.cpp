// The spawner's table: exactly the event types that become actors have a creator and a preload,
// each making an actor of its family.

#include "../LevelHandler/LevelTestSupport.h"

#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/Bosses/BossBase.h>
#include <Zelk2/Actors/Collectibles/CollectibleBase.h>
#include <Zelk2/Actors/Enemies/EnemyBase.h>
#include <Zelk2/Events/EventSpawner.h>
#include <Zelk2/LevelHandler/LevelHandler.h>

#include <gtest/gtest.h>

#include <set>

using Zelk2::EventType;

namespace
{
	/** The event types that act through tiles, the event map or the level, and never become actors. */
	const std::set<std::uint16_t> NoActor = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
		29, 30, 31, 32, 33, 37, 38, 40, 41, 42, 46, 59, 66, 83, 96, 111, 128};

	// Every value below EventTypeCount is put to the table. A value listed in NoActor must have no
	// entry, and any other must have both functions and spawn an actor that carries the same type.
	TEST(EventSpawnerTableTest, EveryActorTypeAndNoOtherHasACreatorAndAPreload)
	{
		// The spawner is reached through the level, so the level is held until the test ends.
		std::shared_ptr<Zelk2::LevelHandler> level = Zelk2::IScreenHandler::Create<Zelk2::LevelHandler>(nullptr);
		Zelk2::Events::EventSpawner& spawner = *level->GetEventSpawner();
		// 129 values less the 45 in NoActor leave 84. The total also catches an entry registered
		// outside the range the loop visits.
		EXPECT_EQ(spawner.GetSpawnableCount(), 84u);
		for (std::uint16_t value = 0; value < Zelk2::EventTypeCount; value++) {
			SCOPED_TRACE(value);
			const auto* spawnable = spawner.FindSpawnable(EventType(value));
			if (NoActor.count(value) != 0) {
				EXPECT_EQ(spawnable, nullptr);
				continue;
			}
			// Fatal, because the next lines dereference the entry.
			ASSERT_NE(spawnable, nullptr);
			EXPECT_NE(spawnable->Create, nullptr);
			EXPECT_NE(spawnable->Preload, nullptr);
			const std::uint8_t params[16] = {};
			std::shared_ptr<Zelk2::Actors::ActorBase> actor = spawner.SpawnEvent(EventType(value), params, {16, 16, 500});
			ASSERT_NE(actor, nullptr);
			EXPECT_EQ(actor->_eventType, EventType(value));
		}
		// The marker lies above the values the loop covers, so it is asked for separately.
		EXPECT_EQ(spawner.FindSpawnable(Zelk2::GeneratorEventMarker), nullptr);
	}

	// The flags are independent: Queen must answer as enemy and as boss, while Spring answers to
	// none of the three families.
	TEST(EventSpawnerTableTest, ActorsAnswerTheTypeQueryOfTheirFamily)
	{
		std::shared_ptr<Zelk2::LevelHandler> level = Zelk2::IScreenHandler::Create<Zelk2::LevelHandler>(nullptr);
		Zelk2::Events::EventSpawner& spawner = *level->GetEventSpawner();
		const std::uint8_t params[16] = {};
		struct Case
		{
			EventType type;
			bool enemy, boss, collectible;
		};
		for (const Case& c : {Case{EventType::Crab, true, false, false}, Case{EventType::Queen, true, true, false},
				 Case{EventType::Robot, true, false, false}, Case{EventType::GemCollectible, false, false, true},
				 Case{EventType::Spring, false, false, false}}) {
			SCOPED_TRACE(int(c.type));
			std::shared_ptr<Zelk2::Actors::ActorBase> actor = spawner.SpawnEvent(c.type, params, {0, 0, 0});
			ASSERT_NE(actor, nullptr);
			EXPECT_NE(actor->As<Zelk2::Actors::ActorBase>(), nullptr);
			// Comparing the cast's success with the flag checks both directions, so a cast that
			// wrongly succeeds fails the test too.
			EXPECT_EQ(actor->As<Zelk2::Actors::Enemies::EnemyBase>() != nullptr, c.enemy);
			EXPECT_EQ(actor->As<Zelk2::Actors::Bosses::BossBase>() != nullptr, c.boss);
			EXPECT_EQ(actor->As<Zelk2::Actors::Collectibles::CollectibleBase>() != nullptr, c.collectible);
		}
	}

	// Preloads one event per case with a single parameter byte set, then looks in the captured log
	// for the metadata path that byte should select.
	TEST(EventSpawnerTableTest, ALookChosenByAParameterByteIsPreloadedByItsKind)
	{
		// Declared before the level, so it is destroyed after it.
		LevelTesting::LevelContent content;
		std::shared_ptr<Zelk2::LevelHandler> level = Zelk2::IScreenHandler::Create<Zelk2::LevelHandler>(nullptr);
		struct Case
		{
			EventType type;
			// Index into the 16 parameter bytes, not the value stored there.
			std::uint8_t byte;
			std::uint8_t value;
			const char* path;
		};
		// Byte 8 of TurtleShell picks the look: 2 must request Metadata/Boss/TurtleBossShell.res,
		// and 7 Metadata/Enemy/TurtleShell.res.
		const Case cases[] = {
			{EventType::Bridge, 2, 4, "Bridge/Log"},
			{EventType::Bridge, 2, 9, "Bridge/Rope"},
			{EventType::MovingPlatform, 0, 7, "MovingPlatform/SpikeBall"},
			{EventType::MovingPlatform, 0, 0, "MovingPlatform/CarrotusFruit"},
			{EventType::Pole, 0, 3, "Pole/Jungle"},
			{EventType::PowerUpWeaponMonitor, 0, 6, "Object/PowerUp/Empty"},
			{EventType::PowerUpWeaponMonitor, 0, 8, "Object/PowerUp/Electro"},
			{EventType::TurtleShell, 8, 2, "Boss/TurtleBossShell"},
			{EventType::TurtleShell, 8, 7, "Enemy/TurtleShell"},
			{EventType::Turtle, 0, 1, "Enemy/TurtleShellXmas"},
			{EventType::Bomb, 0, 2, "Enemy/LizardFloatXmas"},
			{EventType::Dragon, 0, 0, "Weapon/Toaster"},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.path);
			// Zeroed anew for each case, so that a byte set by an earlier one cannot influence the
			// choice.
			std::uint8_t params[16] = {};
			params[c.byte] = c.value;
			// A capture per case, opened before the preload, keeps a path logged by an earlier
			// case from satisfying this one.
			Testing::LogCapture log;
			level->GetEventSpawner()->PreloadEvent(c.type, params);
			// The fixture content has no such metadata: the attempt names the path it requested.
			EXPECT_TRUE(log.contains(std::string("Metadata/") + c.path + ".res"));
		}
		// A pole of a kind without a look of its own takes the first look.
		std::uint8_t params[16] = {9};
		Testing::LogCapture log;
		level->GetEventSpawner()->PreloadEvent(EventType::Pole, params);
		EXPECT_TRUE(log.contains("Metadata/Pole/Carrotus.res"));
	}
}
