// A player's missiles, Electro shot, shield shots and Thunderbolt beams through the real level loop,
// fired as the player's fire functions fire them (aimed from the player's gun spot, created with the
// weapon's upgrade byte, given owner, facing, speed and aim, and added to the level) at enemies that
// stand in for the enemy base's, in both rule sets. Checked at its key frames; its frame digest is
// the same twice and in a fresh process.

#include "WeaponTestSupport.h"
#include "../Player/Fixtures/PlayerContent.h"

#include <Support/FreshProcessDigest.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>

using ActorTesting::ActorRun;
using WeaponTesting::EnemyWithRules;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Player;
using namespace Zelk2::Actors::Weapons;

namespace
{
	/** Where and how a shot leaves the player's gun. */
	struct Aim
	{
		Vorn::Vector3i initial;
		Vorn::Vector2f gun;
		float angle = 0.0f;
	};

	Aim aimOf(Player& player)
	{
		Aim aim;
		player.GetAimedWeaponSpot(aim.initial, aim.gun, aim.angle);
		return aim;
	}

	/** A shot of `T` at the aim's start with the upgrade byte, not yet added. */
	template<class T>
	std::shared_ptr<T> make(ActorRun& run, const Aim& aim, std::uint8_t upgrades)
	{
		return run.create<T>(Vorn::Vector2f(float(aim.initial.X), float(aim.initial.Y)), {}, Zelk2::EventType::Empty, {upgrades}, aim.initial.Z);
	}

	/** A projectile of `T` at `speed` along `angle`, the shooter's own speed added when it runs the way it fires; hidden, then added. */
	template<class T>
	std::shared_ptr<T> fire(ActorRun& run, Player& player, std::uint8_t upgrades, float speed, float angle, float shooterSpeedShare = 1.0f)
	{
		const Aim aim = aimOf(player);
		std::shared_ptr<T> shot = make<T>(run, aim, upgrades);
		const bool left = player.IsFacingLeft();
		const float p = player._velocity.X * shooterSpeedShare;
		shot->_owner = player.shared_from_this();
		shot->SetFacingLeft(left);
		shot->_gunspotPos = aim.gun;
		shot->_velocity = (left ? Vorn::Vector2f(std::min(p, 0.0f) - std::cos(angle) * speed, std::sin(-angle) * speed)
								: Vorn::Vector2f(std::max(p, 0.0f) + std::cos(angle) * speed, std::sin(angle) * speed));
		shot->_renderer.SetRotation(angle);
		shot->_renderer.SetVisitEnabled(false);
		run.level().AddActor(shot);
		return shot;
	}

	/** The RF's fan of two, the Legacy missiles starting half the player's box ahead. */
	void fireRF(ActorRun& run, Player& player)
	{
		Aim aim = aimOf(player);
		if (!run.level().IsReforged()) {
			const float half = (player._hitbox.R - player._hitbox.L) * 0.5f;
			aim.initial.X += std::int32_t(player.IsFacingLeft() ? -half : half);
		}
		for (const float spread : {-0.26f, 0.26f}) {
			auto missile = make<RFShot>(run, aim, 0);
			missile->OnFire(player.shared_from_this(), aim.gun, player._velocity, player.IsFacingLeft(), aim.angle + spread);
			run.level().AddActor(missile);
		}
	}

	/** A Thunderbolt beam along the aim spread by a random fraction of 0.16 radians. */
	std::shared_ptr<ThunderboltShot> fireBeam(ActorRun& run, Player& player, bool first)
	{
		const Aim aim = aimOf(player);
		WeaponTesting::BeamFiring firing;
		firing.owner = player.shared_from_this();
		firing.position = Vorn::Vector2f(float(aim.initial.X), float(aim.initial.Y));
		firing.gunspot = aim.gun;
		firing.angle = aim.angle + Vorn::Random().FastFloatRange(-0.16f, 0.16f);
		firing.facingLeft = player.IsFacingLeft();
		firing.lookingUp = player._isLookingUp;
		firing.firstBeam = first;
		return WeaponTesting::fireBeam(run, firing);
	}

