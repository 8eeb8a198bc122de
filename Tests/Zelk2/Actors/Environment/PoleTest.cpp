// The falling pole: what topples it and which way, what it does to the shot, a second hit, a Freezer
// shot, the weapon-target answer by rule set, the fall with its bounces in the open and against a
// wall, the fall start passed between peers once each, a peer's call with a bad direction, its state
// record, and (Reforged only) a falling pole hurting an enemy on its falling side, met through the
// collision pass by a stand-in enemy that applies the enemy side's rule.

#include "../Fixtures/ActorRpcSeeds.h"
#include "../ObjectTestSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Actors/Enemies/EnemyBase.h>
#include <Zelk2/Actors/Environment/Pole.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

using ActorTesting::ActorRun;
using ActorTesting::LevelSpec;
using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::WeaponType;
using Zelk2::Actors::Environment::Pole;
using FallState = Zelk2::Actors::Environment::Pole::FallState;

namespace
{
	/** An enemy of 10 health points that takes 10 from a pole falling towards it in Reforged gameplay, as the enemy base does. */
	class StandInEnemy : public Zelk2::Actors::Enemies::EnemyBase
	{
	public:
		bool OnActivated(const Zelk2::Actors::ActorActivationDetails&) override
		{
			SetState(ActorState::BoxOnlyCollisions, true);
			SetState(ActorState::Gravity, false);
			_hitPoints = _maxHitPoints = 10;
			return true;
		}
		bool OnHandleCollision(ActorBase* other) override
		{
			Pole* pole = other->As<Pole>();
			if (pole == nullptr || !_level->IsReforged()) {
				return false;
			}
			const bool towards = (pole->_fallState == std::int32_t(FallState::FallingRight) && _position.X > pole->_position.X) ||
								 (pole->_fallState == std::int32_t(FallState::FallingLeft) && _position.X < pole->_position.X);
			if (towards) {
				DecreaseHealth(10, pole);
				return true;
			}
			return false;
		}
	};

	/** A floor (top at y 160) with a wall of tile column 4 over it. */
	std::vector<std::string> rows()
	{
		return {
			"....#...............",
			"....#...............",
			"....#...............",
			"....#...............",
			"....#...............",
			"####################",
		};
	}

	class PoleTest : public ::testing::Test
	{
	protected:
		void start(bool reforged = true)
		{
			ObjectTesting::writeObjectContent(run);
			LevelSpec spec;
			spec.rows = rows();
			spec.reforged = reforged;
			ASSERT_TRUE(run.start(spec));
		}

		/** A pole whose foot stands on the floor at tile column `column`, moved `dx` pixels sideways. */
		Pole* place(std::int32_t column, std::int16_t dx = 0, std::uint8_t kind = 0)
		{
			const std::int16_t dy = 15;
			Pole* pole = ObjectTesting::spawnEvent<Pole>(run, EventType::Pole, {float(column * 32 + 16), 4 * 32 + 16.0f},
				{kind, std::uint8_t(dx & 0xFF), std::uint8_t((dx >> 8) & 0xFF), std::uint8_t(dy), 0});
			EXPECT_NE(pole, nullptr);
			return pole;
		}

		std::size_t packetsOf(const Pole* pole)
		{
			std::size_t count = 0;
			for (const auto& [sender, bytes] : run.level().packets) {
				count += (sender == pole ? 1 : 0);
			}
			return count;
		}

		ActorRun run;
	};

