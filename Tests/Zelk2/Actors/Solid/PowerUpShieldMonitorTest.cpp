// The shield monitor with the real player: broken by the player's shot it gives the player its shield
// for 1800 frames and bursts; a player who refuses the shield leaves it standing, though the shot is
// used up. Its look and the shield's shots are requested by the kind.

#include "../ExtrasTestSupport.h"

#include <Zelk2/Actors/Solid/PowerUpShieldMonitor.h>
#include <Zelk2/Events/EventSpawner.h>

#include <gtest/gtest.h>

using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::ShieldType;
using Zelk2::Actors::Solid::PowerUpShieldMonitor;

using Zelk2::Actors::Player;
using Zelk2::Actors::PlayerType;

namespace
{
	constexpr Vorn::Vector2f MonitorAt = {300.0f, 270.0f};

	// GoogleTest builds a new fixture object for each test, so players, sounds and debris counts
	// never carry over from one test to another.
	class PowerUpShieldMonitorTest : public ::testing::Test
	{
	protected:
		// A fatal failure here makes GoogleTest skip the test body, so the tests can rely on a
		// started level and a settled player.
		void SetUp() override
		{
			ASSERT_TRUE(extras.start(PlayerTesting::flatRows(), true));
			ASSERT_TRUE(extras.settle());
		}

		PowerUpShieldMonitor* monitor(std::uint8_t kind)
		{
			// The kind travels as the first event parameter. The check is EXPECT_NE because
			// ASSERT_NE returns without a value and would not compile in a function that returns a
			// pointer.
			PowerUpShieldMonitor* made = extras.spawn<PowerUpShieldMonitor>(EventType::PowerUpShieldMonitor, MonitorAt, {kind});
			EXPECT_NE(made, nullptr);
			return made;
		}

		ExtrasTesting::ExtrasRun extras;
	};

	TEST_F(PowerUpShieldMonitorTest, APlayersShotBreaksItForAShieldOf1800Frames)
	{
		Player& player = extras.player();
		PowerUpShieldMonitor* box = monitor(std::uint8_t(ShieldType::Water));
		EXPECT_EQ(Testing::str(box->_metadata->Path), "Object/PowerUp/ShieldWater");
		EXPECT_TRUE(box->_isPushable);
		auto shot = extras.shot(extras.owner());
		EXPECT_TRUE(box->OnHandleCollision(shot.get()));
		EXPECT_EQ(player._activeShield, ShieldType::Water);
		// The time is read before another frame is stepped, so it is the full amount that the
		// monitor granted.
		EXPECT_FLOAT_EQ(player._shieldTime, 1800.0f);
		EXPECT_TRUE(box->GetState(ActorState::Destroyed));
		EXPECT_TRUE(shot->GetState(ActorState::Destroyed));
		EXPECT_EQ(extras.run.level().countSounds("Break"), 1u);
		EXPECT_EQ(extras.run.level().debrisNotices.size(), 1u);
	}

	TEST_F(PowerUpShieldMonitorTest, APlayerWhoRefusesTheShieldLeavesItStandingButTheShotIsUsedUp)
	{
		std::shared_ptr<ExtrasTesting::AskedPlayer> asked = ExtrasTesting::askedPlayer(extras.run);
		asked->shieldAnswer = false;
		PowerUpShieldMonitor* box = monitor(std::uint8_t(ShieldType::Fire));
		auto shot = extras.shot(asked);
		EXPECT_TRUE(box->OnHandleCollision(shot.get()));
		// Exactly one entry means the monitor asks once per shot and does not repeat the request
		// after a refusal.
		ASSERT_EQ(asked->shields.size(), 1u);
		EXPECT_EQ(asked->shields[0].first, ShieldType::Fire);
		EXPECT_FLOAT_EQ(asked->shields[0].second, 1800.0f);
		EXPECT_FALSE(box->GetState(ActorState::Destroyed));
		// The refusal must leave health as well as the Destroyed flag untouched, so both are
		// checked, and the two frames stepped below would reveal a late removal.
		EXPECT_GT(box->_hitPoints, 0);
		EXPECT_TRUE(shot->GetState(ActorState::Destroyed));
		EXPECT_EQ(extras.run.level().countSounds("Break"), 0u);
		extras.run.step(2);
		EXPECT_EQ(extras.run.actorsOf<PowerUpShieldMonitor>().size(), 1u);
	}

	TEST_F(PowerUpShieldMonitorTest, ItsLookAndTheShieldsShotsAreRequestedByTheKind)
	{
		struct Case
		{
			std::uint8_t kind;
			const char* look;
			const char* shots;
		};
		// Kind 4 has a look of its own but requests no shield shots, and kind 9, which matches no
		// shield, falls back to the empty monitor.
		for (const Case& c : {Case{1, "Object/PowerUp/ShieldFire", "Weapon/ShieldFire"}, Case{2, "Object/PowerUp/ShieldWater", "Weapon/ShieldWater"},
				 Case{3, "Object/PowerUp/ShieldLightning", "Weapon/ShieldLightning"}, Case{4, "Object/PowerUp/ShieldLaser", nullptr},
				 Case{9, "Object/PowerUp/Empty", nullptr}}) {
			SCOPED_TRACE(c.look);
			std::uint8_t params[Zelk2::EventParameterSize] = {c.kind};
			// The capture has to exist before PreloadEvent runs, and each case makes its own, so a
			// path logged for kind 1 cannot satisfy or spoil the check for a later kind.
			Testing::LogCapture log;
			extras.run.level().GetEventSpawner()->PreloadEvent(EventType::PowerUpShieldMonitor, params);
			// The fixture content has no shield shots: the attempt names the path it requested.
			if (c.shots != nullptr) {
				EXPECT_TRUE(log.contains(std::string("Metadata/") + c.shots + ".res"));
			} else {
				// Searching for the common start of the paths rules out the shots of every shield
				// listed above, not just those of one kind.
				EXPECT_FALSE(log.contains("Metadata/Weapon/Shield"));
			}
			// The monitor is spawned only after the log has been checked, so the paths found above
			// come from preloading and not from the spawn.
			EXPECT_EQ(Testing::str(monitor(c.kind)->_metadata->Path), c.look);
		}
	}
}
