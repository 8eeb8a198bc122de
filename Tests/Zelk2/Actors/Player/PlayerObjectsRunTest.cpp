// Two scripted players among the level's objects and the tiles that act on them, through the real
// level loop, headless, both rule sets: a push box, a crate, a barrel, springs (one placed frozen), a
// falling pole, hooks, the poles of event tiles, a tube, a warp and the boss area with its boss. The
// first player runs right: a spring throws it, the poles take and throw it, the tube and the warp
// carry it and its step onto the boss area starts the fight; the second turns and fires at the pole
// and the containers behind it. Checked at its key frames; its digest with every actor's own record is
// the same twice and in a fresh process. Then the level is left by the real level change and the
// next level receives what the players carried.

#include "PlayerTestSupport.h"
#include "../ObjectTestSupport.h"

#include <Support/FreshProcessDigest.h>
#include <Support/TestSupport.h>
#include <Zelk2/Actors/Bosses/BossBase.h>
#include <Zelk2/Actors/Environment/Pole.h>
#include <Zelk2/Actors/Environment/Spring.h>
#include <Zelk2/Actors/Solid/SolidObjectBase.h>
#include <Zelk2/Events/EventSpawner.h>

#include <gtest/gtest.h>

using ActorTesting::ActorRun;
using ActorTesting::LevelSpec;
using Zelk2::EventType;
using Zelk2::ExitType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Player;
using Zelk2::Actors::WeaponType;
using namespace Zelk2::Actors;

namespace
{
	constexpr std::int32_t Frames = 900;

	/** The boss at the end of the level: its fight is counted. */
	class RunBoss : public Bosses::BossBase
	{
	public:
		static void Preload(const ActorActivationDetails&) {}
		bool OnActivated(const ActorActivationDetails&) override
		{
			SetState(ActorState::Gravity, false);
			return true;
		}
		bool OnActivatedBoss() override
		{
			activations++;
			SetHealthByDifficulty(80);
			return true;
		}
		std::int32_t activations = 0;
	};

	LevelSpec objectsLevel(bool reforged)
	{
		LevelSpec spec;
		spec.rows = {
			"#..................................................................#",
			"#..................................................................#",
			"#..................................................................#",
			"#..................................................................#",
			"#..................................................................#",
			"#............hhhh..................................................#",
			"#..................................................................#",
			"#..................................................................#",
			"#..................................................................#",
			"#.f.D.P.C.S...Z...V.....H.....T.....w.......t..A.....B...b.........#",
			"####################################################################",
		};
		spec.symbols['h'] = LevelTesting::event(EventType::Vine);
		spec.symbols['h'].Tile = LevelTesting::Tiles::LowerHalf;
		spec.symbols['Z'] = LevelTesting::event(EventType::Spring, {1, 0, 0});
		spec.symbols['f'] = LevelTesting::event(EventType::Spring, {0, 0, 0x02});
		spec.symbols['P'] = LevelTesting::event(EventType::Pole, {0, 0, 0, 15, 0});
		spec.symbols['C'] = LevelTesting::event(EventType::CrateContainer, {std::uint8_t(EventType::GemCollectible), 0, 3});
		spec.symbols['D'] = LevelTesting::event(EventType::BarrelContainer, {std::uint8_t(EventType::GemCollectible), 0, 2});
		spec.symbols['B'] = LevelTesting::event(EventType::PushBox, {0});
		spec.symbols['V'] = LevelTesting::event(EventType::PoleVertical);
		spec.symbols['H'] = LevelTesting::event(EventType::PoleHorizontal);
		spec.symbols['T'] = LevelTesting::event(EventType::Tube, {4, 0, 0, 0, 0, 0});
		spec.symbols['w'] = LevelTesting::event(EventType::WarpOrigin, {3, 1});
		spec.symbols['t'] = LevelTesting::event(EventType::WarpTarget, {3});
		spec.symbols['A'] = LevelTesting::event(EventType::ActivateBoss);
		spec.symbols['b'] = LevelTesting::event(EventType::Tharn);
		spec.reforged = reforged;
		spec.players = {1, 2};
		return spec;
	}

