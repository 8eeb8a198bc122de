// The weapon monitor with the real player: a shot of the player, a charge the player placed and the
// player in a damaging state each break it for the player, who gets 25 shots of its weapon and the
// weapon's power-up (kind 3: Seeker ammunition and the Seeker's power-up) while the monitor bursts;
// a shot of no one breaks nothing, a Freezer shot without strength freezes it 600 frames; a kind that
// is no weapon gives no power-up; the Blaster's monitor shows the first player's own Blaster; its box.
// Homing shots aim at every monitor and the cage only in Reforged gameplay, a charge in both.

#include "../ExtrasTestSupport.h"

#include <Zelk2/Actors/Solid/BirdCage.h>
#include <Zelk2/Actors/Solid/PowerUpMorphMonitor.h>
#include <Zelk2/Actors/Solid/PowerUpShieldMonitor.h>
#include <Zelk2/Actors/Solid/PowerUpWeaponMonitor.h>

#include <gtest/gtest.h>

using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::RendererType;
using Zelk2::Actors::SpecialMoveType;
using Zelk2::Actors::WeaponType;
using Zelk2::Actors::Solid::PowerUpWeaponMonitor;

using Zelk2::Actors::Player;
using Zelk2::Actors::PlayerType;

namespace
{
	constexpr Vorn::Vector2f MonitorAt = {300.0f, 270.0f};

	/** A shot answering the Seeker missile's id, as the homing shot that asks whether to aim. */
	class SeekerStandIn : public Zelk2::Actors::Weapons::ShotBase
	{
	public:
		VORN_TYPE_ID(CastTo, Zelk2::Actors::TypeIds::SeekerShot, ShotBase)
	};

	class PowerUpWeaponMonitorTest : public ::testing::Test
	{
	protected:
		void start(bool reforged = true, std::vector<std::uint8_t> players = {1})
		{
			ASSERT_TRUE(extras.start(PlayerTesting::flatRows(), reforged, std::move(players)));
			ASSERT_TRUE(extras.settle());
		}

		PowerUpWeaponMonitor* monitor(std::uint8_t kind)
		{
			PowerUpWeaponMonitor* made = extras.spawn<PowerUpWeaponMonitor>(EventType::PowerUpWeaponMonitor, MonitorAt, {kind});
			EXPECT_NE(made, nullptr);
			return made;
		}

		ExtrasTesting::ExtrasRun extras;
	};

	TEST_F(PowerUpWeaponMonitorTest, APlayersShotChargeOrDamagingTouchBreaksItForTheSeekersAmmunitionAndPowerUp)
	{
		start();
		Player& player = extras.player();
		enum class Breaker
		{
			Shot,
			Charge,
			Touch,
		};
		for (const Breaker breaker : {Breaker::Shot, Breaker::Charge, Breaker::Touch}) {
			SCOPED_TRACE(int(breaker));
			player._inventory.weaponAmmo[std::size_t(WeaponType::Seeker)] = 0;
			player._inventory.weaponUpgrades[std::size_t(WeaponType::Seeker)] = 0;
			const std::size_t breaks = extras.run.level().countSounds("Break");
			const std::size_t debris = extras.run.level().debrisNotices.size();
			PowerUpWeaponMonitor* box = monitor(std::uint8_t(WeaponType::Seeker));
			EXPECT_TRUE(box->_isPushable);
			EXPECT_TRUE(box->GetState(ActorState::Freezable | ActorState::Solid));

			std::shared_ptr<Fixtures::WeaponShot> shot;
			std::shared_ptr<Zelk2::Actors::Weapons::TNT> charge;
			switch (breaker) {
				case Breaker::Shot:
					shot = extras.shot(extras.owner());
					EXPECT_TRUE(box->OnHandleCollision(shot.get()));
					EXPECT_TRUE(shot->GetState(ActorState::Destroyed)) << "the shot is used up";
					break;
				case Breaker::Charge:
					charge = extras.charge(extras.owner());
					EXPECT_TRUE(box->OnHandleCollision(charge.get()));
					break;
				case Breaker::Touch:
					player._currentSpecialMove = SpecialMoveType::Sidekick;
					ASSERT_TRUE(player.IsInDamagingState());
					EXPECT_TRUE(box->OnHandleCollision(&player));
					player._currentSpecialMove = SpecialMoveType::None;
					break;
			}
			EXPECT_EQ(player._inventory.weaponAmmo[std::size_t(WeaponType::Seeker)], 25 * 256) << "25 shots";
			EXPECT_EQ(player._inventory.weaponUpgrades[std::size_t(WeaponType::Seeker)], 1) << "and the power-up";
			EXPECT_TRUE(box->GetState(ActorState::Destroyed));
			EXPECT_EQ(extras.run.level().countSounds("Break"), breaks + 1);
			ASSERT_EQ(extras.run.level().debrisNotices.size(), debris + 1) << "it bursts into pieces";
			EXPECT_EQ(extras.run.level().debrisNotices.back().Speed, Vorn::Vector2f(0.0f, 0.0f));

			// Broken, it gives nothing more.
			auto again = extras.shot(extras.owner());
			EXPECT_FALSE(box->OnHandleCollision(again.get()));
			EXPECT_FALSE(again->GetState(ActorState::Destroyed));
			extras.run.step();
		}
	}

