// The level's objects through the real level loop, headless, both rule sets: a level whose events
// place a push box, crates, barrels, springs and poles, and two scripted players: the first walks
// into the box and pushes it, the second stands by; the crates break from shots, a pole topples, the
// springs launch every few frames. Checked at its key frames, and its frame digest is the same twice
// and in a fresh process.

#include "../ObjectTestSupport.h"
#include "../Player/PlayerTestSupport.h"

#include <Zelk2/Actors/Environment/Pole.h>
#include <Zelk2/Actors/Environment/Spring.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Actors/Solid/GenericContainer.h>
#include <Zelk2/Actors/Solid/PushBox.h>

#include <Support/FreshProcessDigest.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

using ActorTesting::ActorRun;
using ActorTesting::LevelSpec;
using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::WeaponType;
using namespace Zelk2::Actors;

namespace
{
	constexpr std::int32_t Frames = 240;

	std::uint64_t runLevel(bool reforged)
	{
		PlayerTesting::PlayerRun players;
		ObjectTesting::writeObjectContent(players.run);
		LevelSpec spec;
		spec.rows = {
			"..............................",
			"..............................",
			"..............................",
			"..............................",
			"..............................",
			"..............................",
			"..............................",
			"..21.B...C.D.E.F.G..P..Z..z...",
			"##############################",
		};
		spec.symbols['B'] = LevelTesting::event(EventType::PushBox, {0});
		spec.symbols['C'] = LevelTesting::event(EventType::CrateContainer, {std::uint8_t(EventType::GemCollectible), 0, 3});
		spec.symbols['D'] = LevelTesting::event(EventType::BarrelContainer, {std::uint8_t(EventType::GemCollectible), 0, 2});
		spec.symbols['E'] = LevelTesting::event(EventType::AmmoCrate, {0});
		spec.symbols['F'] = LevelTesting::event(EventType::GemBarrel, {2, 1});
		spec.symbols['G'] = LevelTesting::event(EventType::TriggerCrate, {3, 0, 1});
		spec.symbols['P'] = LevelTesting::event(EventType::Pole, {0, 0, 0, 15, 0});
		spec.symbols['Z'] = LevelTesting::event(EventType::Spring, {1, 0, 0x01});
		spec.symbols['z'] = LevelTesting::event(EventType::Spring, {0, 4, 0x01, 10});
		spec.reforged = reforged;
		spec.players = {1, 2};
		ActorRun::reseed();
		EXPECT_TRUE(players.run.start(spec));
		ActorRun& run = players.run;
		run.script({{10, PlayerTesting::Keys::Right, true}, {150, PlayerTesting::Keys::Right, false}});

		float boxStart = 0.0f;
		std::int32_t launches = 0;
		for (std::int32_t frame = 0; frame < Frames; frame++) {
			// Shots at every container and the pole, one kind at a time.
			if (frame == 30 || frame == 60) {
				const WeaponType weapon = (frame == 30 ? WeaponType::Blaster : WeaponType::Seeker);
				for (Solid::SolidObjectBase* container : run.actorsOf<Solid::SolidObjectBase>()) {
					if (container->CastTo(TypeIds::PushBox) != nullptr) {
						continue;
					}
					auto shot = ObjectTesting::shoot(run, container->_position.X - 8.0f, container->_position.Y, 6.0f, 1, 3.0f);
					shot->weapon = weapon;
				}
				for (Environment::Pole* pole : run.actorsOf<Environment::Pole>()) {
					ObjectTesting::shoot(run, pole->_position.X, pole->_position.Y - 40.0f, -6.0f, 1, 3.0f);
				}
			}
			for (Environment::Spring* spring : run.actorsOf<Environment::Spring>()) {
				const Vorn::Vector2f force = spring->Activate();
				launches += (force.X != 0.0f || force.Y != 0.0f ? 1 : 0);
			}
			run.step();
			if (frame == 5) {
				EXPECT_EQ(run.actorsOf<Solid::PushBox>().size(), 1u);
				EXPECT_EQ(run.actorsOf<Environment::Pole>().size(), 1u);
				EXPECT_EQ(run.actorsOf<Environment::Spring>().size(), 2u);
				EXPECT_EQ(run.actorsOf<Solid::SolidObjectBase>().size(), 6u);
				if (!run.actorsOf<Solid::PushBox>().empty()) {
					boxStart = run.actorsOf<Solid::PushBox>()[0]->_position.X;
				}
			}
		}
		// The box was pushed to the right; the crates broke from the Blaster shots, the barrels only from
		// Reforged Seeker shots (the gem barrel in both); the pole fell to the left; the springs kept
		// their cooldowns.
		EXPECT_GT(run.actorsOf<Solid::PushBox>()[0]->_position.X, boxStart + 8.0f) << reforged;
		std::size_t barrels = 0;
		for (Solid::SolidObjectBase* solid : run.actorsOf<Solid::SolidObjectBase>()) {
			barrels += (solid->CastTo(TypeIds::BarrelContainer) != nullptr || solid->CastTo(TypeIds::TriggerCrate) != nullptr ? 1 : 0);
		}
		EXPECT_EQ(barrels, reforged ? 0u : 2u) << reforged;
		// Of the containers with contents, only the plain barrel is left in Legacy gameplay.
		EXPECT_EQ(run.actorsOf<Solid::GenericContainer>().size(), reforged ? 0u : 1u) << reforged;
		EXPECT_EQ(run.level().GetTrigger(3), reforged) << reforged;
		EXPECT_EQ(run.actorsOf<Environment::Pole>()[0]->_fallState, std::int32_t(Environment::Pole::FallState::Fallen)) << reforged;
		EXPECT_EQ(launches, Frames / 6 + Frames / 10) << reforged;
		return run.digest();
	}

	TEST(SolidObjectsRunTest, DigestOfTheRun)
	{
		for (bool reforged : {true, false}) {
			Testing::PrintDigest(runLevel(reforged));
		}
	}

	TEST(SolidObjectsRunTest, TheRunIsTheSameEveryTimeAndInAFreshProcess)
	{
		const std::uint64_t reforged = runLevel(true);
		const std::uint64_t legacy = runLevel(false);
		EXPECT_NE(reforged, legacy);
		EXPECT_EQ(runLevel(true), reforged);
		EXPECT_EQ(runLevel(false), legacy);

		EXPECT_TRUE(Testing::SameDigestsInFreshProcess("DigestOfTheRun", {reforged, legacy}));
	}
}
