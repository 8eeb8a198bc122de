// The spring: its cooldown, a spring placed frozen that only fire thaws, the orientation chosen by
// the wall beside it, its strength by rule set, kind and direction, settling from the air, and its
// state record.

#include "../ObjectTestSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Actors/Environment/Spring.h>

#include <gtest/gtest.h>

#include <cstring>

using ActorTesting::ActorRun;
using ActorTesting::LevelSpec;
using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::RendererType;
using Zelk2::Actors::Environment::Spring;

namespace
{
	class SpringTest : public ::testing::Test
	{
	protected:
		void start(bool reforged = true)
		{
			ObjectTesting::writeObjectContent(run);
			LevelSpec spec;
			// A wall at tile column 6 of row 3.
			spec.rows = {"..........", "..........", "..........", "......#...", "##########"};
			spec.reforged = reforged;
			ASSERT_TRUE(run.start(spec));
		}

		/** A spring on the floor tile row 3 at tile column `column`. */
		Spring* place(std::vector<std::uint8_t> params, std::int32_t column = 2, std::int32_t row = 3)
		{
			Spring* spring = ObjectTesting::spawnEvent<Spring>(run, EventType::Spring, {float(column * 32 + 16), float(row * 32 + 16)}, std::move(params));
			EXPECT_NE(spring, nullptr);
			return spring;
		}

		/** The frames between launches of `spring` while it is touched every frame, over `frames` frames. */
		std::vector<std::int32_t> launchFrames(Spring& spring, std::int32_t frames)
		{
			std::vector<std::int32_t> launches;
			for (std::int32_t i = 0; i < frames; i++) {
				const Vorn::Vector2f force = spring.Activate();
				if (force.X != 0.0f || force.Y != 0.0f) {
					launches.push_back(i);
				}
				run.step();
			}
			return launches;
		}

		ActorRun run;
	};

	TEST_F(SpringTest, ASpringLaunchesOnceEverySixFramesOrEveryDelayFrames)
	{
		start();
		Spring* quick = place({0, 0, 0, 0});
		EXPECT_EQ(launchFrames(*quick, 20), (std::vector<std::int32_t>{0, 6, 12, 18}));
		EXPECT_EQ(run.level().countSounds("Vertical"), 4u);
		Spring* slow = place({0, 0, 0, 30}, 4);
		EXPECT_EQ(launchFrames(*slow, 70), (std::vector<std::int32_t>{0, 30, 60}));
	}

	TEST_F(SpringTest, ASpringPlacedFrozenGivesNoForceUntilFireThawsIt)
	{
		start();
		Spring* spring = place({0, 0, 0x02});
		EXPECT_EQ(spring->_renderer.GetRendererType(), RendererType::FrozenMask);
		EXPECT_FALSE(spring->GetState(ActorState::Freezable));
		EXPECT_EQ(spring->Activate(), Vorn::Vector2f(0.0f, 0.0f));

		// A Freezer shot changes nothing; only fire thaws it.
		auto freezer = run.create<Fixtures::FreezerShot>({0.0f, 0.0f});
		EXPECT_FALSE(spring->OnHandleCollision(freezer.get()));
		EXPECT_EQ(spring->Activate(), Vorn::Vector2f(0.0f, 0.0f));
		auto flame = run.create<Fixtures::ToasterShot>({0.0f, 0.0f});
		EXPECT_FALSE(spring->OnHandleCollision(flame.get()));
		EXPECT_EQ(spring->_frozenState, std::int32_t(Spring::FrozenState::Thawed));
		run.step();
		EXPECT_EQ(spring->_renderer.GetRendererType(), RendererType::Default);
		EXPECT_EQ(spring->Activate(), Vorn::Vector2f(0.0f, -1.25f));

		// Frozen by a Freezer shot, a thawed spring does not launch while the ice lasts.
		run.step(10);
		spring->_freezeFrames = 100.0f;
		EXPECT_EQ(spring->Activate(), Vorn::Vector2f(0.0f, 0.0f));
	}

	TEST_F(SpringTest, OrientationFourOrFivePointsAwayFromAWallOnTheRight)
	{
		start();
		const struct
		{
			std::uint8_t orientation;
			std::int32_t column;
			Spring::Orientation expected;
		} cases[] = {
			{4, 5, Spring::Orientation::Left},
			{4, 2, Spring::Orientation::Right},
			{5, 2, Spring::Orientation::Left},
			{5, 5, Spring::Orientation::Right},
			{9, 5, Spring::Orientation::Left},
		};
		for (const auto& c : cases) {
			Spring* spring = place({0, c.orientation}, c.column);
			EXPECT_EQ(spring->_orientation, std::uint8_t(c.expected)) << int(c.orientation) << " " << c.column;
			EXPECT_EQ(spring->IsFacingLeft(), c.expected == Spring::Orientation::Left);
			// Horizontal springs sit at the middle of their tile.
			EXPECT_EQ(spring->_position, Vorn::Vector2f(float(c.column * 32 + 16), 3 * 32 + 16.0f));
		}
	}

