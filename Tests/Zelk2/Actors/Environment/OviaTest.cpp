// Ovia: a zivo that touches her waits without control for her kiss and then turns back into the
// character it was before, with "Kiss" once; a Zelk, or a zivo already being kissed, is left as it
// is; between kisses she plays her idle animation every 160 to 200 frames.

#include "../EnvironmentTestSupport.h"

#include <Zelk2/Actors/Environment/Ovia.h>

#include <gtest/gtest.h>

using ActorTesting::ActorRun;
using ActorTesting::LevelSpec;
using EnvironmentTesting::RecordingPlayer;
using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::PlayerType;
using Zelk2::Actors::Environment::Ovia;

namespace
{
	class OviaTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			EnvironmentTesting::writeEnvironmentContent(run);
			LevelSpec spec;
			spec.rows = {"........", "........", "........", "########"};
			ASSERT_TRUE(run.start(spec));
			ovia = EnvironmentTesting::spawn<Ovia>(run, EventType::Ovia, {100.0f, 80.0f});
			ASSERT_NE(ovia, nullptr);
		}

		/** A player of `type` that was a Brix before. */
		std::shared_ptr<RecordingPlayer> player(PlayerType type)
		{
			auto made = EnvironmentTesting::standIn(run, {100.0f, 80.0f}, type);
			made->_playerTypeOriginal = PlayerType::Brix;
			made->_controllable = true;
			return made;
		}

		ActorRun run;
		Ovia* ovia = nullptr;
	};

	TEST_F(OviaTest, AZivoIsKissedBackIntoTheCharacterItWasBefore)
	{
		auto zivo = player(PlayerType::Zivo);
		// Her idle animation may be playing: the kiss takes its place.
		EXPECT_TRUE(ovia->OnHandleCollision(zivo.get()));
		EXPECT_FALSE(zivo->_controllable);
		EXPECT_EQ(zivo->_controllableTimeout, 160.0f);
		ASSERT_NE(ovia->_transition, nullptr);
		EXPECT_EQ(ovia->_transition->State, std::uint32_t(EnvironmentContent::OviaKiss));
		EXPECT_TRUE(zivo->morphs.empty());

		// Touching her again while she kisses changes nothing.
		EXPECT_TRUE(ovia->OnHandleCollision(zivo.get()));
		run.step(EnvironmentContent::TransitionFrames + 2);
		ASSERT_EQ(zivo->morphs.size(), 1u);
		EXPECT_EQ(zivo->morphs[0], PlayerType::Brix);
		EXPECT_EQ(zivo->_playerType, PlayerType::Brix);
		EXPECT_EQ(run.level().countSounds("Kiss"), 1u);
		ASSERT_NE(ovia->_transition, nullptr);
		EXPECT_EQ(ovia->_transition->State, std::uint32_t(EnvironmentContent::OviaAfterKiss));
		run.step(60);
		EXPECT_EQ(zivo->morphs.size(), 1u);
		EXPECT_EQ(run.level().countSounds("Kiss"), 1u);
	}

	TEST_F(OviaTest, AZelkIsNotChanged)
	{
		auto zelk = player(PlayerType::Zelk);
		EXPECT_TRUE(ovia->OnHandleCollision(zelk.get()));
		EXPECT_TRUE(zelk->_controllable);
		run.step(60);
		EXPECT_TRUE(zelk->morphs.empty());
		EXPECT_EQ(zelk->_playerType, PlayerType::Zelk);
		EXPECT_EQ(run.level().countSounds("Kiss"), 0u);
		// Other actors meet only the freezing rules.
		auto probe = run.create<ActorTesting::ProbeActor>({0.0f, 0.0f});
		EXPECT_FALSE(ovia->OnHandleCollision(probe.get()));
	}

	TEST_F(OviaTest, SheShowsHerIdleAnimationEvery160To200Frames)
	{
		EXPECT_FALSE(ovia->GetState(ActorState::Gravity));
		std::vector<std::int32_t> starts;
		bool wasIdle = false;
		for (std::int32_t frame = 0; frame < 1200; frame++) {
			run.step();
			const bool idle = (ovia->_transition != nullptr && ovia->_transition->State == std::uint32_t(EnvironmentContent::OviaIdle));
			if (idle && !wasIdle) {
				starts.push_back(frame);
			}
			wasIdle = idle;
		}
		ASSERT_GE(starts.size(), 5u);
		EXPECT_EQ(starts[0], 0);
		for (std::size_t i = 1; i < starts.size(); i++) {
			// The wait is drawn from [160, 200) once the animation has played.
			const std::int32_t gap = starts[i] - starts[i - 1] - EnvironmentContent::TransitionFrames;
			EXPECT_GE(gap, 159) << i;
			EXPECT_LE(gap, 202) << i;
		}
	}
}