	TEST_F(PowerUpWeaponMonitorTest, AShotOfNoOneBreaksNothingAndAFreezerShotFreezesIt600Frames)
	{
		start();
		PowerUpWeaponMonitor* box = monitor(std::uint8_t(WeaponType::Bouncer));
		auto stray = extras.shot(nullptr);
		EXPECT_TRUE(box->OnHandleCollision(stray.get())) << "handled, but it breaks nothing";
		EXPECT_FALSE(stray->GetState(ActorState::Destroyed)) << "and flies on";
		auto strayCharge = extras.charge(nullptr);
		EXPECT_TRUE(box->OnHandleCollision(strayCharge.get()));
		EXPECT_FALSE(box->GetState(ActorState::Destroyed));
		Player& player = extras.player();
		EXPECT_FALSE(box->OnHandleCollision(&player)) << "a player not in a damaging state only stands by";

		// The Freezer's shot has no strength: it freezes the monitor, its owner's or not.
		for (std::shared_ptr<Zelk2::Actors::ActorBase> owner : {extras.owner(), std::shared_ptr<Zelk2::Actors::ActorBase>()}) {
			auto freezer = extras.shot<Fixtures::WeaponShot>(owner, 0);
			freezer->weapon = WeaponType::Freezer;
			box->_freezeFrames = 0.0f;
			EXPECT_TRUE(box->OnHandleCollision(freezer.get()));
			EXPECT_FLOAT_EQ(box->_freezeFrames, 600.0f);
			EXPECT_TRUE(freezer->GetState(ActorState::Destroyed));
			EXPECT_FALSE(box->GetState(ActorState::Destroyed));
		}
		extras.run.step();
		EXPECT_EQ(box->_renderer.GetRendererType(), RendererType::FrozenMask);
		EXPECT_FLOAT_EQ(box->_freezeFrames, 599.0f);
		EXPECT_EQ(player._inventory.weaponAmmo[std::size_t(WeaponType::Bouncer)], 0);
	}