	/** What the run saw at its key frames. */
	struct Seen
	{
		bool springThrew = false;
		bool onPole = false;
		bool inTube = false;
		bool hung = false;
		bool fightStarted = false;
		std::int32_t containersBefore = 0;
		std::int32_t containersAfter = 0;
	};

	/** The crates and barrels still standing. */
	std::int32_t containers(ActorRun& run)
	{
		std::int32_t count = 0;
		for (Solid::SolidObjectBase* solid : run.actorsOf<Solid::SolidObjectBase>()) {
			count += (solid->CastTo(TypeIds::CrateContainer) != nullptr || solid->CastTo(TypeIds::BarrelContainer) != nullptr ? 1 : 0);
		}
		return count;
	}

	class ObjectsRun
	{
	public:
		explicit ObjectsRun(bool reforged)
		{
			ObjectTesting::writeObjectContent(players.run);
			PlayerTesting::writeAllWeaponContent(players.run);
			ActorRun::reseed();
			started = players.run.start(objectsLevel(reforged));
			players.run.level().GetEventSpawner()->RegisterSpawnable(EventType::Tharn, &Zelk2::Events::EventSpawner::Create<RunBoss>, &RunBoss::Preload);
			players.run.script({
				{40, PlayerTesting::Keys::Right, true},
				{Frames - 100, PlayerTesting::Keys::Right, false},
				{12, Vorn::KeySym::A, true},
				{30, Vorn::KeySym::A, false},
				{32, Vorn::KeySym::R, true},
				{300, Vorn::KeySym::R, false},
			});
		}

		/** The first level, by frames; what was seen, and the digest at its end. */
		std::uint64_t play(Seen& seen)
		{
			ActorRun& run = players.run;
			for (std::int32_t frame = 0; frame < Frames; frame++) {
				run.step();
				Player& first = players.player(0);
				seen.springThrew = seen.springThrew || first._isSpringJump;
				seen.onPole = seen.onPole || first._isOnPole;
				seen.inTube = seen.inTube || first._noControlFlightTime > 0.0f;
				seen.hung = seen.hung || first._suspendType != Player::SuspendType::None;
				std::int32_t health = 0, maxHealth = 0;
				seen.fightStarted = seen.fightStarted || run.level().GetBossHealth(health, maxHealth);
				if (frame == 5) {
					seen.containersBefore = containers(run);
				}
			}
			seen.containersAfter = containers(run);
			return PlayerTesting::stateDigest(run);
		}

		PlayerTesting::PlayerRun players;
		bool started = false;
	};

	std::uint64_t runLevel(bool reforged)
	{
		ObjectsRun objects(reforged);
		EXPECT_TRUE(objects.started);
		Seen seen;
		const std::uint64_t digest = objects.play(seen);
		ActorRun& run = objects.players.run;
		const char* rules = (reforged ? "Reforged" : "Legacy");
		EXPECT_TRUE(seen.springThrew) << rules;
		EXPECT_TRUE(seen.onPole) << rules;
		EXPECT_TRUE(seen.inTube) << rules;
		EXPECT_TRUE(seen.hung) << rules << ": thrown up to the hooks";
		EXPECT_FALSE(run.level().warps.empty()) << rules;
		EXPECT_TRUE(seen.fightStarted) << rules;
		EXPECT_EQ(run.actorsOf<RunBoss>().size(), 1u) << rules;
		for (RunBoss* boss : run.actorsOf<RunBoss>()) {
			EXPECT_EQ(boss->activations, 1) << rules;
		}
		for (Environment::Pole* pole : run.actorsOf<Environment::Pole>()) {
			EXPECT_EQ(pole->_fallState, std::int32_t(Environment::Pole::FallState::Fallen)) << rules;
		}
		EXPECT_LT(seen.containersAfter, seen.containersBefore) << rules << ": the crate broke";
		EXPECT_GT(objects.players.player(0)._position.X, 50 * 32.0f) << rules;
		return digest;
	}