	TEST_F(PoleTest, AShotTopplesThePoleTheWayItFliesAndLosesOneHealthPoint)
	{
		start();
		const struct
		{
			float speedX;
			FallState expected;
		} cases[] = {{-8.0f, FallState::FallingLeft}, {8.0f, FallState::FallingRight}, {0.0f, FallState::FallingRight}};
		std::int32_t column = 8;
		for (const auto& c : cases) {
			Pole* pole = place(column++);
			std::shared_ptr<ObjectTesting::WeaponShot> shot = ObjectTesting::shotOf(run, WeaponType::Blaster);
			shot->_velocity.X = c.speedX;
			shot->_hitPoints = 3;
			EXPECT_TRUE(pole->OnHandleCollision(shot.get()));
			EXPECT_EQ(pole->_fallState, std::int32_t(c.expected)) << c.speedX;
			EXPECT_EQ(shot->_hitPoints, 2);
			EXPECT_TRUE(pole->GetState(ActorState::Solid | ActorState::Invulnerable));
			ASSERT_EQ(packetsOf(pole), 1u);
			EXPECT_EQ(run.level().packets.back().second, std::vector<std::uint8_t>{std::uint8_t(c.expected)});

			// A second hit while it falls changes nothing and sends nothing; the shot still pays.
			std::shared_ptr<ObjectTesting::WeaponShot> second = ObjectTesting::shotOf(run, WeaponType::Blaster);
			second->_velocity.X = -c.speedX;
			second->_hitPoints = 3;
			EXPECT_TRUE(pole->OnHandleCollision(second.get()));
			EXPECT_EQ(pole->_fallState, std::int32_t(c.expected));
			EXPECT_EQ(second->_hitPoints, 2);
			EXPECT_EQ(packetsOf(pole), 1u);
		}
		EXPECT_EQ(run.level().countSounds("FallStart"), 3u);
	}

	TEST_F(PoleTest, TheBeamAndTntToppleItAwayFromThemselves)
	{
		start();
		Pole* beamed = place(8);
		auto beam = run.create<Fixtures::ThunderboltShot>({beamed->_position.X + 50.0f, 100.0f});
		beam->_strength = 1;
		EXPECT_TRUE(beamed->OnHandleCollision(beam.get()));
		EXPECT_EQ(beamed->_fallState, std::int32_t(FallState::FallingLeft));

		Pole* blasted = place(10);
		auto tnt = run.create<ObjectTesting::TntCharge>({blasted->_position.X - 20.0f, 150.0f});
		EXPECT_TRUE(blasted->OnHandleCollision(tnt.get()));
		EXPECT_EQ(blasted->_fallState, std::int32_t(FallState::FallingRight));

		// Anything else is left to its own handler.
		auto probe = run.create<ActorTesting::ProbeActor>({0.0f, 0.0f});
		EXPECT_FALSE(place(12)->OnHandleCollision(probe.get()));
	}

	TEST_F(PoleTest, AFreezerShotVanishesAndThePoleNeitherFreezesNorFalls)
	{
		start();
		Pole* pole = place(8);
		EXPECT_FALSE(pole->GetState(ActorState::Freezable | ActorState::Gravity));
		auto freezer = run.create<Fixtures::FreezerShot>({0.0f, 0.0f});
		freezer->_strength = 0;
		EXPECT_TRUE(pole->OnHandleCollision(freezer.get()));
		EXPECT_TRUE(freezer->GetState(ActorState::Destroyed));
		EXPECT_EQ(pole->_fallState, std::int32_t(FallState::Standing));
		EXPECT_EQ(pole->_freezeFrames, 0.0f);
		// Another shot without strength is not handled.
		EXPECT_FALSE(pole->OnHandleCollision(ObjectTesting::shotOf(run, WeaponType::Blaster, 0).get()));
	}

	TEST_F(PoleTest, HomingShotsIgnoreAPoleInLegacyGameplayButTntCountsIt)
	{
		for (bool reforged : {true, false}) {
			ActorRun local;
			ObjectTesting::writeObjectContent(local);
			LevelSpec spec;
			spec.rows = rows();
			spec.reforged = reforged;
			ASSERT_TRUE(local.start(spec));
			Pole* pole = ObjectTesting::spawnEvent<Pole>(local, EventType::Pole, {272.0f, 144.0f});
			ASSERT_NE(pole, nullptr);
			EXPECT_EQ(pole->IsWeaponTarget(ObjectTesting::shotOf(local, WeaponType::Seeker).get()), reforged);
			EXPECT_TRUE(pole->IsWeaponTarget(local.create<ObjectTesting::TntCharge>({0.0f, 0.0f}).get()));
		}
	}