	TEST_F(PowerUpWeaponMonitorTest, AKindThatIsNoWeaponGivesNoPowerUp)
	{
		start();
		// Event bytes 10 and above name no weapon: the upgrades would be written past the player's table.
		for (std::uint8_t kind : {std::uint8_t(10), std::uint8_t(200), std::uint8_t(WeaponType::TNT)}) {
			SCOPED_TRACE(int(kind));
			std::shared_ptr<ExtrasTesting::AskedPlayer> asked = ExtrasTesting::askedPlayer(extras.run);
			PowerUpWeaponMonitor* box = monitor(kind);
			EXPECT_EQ(Testing::str(box->_metadata->Path), "Object/PowerUp/Empty");
			auto shot = extras.shot(asked);
			EXPECT_TRUE(box->OnHandleCollision(shot.get()));
			ASSERT_EQ(asked->ammo.size(), 1u);
			EXPECT_EQ(asked->ammo[0].second, 25);
			if (kind < std::uint8_t(WeaponType::Count)) {
				ASSERT_EQ(asked->upgrades.size(), 1u);
				EXPECT_EQ(asked->_inventory.weaponUpgrades[kind], 1);
			} else {
				EXPECT_TRUE(asked->upgrades.empty());
				for (std::uint8_t upgrades : asked->_inventory.weaponUpgrades) {
					EXPECT_EQ(upgrades, 0);
				}
			}
			EXPECT_TRUE(box->GetState(ActorState::Destroyed));
		}
	}

	TEST_F(PowerUpWeaponMonitorTest, TheBlastersMonitorShowsTheFirstPlayersOwnBlasterAndItsBoxIsNarrowed)
	{
		struct Case
		{
			std::uint8_t playerType;
			std::uint8_t kind;
			std::uint32_t shown;
		};
		for (const Case& c : {Case{1, 0, 1}, Case{2, 0, 2}, Case{3, 0, 3}, Case{2, 1, 0}, Case{2, 7, 0}}) {
			SCOPED_TRACE(std::to_string(c.playerType) + " " + std::to_string(c.kind));
			ExtrasTesting::ExtrasRun local;
			ASSERT_TRUE(local.start(PlayerTesting::flatRows(), true, {c.playerType}));
			PowerUpWeaponMonitor* box = local.spawn<PowerUpWeaponMonitor>(EventType::PowerUpWeaponMonitor, MonitorAt, {c.kind});
			ASSERT_NE(box, nullptr);
			EXPECT_EQ(box->_animation->State, c.shown);
			// The frame is 32 × 32 without a bounding box: 30 × 28 from the actor base, 2 pixels in on each side.
			EXPECT_FLOAT_EQ(box->_hitbox.R - box->_hitbox.L, 26.0f);
			EXPECT_FLOAT_EQ(box->_hitbox.B - box->_hitbox.T, 28.0f);
			local.run.step(3);
			EXPECT_FLOAT_EQ(box->_hitbox.R - box->_hitbox.L, 26.0f) << "narrowed once, not every frame";
		}
	}

	TEST_F(PowerUpWeaponMonitorTest, HomingShotsAimAtMonitorsAndCagesInReforgedGameplayOnlyAndChargesInBoth)
	{
		for (const bool reforged : {true, false}) {
			SCOPED_TRACE(reforged);
			ExtrasTesting::ExtrasRun local;
			ASSERT_TRUE(local.start(PlayerTesting::flatRows(), reforged));
			auto seeker = local.run.create<SeekerStandIn>({0.0f, 0.0f});
			auto charge = local.charge(nullptr);
			std::vector<Zelk2::Actors::ActorBase*> targets = {
				local.spawn<PowerUpWeaponMonitor>(EventType::PowerUpWeaponMonitor, MonitorAt, {1}),
				local.spawn<Zelk2::Actors::Solid::PowerUpShieldMonitor>(EventType::PowerUpShieldMonitor, MonitorAt, {1}),
				local.spawn<Zelk2::Actors::Solid::PowerUpMorphMonitor>(EventType::PowerUpMorphMonitor, MonitorAt, {0}),
				local.spawn<Zelk2::Actors::Solid::BirdCage>(EventType::BirdCage, MonitorAt, {0}),
			};
			for (Zelk2::Actors::ActorBase* target : targets) {
				ASSERT_NE(target, nullptr);
				EXPECT_EQ(target->IsWeaponTarget(seeker.get()), reforged);
				EXPECT_TRUE(target->IsWeaponTarget(charge.get()));
			}
		}
	}
}
