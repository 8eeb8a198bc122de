// The spawner: which types make actors, what a made actor carries, what a preload sees, and the
// two classes whose making draws from the shared generator.

#include <Vorn/Base/Random.h>
#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/Enemies/Rapier.h>
#include <Zelk2/Actors/Environment/Bomb.h>
#include <Zelk2/Events/EventSpawner.h>
#include <Zelk2/LevelHandler/LevelHandler.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using Zelk2::EventType;
using Zelk2::Actors::ActorActivationDetails;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::ActorState;
using Zelk2::Events::EventSpawner;

namespace
{
	/** What the recording preload and creator last saw. */
	struct Seen
	{
		std::int32_t calls = 0;
		ActorActivationDetails details;
		std::uint8_t params[16] = {};
	};
	Seen seen;

	void recordingPreload(const ActorActivationDetails& details)
	{
		seen.calls++;
		seen.details = details;
		if (details.EventParams != nullptr) {
			std::copy(details.EventParams, details.EventParams + 16, seen.params);
		}
	}

	class SpawnerTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			seen = Seen{};
			Vorn::Random().Initialize(1234, 5678);
		}

		/** A spawner whose level is a level handler that never started. */
		std::shared_ptr<Zelk2::LevelHandler> _level = Zelk2::IScreenHandler::Create<Zelk2::LevelHandler>(nullptr);
		EventSpawner& spawner() { return *_level->GetEventSpawner(); }
	};

	TEST_F(SpawnerTest, TypesThatActThroughTilesOrTheLevelSpawnNothing)
	{
		for (EventType type : {EventType::Hook, EventType::PlayerStart, EventType::Empty, EventType::Weather, Zelk2::GeneratorEventMarker}) {
			SCOPED_TRACE(int(type));
			const std::uint8_t params[16] = {};
			EXPECT_EQ(spawner().SpawnEvent(type, params, {32, 64, 500}), nullptr);
			// Preloading them does nothing either.
			spawner().PreloadEvent(type, params);
		}
	}

	TEST_F(SpawnerTest, AMadeActorIsActivatedWithTheLevelPositionLayerEventAndParameters)
	{
		const std::uint8_t params[16] = {7, 8, 9};
		std::shared_ptr<ActorBase> actor = spawner().SpawnEvent(EventType::Bat, params, {40, -1, 510});
		ASSERT_NE(actor, nullptr);
		EXPECT_NE(actor->As<Zelk2::Actors::Enemies::EnemyBase>(), nullptr);
		EXPECT_EQ(actor->_level, _level.get());
		EXPECT_EQ(actor->_position, Vorn::Vector2f(40.0f, -1.0f));
		EXPECT_EQ(actor->_activationPos, Vorn::Vector3i(40, -1, 510));
		// Division towards zero: the cell of (40, -1) is (1, 0).
		EXPECT_EQ(actor->_eventTile, Vorn::Vector2i(1, 0));
		EXPECT_EQ(actor->_eventType, EventType::Bat);
		EXPECT_EQ(actor->_eventParams[2], 9);
		EXPECT_TRUE(actor->IsCreatedByEvent());
		// Neither operation adds the actor to the level.
		EXPECT_TRUE(_level->GetActors().empty());
	}

	TEST_F(SpawnerTest, StateBitsPassThroughToTheActorBesideItsOwn)
	{
		// A class that adds no state bits of its own shows what the spawner passes.
		spawner().RegisterSpawnable(EventType::CoinCollectible, &EventSpawner::Create<ActorBase>, nullptr);
		const std::uint8_t params[16] = {};
		std::shared_ptr<ActorBase> actor = spawner().SpawnEventWithState(EventType::CoinCollectible, params, ActorState::FromGenerator, {0, 0, 0});
		ASSERT_NE(actor, nullptr);
		EXPECT_EQ(actor->_state, ActorState::FromGenerator | ActorBase::DefaultState | ActorState::Activated);
		std::shared_ptr<ActorBase> plain = spawner().SpawnEvent(EventType::CoinCollectible, params, {0, 0, 0});
		EXPECT_EQ(plain->_state, ActorBase::DefaultState | ActorState::Activated);
	}

	TEST_F(SpawnerTest, APreloadSeesOnlyTheParametersEvenForARegisteredType)
	{
		spawner().RegisterSpawnable(EventType::Bat, &EventSpawner::Create<ActorBase>, recordingPreload);
		const std::uint8_t params[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
		spawner().PreloadEvent(EventType::Bat, params);
		ASSERT_EQ(seen.calls, 1);
		EXPECT_EQ(seen.details.EventType, EventType::Empty);
		EXPECT_EQ(seen.details.Position, Vorn::Vector3i(0, 0, 0));
		EXPECT_EQ(seen.details.ExtraState, ActorState::None);
		EXPECT_EQ(seen.details.Level, _level.get());
		EXPECT_EQ(seen.params[15], 16);
	}

	TEST_F(SpawnerTest, MakingARapierOrABombDrawsFromTheSharedGenerator)
	{
		struct Case
		{
			EventType type;
			float min, max;
			/** Draws the class's own activation makes after it (the rapier's random facing). */
			std::int32_t activationDraws;
		};
		for (const Case& c : {Case{EventType::Rapier, 200.0f, 400.0f, 1}, Case{EventType::Bomb, 40.0f, 90.0f, 0}}) {
			SCOPED_TRACE(int(c.type));
			Vorn::RandomGenerator expected(99, 1);
			Vorn::Random().Initialize(99, 1);
			const std::uint8_t params[16] = {};
			std::shared_ptr<ActorBase> actor = spawner().SpawnEvent(c.type, params, {0, 0, 0});
			ASSERT_NE(actor, nullptr);
			const float drawn = expected.NextFloatRange(c.min, c.max);
			const float start = (c.type == EventType::Rapier ? static_cast<Zelk2::Actors::Enemies::Rapier*>(actor.get())->_attackTime
															 : static_cast<Zelk2::Actors::Environment::Bomb*>(actor.get())->_fuseTime);
			EXPECT_EQ(start, drawn);
			for (std::int32_t i = 0; i < c.activationDraws; i++) {
				expected.Next();
			}
			// Whoever draws next gets the following value.
			EXPECT_EQ(Vorn::Random().Next(), expected.Next());
		}
		// Other classes draw nothing.
		Vorn::RandomGenerator expected(99, 1);
		Vorn::Random().Initialize(99, 1);
		const std::uint8_t params[16] = {};
		spawner().SpawnEvent(EventType::Bat, params, {0, 0, 0});
		EXPECT_EQ(Vorn::Random().Next(), expected.Next());
	}
}
