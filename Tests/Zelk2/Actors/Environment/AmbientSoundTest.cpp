// The ambient sound: each kind plays its sound looping at the source's place with the loudness of
// parameter byte 1 (255 giving 0.4, 0 silence); kind 3 and above play nothing and restart nothing; a
// sound the device stopped starts again at once, then at most every 60 frames; the source follows
// its place and stops its sound when it goes.

#include "../ExtrasTestSupport.h"

#include <Vorn/Audio/AudioBufferPlayer.h>
#include <Zelk2/Actors/Environment/AmbientSound.h>

#include <gtest/gtest.h>

using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Environment::AmbientSound;

namespace
{
	constexpr Vorn::Vector2f SourceAt = {200.0f, 120.0f};

	/** A player of no buffer that stays stopped, counting what it is asked to do. */
	class CountingPlayer : public Vorn::AudioBufferPlayer
	{
	public:
		CountingPlayer() : AudioBufferPlayer(nullptr) {}

		void play() override
		{
			plays++;
		}
		void stop() override
		{
			stops++;
			AudioBufferPlayer::stop();
		}

		std::int32_t plays = 0;
		std::int32_t stops = 0;
	};

	class AmbientSoundTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(extras.start(PlayerTesting::flatRows(), true));
		}

		AmbientSound* source(std::uint8_t kind, std::uint8_t loudness)
		{
			AmbientSound* made = extras.spawn<AmbientSound>(EventType::AmbientSound, SourceAt, {kind, loudness});
			EXPECT_NE(made, nullptr);
			return made;
		}

		ExtrasTesting::ExtrasRun extras;
	};

	TEST_F(AmbientSoundTest, EachKindLoopsItsSoundWithTheLoudnessOfByteOne)
	{
		struct Case
		{
			std::uint8_t kind;
			std::uint8_t loudness;
			const char* sound;
			float gain;
		};
		ASSERT_TRUE(extras.settle());
		for (const Case& c : {Case{0, 255, "AmbientWind", 0.4f}, Case{1, 0, "AmbientFire", 0.0f}, Case{2, 51, "AmbientScienceNoise", 0.08f}}) {
			SCOPED_TRACE(c.sound);
			extras.run.level().sounds.clear();
			AmbientSound* ambient = source(c.kind, c.loudness);
			EXPECT_FLOAT_EQ(ambient->_gain, c.gain);
			ASSERT_EQ(extras.run.level().sounds.size(), 1u);
			const ActorTesting::SoundCall& call = extras.run.level().sounds[0];
			EXPECT_EQ(call.Identifier, c.sound);
			EXPECT_FLOAT_EQ(call.Gain, c.gain);
			EXPECT_EQ(call.Flags & AmbientSound::SfxLoop, AmbientSound::SfxLoop) << "looping";
			EXPECT_EQ(call.Position.X, SourceAt.X);
			EXPECT_FALSE(ambient->GetState(ActorState::Gravity | ActorState::BlockedBySolids | ActorState::ActorCollisions | ActorState::TileCollisions |
											ActorState::Freezable));
			EXPECT_TRUE(ambient->GetState(ActorState::NoTreeProxy));
		}
	}

	TEST_F(AmbientSoundTest, KindThreeAndAbovePlayNothingAndRestartNothing)
	{
		for (std::uint8_t kind : {std::uint8_t(3), std::uint8_t(255)}) {
			SCOPED_TRACE(int(kind));
			AmbientSound* ambient = source(kind, 255);
			extras.run.step(130);
			EXPECT_EQ(ambient->_sound, nullptr);
			for (Haxel::Containers::StringView sound : AmbientSound::Content::Sounds) {
				EXPECT_EQ(extras.run.level().countSounds(Testing::str(sound)), 0u);
			}
			EXPECT_FLOAT_EQ(ambient->_restartTimer, 0.0f);
		}
	}

	TEST_F(AmbientSoundTest, AStoppedSoundStartsAgainAtOnceThenAtMostEvery60FramesAndFollowsItsSource)
	{
		AmbientSound* ambient = source(0, 255);
		auto sound = std::make_shared<CountingPlayer>();
		ambient->_sound = sound;
		extras.run.step();
		EXPECT_EQ(sound->plays, 1) << "at once";
		EXPECT_EQ(sound->position(), Vorn::Vector3f(SourceAt.X, SourceAt.Y, 100.0f));
		extras.run.step(59);
		EXPECT_EQ(sound->plays, 1);
		extras.run.step();
		EXPECT_EQ(sound->plays, 2) << "60 frames later";
		extras.run.step(120);
		EXPECT_EQ(sound->plays, 4);

		// Gone, it stops its sound.
		const std::int32_t stops = sound->stops;
		ambient->SetState(ActorState::Destroyed, true);
		extras.run.step();
		EXPECT_GT(sound->stops, stops);
	}
}