	TEST_F(PoleTest, AFallingPoleBouncesTwiceAndLiesStillAsASolidBridge)
	{
		start();
		Pole* pole = place(12);
		EXPECT_TRUE(pole->GetState(ActorState::Solid));
		auto shot = ObjectTesting::shotOf(run, WeaponType::Blaster);
		shot->_velocity.X = 4.0f;
		pole->OnHandleCollision(shot.get());
		for (std::int32_t i = 0; i < 300 && pole->_fallState != std::int32_t(FallState::Fallen); i++) {
			run.step();
		}
		ASSERT_EQ(pole->_fallState, std::int32_t(FallState::Fallen));
		EXPECT_EQ(pole->_bouncesLeft, 0);
		EXPECT_EQ(run.level().countSounds("FallEnd"), 1u);
		EXPECT_TRUE(pole->GetState(ActorState::Solid));
		// It lies nearly flat, its tip resting on the floor.
		EXPECT_GT(pole->GetAngle(), 1.2f);
		EXPECT_LT(pole->GetAngle(), 0.5f * std::numbers::pi_v<float> + 0.05f);
		// Lying still, it turns no further.
		const float angle = pole->GetAngle();
		run.step(30);
		EXPECT_EQ(pole->GetAngle(), angle);
	}

	TEST_F(PoleTest, APoleAgainstAWallWithinTenFramesEndsFallenButNotSolid)
	{
		start();
		// Tile column 3's pole moved 12 pixels right stands beside the wall of column 4.
		Pole* pole = place(3, 12);
		auto shot = ObjectTesting::shotOf(run, WeaponType::Blaster);
		shot->_velocity.X = 4.0f;
		pole->OnHandleCollision(shot.get());
		run.step(10);
		EXPECT_EQ(pole->_fallState, std::int32_t(FallState::Fallen));
		EXPECT_LT(pole->_fallTime, 10.0f);
		EXPECT_FALSE(pole->GetState(ActorState::Solid));
	}

	TEST_F(PoleTest, TheTreeIsNotSolidWhileItStands)
	{
		start();
		EXPECT_FALSE(place(8, 0, 2)->GetState(ActorState::Solid));
		EXPECT_EQ(Testing::str(place(9, 0, 2)->_metadata->Path), "Pole/DiamondusTree");
		EXPECT_EQ(Testing::str(place(10, 0, 9)->_metadata->Path), "Pole/Carrotus");
	}

	TEST_F(PoleTest, TwoPeersFallTheSameWayWithOneFallStartEach)
	{
		start();
		// The same pole on two peers: each one's calls are handed to the other, as the transport does.
		Pole* here = place(8);
		Pole* there = place(12);
		auto shot = ObjectTesting::shotOf(run, WeaponType::Blaster);
		shot->_velocity.X = -4.0f;
		here->OnHandleCollision(shot.get());
		std::size_t delivered = 0;
		for (std::int32_t round = 0; round < 10 && delivered < run.level().packets.size(); round++) {
			const auto [sender, bytes] = run.level().packets[delivered++];
			Pole* receiver = (sender == here ? there : here);
			Haxel::IO::MemoryStream call(bytes.data(), std::int64_t(bytes.size()));
			receiver->OnRpcReceived(call);
		}
		EXPECT_EQ(there->_fallState, std::int32_t(FallState::FallingLeft));
		EXPECT_EQ(run.level().countSounds("FallStart"), 2u);
		// Each peer sent once: the pole that fell first ignored the call passed back to it.
		EXPECT_EQ(packetsOf(here), 1u);
		EXPECT_EQ(packetsOf(there), 1u);
		EXPECT_EQ(delivered, 2u);
	}