	constexpr std::int32_t Frames = 150;

	std::uint64_t runShots(bool reforged)
	{
		ActorRun run;
		WeaponTesting::writeWeaponContent(run);
		PlayerContent::Write([&](const std::string& path, const std::string& bytes) { run.content().folder().Write(path, bytes); });
		ActorTesting::LevelSpec spec = WeaponTesting::weaponLevel({
			"################################",
			"#..............................#",
			"#..............................#",
			"#..............................#",
			"#..............................#",
			"#..............x.......#.......#",
			"#..1...........x.......#.......#",
			"################################",
		});
		spec.players = {1};
		spec.reforged = reforged;
		ActorRun::reseed();
		EXPECT_TRUE(run.start(spec));
		run.step(30);
		Player& player = *run.level().GetPlayers()[0];
		EXPECT_TRUE(player.GetState(ActorState::Grounded));
		const float y = player._position.Y;
		std::vector<std::shared_ptr<EnemyWithRules>> enemies;
		for (const float dx : {90.0f, 130.0f}) {
			enemies.push_back(run.spawn<EnemyWithRules>({player._position.X + dx, y - 6.0f}));
		}
		// The nearest is frozen, for the fire shield's shot to thaw: the fastest, it gets there first.
		enemies.front()->_freezeFrames = 400.0f;
		enemies.front()->_renderer._paused = true;

		std::size_t fired = 0;
		for (std::int32_t frame = 0; frame < Frames; frame++) {
			if (frame == 0) {
				fire<ShieldFireShot>(run, player, 0, 8.0f, 0.0f);
				fire<SeekerShot>(run, player, 1, 1.7f, 0.0f, 0.06f);
				fireRF(run, player);
				fire<ElectroShot>(run, player, 0, 4.0f, 0.0f);
				fired += 5;
			} else if (frame == 20) {
				auto water = fire<ShieldWaterShot>(run, player, 0, 7.0f, Vorn::Random().FastFloatRange(-0.2f, 0.2f));
				water->_renderer.SetAlpha(0.7f);
				fire<ShieldLightningShot>(run, player, 0, 7.0f, 0.0f);
				fired += 2;
			} else if (frame == 60 || frame == 72) {
				fireBeam(run, player, frame == 60);
				fired++;
			}
			run.step();
			if (frame == 0) {
				// Every shot is still at the player, none shown yet.
				for (ShotBase* shot : run.actorsOf<ShotBase>()) {
					EXPECT_FALSE(shot->_renderer.IsVisitEnabled());
				}
			}
			if (frame == 61) {
				EXPECT_EQ(run.actorsOf<ThunderboltShot>().size(), 1u);
			}
		}
		EXPECT_EQ(fired, 9u);
		// Everything fired has ended; the nearer enemy, thawed at once, took the shots and fell: every
		// shot ends on an enemy that can hurt players, so none reached the one behind it.
		EXPECT_TRUE(run.actorsOf<ShotBase>().empty());
		EXPECT_EQ(enemies[0]->_hitPoints, 0);
		EXPECT_EQ(enemies[1]->_hitPoints, 10);
		EXPECT_LE(enemies.front()->_freezeFrames, 0.0f);
		EXPECT_EQ(run.level().countCommonSounds("IceBreak"), 1u);
		return run.digest();
	}

	TEST(ShotsRunTest, DigestOfTheRun)
	{
		for (const bool reforged : {true, false}) {
			Testing::PrintDigest(runShots(reforged));
		}
	}

	TEST(ShotsRunTest, TheRunIsTheSameEveryTimeAndInAFreshProcess)
	{
		const std::uint64_t reforged = runShots(true);
		const std::uint64_t legacy = runShots(false);
		EXPECT_NE(reforged, legacy);
		EXPECT_EQ(runShots(true), reforged);
		EXPECT_EQ(runShots(false), legacy);

		EXPECT_TRUE(Testing::SameDigestsInFreshProcess("DigestOfTheRun", {reforged, legacy}));
	}
}