	class PlayerObjectsRunTest : public ::testing::TestWithParam<bool>
	{
	};

	TEST_P(PlayerObjectsRunTest, DigestOfTheRun)
	{
		Testing::PrintDigest(runLevel(GetParam()));
	}

	TEST_P(PlayerObjectsRunTest, TheRunIsTheSameEveryTimeAndInAFreshProcess)
	{
		const std::uint64_t first = runLevel(GetParam());
		EXPECT_EQ(runLevel(GetParam()), first);

		EXPECT_TRUE(Testing::SameDigestsInFreshProcess("DigestOfTheRun", {first}));
	}

	TEST_P(PlayerObjectsRunTest, TheNextLevelReceivesWhatThePlayersCarriedByTheRealLevelChange)
	{
		ObjectsRun objects(GetParam());
		ASSERT_TRUE(objects.started);
		Seen seen;
		objects.play(seen);
		ActorRun& run = objects.players.run;
		LevelSpec second;
		second.rows = {"..........", "..........", "...S......", "##########"};
		run.writeLevel("actors/second", second);

		struct Carried
		{
			std::int32_t score, lives, gems;
			std::uint16_t ammo;
		};
		std::vector<Carried> carried;
		for (std::size_t i = 0; i < 2; i++) {
			Player& player = objects.players.player(i);
			player._score = 1000 * std::int32_t(i + 1);
			player._lives = 300;
			player._inventory.gems[0] = 4;
			player._levelStartGems[0] = 10;
			player._inventory.weaponAmmo[std::size_t(WeaponType::RF)] = std::uint16_t(0x0300 + i);
			carried.push_back({player._score, 255, 14, player._inventory.weaponAmmo[std::size_t(WeaponType::RF)]});
		}
		run.level().BeginLevelChange(nullptr, ExitType::Warp | ExitType::FastTransition, "actors/second");
		for (std::int32_t frame = 0; frame < 600 && run.root().changedLevels.empty(); frame++) {
			run.step();
		}
		ASSERT_EQ(run.root().changedLevels, std::vector<std::string>({"actors/second"}));
		Zelk2::LevelInitialization record = std::move(run.root().lastLevelInit);
		EXPECT_EQ(record.LastExitType, std::uint8_t(ExitType::Warp | ExitType::FastTransition));
		ASSERT_TRUE(run.startFrom(std::move(record)));

		ASSERT_EQ(run.level().GetPlayers().size(), 2u);
		for (std::size_t i = 0; i < 2; i++) {
			SCOPED_TRACE(i);
			Player& player = objects.players.player(i);
			EXPECT_EQ(player._playerType, i == 0 ? PlayerType::Zelk : PlayerType::Brix);
			EXPECT_EQ(player._score, carried[i].score);
			EXPECT_EQ(player._lives, carried[i].lives);
			EXPECT_EQ(player._levelStartGems[0], carried[i].gems);
			EXPECT_EQ(player._inventory.gems[0], 0) << "gems of this level start at none";
			EXPECT_EQ(player._inventory.weaponAmmo[std::size_t(WeaponType::RF)], carried[i].ammo);
			EXPECT_EQ(player._checkpointInventory.weaponAmmo[std::size_t(WeaponType::RF)], carried[i].ammo);
			EXPECT_FALSE(player._renderer.IsVisitEnabled()) << "arriving through a warp";
		}
		run.step(8);
		for (std::size_t i = 0; i < 2; i++) {
			EXPECT_TRUE(objects.players.player(i)._renderer.IsVisitEnabled()) << "the fast warp's five frames are over";
		}
	}

	INSTANTIATE_TEST_SUITE_P(RuleSets, PlayerObjectsRunTest, ::testing::Values(true, false),
		[](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Reforged" : "Legacy"); });
}