	TEST_F(PoleTest, APeersCallWithoutASideIsRefused)
	{
		start();
		for (const std::vector<std::uint8_t>& call : std::vector<std::vector<std::uint8_t>>{{0}, {3}, {200}, {}}) {
			Pole* pole = place(8);
			Testing::LogCapture log;
			Haxel::IO::MemoryStream in(call.data(), std::int64_t(call.size()));
			pole->OnRpcReceived(in);
			// Any peer may start a pole's fall: the server's level and a client's both read the call.
			for (Fixtures::RpcReceiver receiver : {Fixtures::RpcReceiver::Server, Fixtures::RpcReceiver::Client}) {
				Fixtures::KeepActorRpcSeed<Pole>(receiver, call);
			}
			EXPECT_EQ(pole->_fallState, std::int32_t(FallState::Standing)) << (call.empty() ? -1 : call[0]);
			EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "which is neither 1 nor 2; it is ignored"));
			run.step(5);
			EXPECT_EQ(pole->_fallState, std::int32_t(FallState::Standing));
			pole->Perish();
		}
		EXPECT_TRUE(run.level().packets.empty());
		EXPECT_EQ(run.level().countSounds("FallStart"), 0u);
		for (std::uint8_t side : {1, 2}) {
			for (Fixtures::RpcReceiver receiver : {Fixtures::RpcReceiver::Server, Fixtures::RpcReceiver::Client}) {
				Fixtures::KeepActorRpcSeed<Pole>(receiver, {side});
			}
		}
	}

	TEST_F(PoleTest, TheStateRecordCarriesTheFallAndIsReadSafely)
	{
		start();
		Pole* pole = place(8);
		auto shot = ObjectTesting::shotOf(run, WeaponType::Blaster);
		pole->OnHandleCollision(shot.get());
		run.step(12);
		Haxel::IO::MemoryStream record(128);
		pole->OnSerialize(record);
		const std::string bytes(reinterpret_cast<const char*>(record.GetBuffer()), std::size_t(record.GetSize()));
		Testing::KeepFuzzSeed("ActorStateFuzzer", std::string(1, char(ObjectTesting::classIndex(EventType::Pole))) + bytes);

		Pole* copy = place(12);
		Haxel::IO::MemoryStream in(bytes.data(), std::int64_t(bytes.size()));
		copy->OnDeserialize(in);
		EXPECT_EQ(copy->_fallState, pole->_fallState);
		EXPECT_EQ(copy->_angularSpeed, pole->_angularSpeed);
		EXPECT_EQ(copy->_fallTime, pole->_fallTime);
		EXPECT_EQ(copy->_bouncesLeft, pole->_bouncesLeft);

		// The pole's own fields: state byte, three floats, the bounces. Hostile values are brought back in range.
		std::string hostile = bytes.substr(0, bytes.size() - 14);
		const float nan = std::nanf("");
		hostile += char(9);
		for (int i = 0; i < 3; i++) {
			hostile.append(reinterpret_cast<const char*>(&nan), sizeof(float));
		}
		hostile += char(0x7E);
		Haxel::IO::MemoryStream bad(hostile.data(), std::int64_t(hostile.size()));
		copy->OnDeserialize(bad);
		EXPECT_EQ(copy->_fallState, std::int32_t(FallState::Fallen));
		EXPECT_EQ(copy->_angularSpeed, 0.0f);
		EXPECT_EQ(copy->_fallTime, 0.0f);
		EXPECT_EQ(copy->_bouncesLeft, 3);
	}

	TEST_F(PoleTest, AFallingPoleHurtsAnEnemyOnItsFallingSideInReforgedGameplayOnly)
	{
		for (bool reforged : {true, false}) {
			ActorRun local;
			ObjectTesting::writeObjectContent(local);
			LevelSpec spec;
			spec.rows = rows();
			spec.reforged = reforged;
			ASSERT_TRUE(local.start(spec));
			Pole* pole = ObjectTesting::spawnEvent<Pole>(local, EventType::Pole, {400.0f, 144.0f}, {0, 0, 0, 15, 0});
			ASSERT_NE(pole, nullptr);
			std::shared_ptr<StandInEnemy> enemies[2];
			for (int side = 0; side < 2; side++) {
				enemies[side] = local.create<StandInEnemy>({400.0f + (side == 0 ? -60.0f : 60.0f), 150.0f});
				enemies[side]->_hitbox = Vorn::AABBf(enemies[side]->_position.X - 10.0f, 140.0f, enemies[side]->_position.X + 10.0f, 158.0f);
				enemies[side]->_frameBounds = enemies[side]->_hitbox;
				local.level().AddActor(enemies[side]);
			}
			auto shot = ObjectTesting::shotOf(local, WeaponType::Blaster);
			shot->_velocity.X = 4.0f;
			pole->OnHandleCollision(shot.get());
			local.step(120);
			EXPECT_EQ(pole->_fallState, std::int32_t(FallState::Fallen)) << reforged;
			EXPECT_EQ(enemies[1]->_hitPoints, reforged ? 0 : 10) << "the falling side, " << reforged;
			EXPECT_EQ(enemies[0]->_hitPoints, 10) << "the other side, " << reforged;
		}
	}
}
