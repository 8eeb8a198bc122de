// The morph monitor with the real player: kind 0 swaps Zelk and Brix, kind 1 goes round Zelk, Brix
// and Ivra; a refused change makes the player Zelk; the bird kind (2) and any other can be shot
// forever without effect, each shot used up.

#include "../ExtrasTestSupport.h"

#include <Zelk2/Actors/Solid/PowerUpMorphMonitor.h>

#include <gtest/gtest.h>

using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Solid::PowerUpMorphMonitor;

using Zelk2::Actors::Player;
using Zelk2::Actors::PlayerType;

namespace
{
	// The tests hand each shot straight to OnHandleCollision, so this point only places the
	// monitor and no shot has to be aimed at it.
	constexpr Vorn::Vector2f MonitorAt = {300.0f, 270.0f};

	TEST(PowerUpMorphMonitorTest, EachKindTurnsEachCharacterIntoTheNext)
	{
		struct Case
		{
			std::int32_t kind;
			PlayerType from;
			PlayerType to;
		};
		// Characters outside a kind's round also get an answer: kind 0 swaps only Zelk and Brix,
		// so Ivra goes to Zelk, and under kind 1 Zivo goes to Brix, just as Zelk does. Kinds 2 and
		// 7 give None, which stands for no change.
		for (const Case& c : {Case{0, PlayerType::Zelk, PlayerType::Brix}, Case{0, PlayerType::Brix, PlayerType::Zelk},
				 Case{0, PlayerType::Ivra, PlayerType::Zelk}, Case{1, PlayerType::Zelk, PlayerType::Brix}, Case{1, PlayerType::Brix, PlayerType::Ivra},
				 Case{1, PlayerType::Ivra, PlayerType::Zelk}, Case{1, PlayerType::Zivo, PlayerType::Brix}, Case{2, PlayerType::Zelk, PlayerType::None},
				 Case{7, PlayerType::Brix, PlayerType::None}}) {
			EXPECT_EQ(PowerUpMorphMonitor::TargetOf(c.kind, c.from), c.to) << c.kind << " " << int(c.from);
		}
	}

	TEST(PowerUpMorphMonitorTest, APlayersShotTurnsThePlayerIntoTheNextCharacterOrZelkWhenThatIsRefused)
	{
		ExtrasTesting::ExtrasRun extras;
		// Player type 2 is Brix here, and in the table above kind 1 leads to Ivra from Brix alone,
		// so ending as Ivra proves that the round was followed from the right character.
		ASSERT_TRUE(extras.start(PlayerTesting::flatRows(), true, {2}));
		ASSERT_TRUE(extras.settle());
		Player& player = extras.player();
		PowerUpMorphMonitor* box = extras.spawn<PowerUpMorphMonitor>(EventType::PowerUpMorphMonitor, MonitorAt, {1});
		ASSERT_NE(box, nullptr);
		EXPECT_EQ(Testing::str(box->_metadata->Path), "Object/PowerUp/Swap3");
		auto shot = extras.shot(extras.owner());
		EXPECT_TRUE(box->OnHandleCollision(shot.get()));
		EXPECT_EQ(player._playerType, PlayerType::Ivra);
		EXPECT_TRUE(box->GetState(ActorState::Destroyed));
		EXPECT_EQ(extras.run.level().countSounds("Break"), 1u);

		std::shared_ptr<ExtrasTesting::AskedPlayer> asked = ExtrasTesting::askedPlayer(extras.run, PlayerType::Zelk);
		asked->morphAnswer = false;
		PowerUpMorphMonitor* swap = extras.spawn<PowerUpMorphMonitor>(EventType::PowerUpMorphMonitor, MonitorAt, {0});
		auto refused = extras.shot(asked);
		EXPECT_TRUE(swap->OnHandleCollision(refused.get()));
		EXPECT_EQ(asked->morphs, (std::vector<PlayerType>{PlayerType::Brix, PlayerType::Zelk}));
		EXPECT_TRUE(swap->GetState(ActorState::Destroyed));
	}

	TEST(PowerUpMorphMonitorTest, TheBirdKindCanBeShotForeverWithoutEffect)
	{
		for (const bool reforged : {true, false}) {
			SCOPED_TRACE(reforged);
			// A new run for each gameplay mode keeps the counts apart, so the zero "Break" sounds
			// and the single monitor checked at the end belong to this mode alone.
			ExtrasTesting::ExtrasRun extras;
			ASSERT_TRUE(extras.start(PlayerTesting::flatRows(), reforged));
			ASSERT_TRUE(extras.settle());
			PowerUpMorphMonitor* bird = extras.spawn<PowerUpMorphMonitor>(EventType::PowerUpMorphMonitor, MonitorAt, {2});
			ASSERT_NE(bird, nullptr);
			EXPECT_EQ(Testing::str(bird->_metadata->Path), "Object/PowerUp/Bird");
			for (std::int32_t i = 0; i < 5; i++) {
				auto shot = extras.shot(extras.owner());
				EXPECT_TRUE(bird->OnHandleCollision(shot.get()));
				EXPECT_TRUE(shot->GetState(ActorState::Destroyed)) << "the shot is used up";
				// Stepping a frame after each shot gives a delayed break or removal the chance to
				// show before the next shot and the final checks.
				extras.run.step();
			}
			EXPECT_FALSE(bird->GetState(ActorState::Destroyed));
			EXPECT_EQ(extras.player()._playerType, PlayerType::Zelk);
			EXPECT_EQ(extras.run.level().countSounds("Break"), 0u);
			EXPECT_EQ(extras.run.actorsOf<PowerUpMorphMonitor>().size(), 1u);
		}
	}
}