	TEST_F(SpringTest, TheStrengthDependsOnTheRuleSetTheKindAndTheDirection)
	{
		const struct
		{
			bool reforged;
			std::uint8_t kind, orientation;
			Vorn::Vector2f force;
		} cases[] = {
			{false, 1, 1, {28.0f, 0.0f}},
			{false, 1, 3, {-28.0f, 0.0f}},
			{false, 0, 0, {0.0f, -18.666666f}},
			{false, 2, 2, {0.0f, 37.333332f}},
			{false, 7, 0, {0.0f, -18.666666f}},
			{true, 2, 0, {0.0f, -1.68f}},
			{true, 1, 2, {0.0f, 1.5f}},
			{true, 0, 0, {0.0f, -1.25f}},
			{true, 2, 1, {9.5f, 0.0f}},
		};
		for (const auto& c : cases) {
			ActorRun local;
			ObjectTesting::writeObjectContent(local);
			LevelSpec spec;
			spec.rows = {"......", "......", "######"};
			spec.reforged = c.reforged;
			ASSERT_TRUE(local.start(spec));
			Spring* spring = ObjectTesting::spawnEvent<Spring>(local, EventType::Spring, {48.0f, 48.0f}, {c.kind, c.orientation});
			ASSERT_NE(spring, nullptr);
			EXPECT_EQ(spring->Activate(), c.force) << c.reforged << " " << int(c.kind) << " " << int(c.orientation);
		}
	}

	TEST_F(SpringTest, ASpringWithGravityPlacedInTheAirSettlesAtMostFortyPixelsLower)
	{
		start();
		// Over the floor (top at y 128), 16 pixels above it: it lands on it.
		Spring* low = place({0, 0, 0x01}, 2, 3);
		EXPECT_NEAR(low->_hitbox.B, 128.0f, 1.0f);
		// Far up in the air it stops after 40 pixels.
		Spring* high = place({0, 0, 0x01}, 3, 0);
		EXPECT_EQ(high->_position.Y, 8.0f + 40.0f);
		// Without gravity it stays where it was put.
		Spring* floating = place({0, 0, 0x00}, 4, 0);
		EXPECT_EQ(floating->_position.Y, 8.0f);
		EXPECT_FALSE(floating->GetState(ActorState::Gravity));
	}

	TEST_F(SpringTest, TheStateRecordKeepsTheCooldownAndComesBackThawed)
	{
		start();
		Spring* frozen = place({0, 0, 0x02});
		Spring* thawed = place({0, 0, 0x02}, 4);
		thawed->_frozenState = std::int32_t(Spring::FrozenState::None);
		thawed->_cooldown = 4.0f;
		Haxel::IO::MemoryStream record(128);
		thawed->OnSerialize(record);
		const std::string bytes(reinterpret_cast<const char*>(record.GetBuffer()), std::size_t(record.GetSize()));
		Testing::KeepFuzzSeed("ActorStateFuzzer", std::string(1, char(ObjectTesting::classIndex(EventType::Spring))) + bytes);

		Haxel::IO::MemoryStream in(bytes.data(), std::int64_t(bytes.size()));
		frozen->OnDeserialize(in);
		EXPECT_EQ(frozen->_frozenState, std::int32_t(Spring::FrozenState::Thawed));
		EXPECT_EQ(frozen->_cooldown, 4.0f);

		// A record cut before its own fields, or with a cooldown past any delay, is read safely.
		Spring* other = place({0, 0, 0}, 8);
		std::string hostile = bytes;
		const float huge = 1.0e30f;
		std::memcpy(hostile.data() + hostile.size() - sizeof(float), &huge, sizeof(float));
		Haxel::IO::MemoryStream big(hostile.data(), std::int64_t(hostile.size()));
		other->OnDeserialize(big);
		EXPECT_EQ(other->_cooldown, 255.0f);
		Haxel::IO::MemoryStream cut(bytes.data(), std::int64_t(bytes.size() - 5));
		other->OnDeserialize(cut);
		EXPECT_EQ(other->_cooldown, 0.0f);
		EXPECT_EQ(other->_frozenState, 0);
	}
}
