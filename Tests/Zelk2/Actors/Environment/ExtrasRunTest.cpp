// The bird, the corpse, the monitors, the cage, the ice block, the pinball parts, the ambient objects
// and the lights through the real level loop, headless, both rule sets: a level whose events place
// one of each (and a lab rat for the bird), and two scripted players: the first walks right past the
// moth into the bumper and over the paddle, jumping there; the second stands by. A shot of the first
// opens the cage, shots of the second break the three monitors and a Freezer shot of its freezes a
// destructible tile; later the second player falls. Checked at its key frames; its frame digest is the
// same twice and in a fresh process.

#include "../ExtrasTestSupport.h"
#include "../Fixtures/CreatureContent.h"

#include <Zelk2/Actors/Environment/AmbientBubbles.h>
#include <Zelk2/Actors/Environment/AmbientSound.h>
#include <Zelk2/Actors/Environment/Bird.h>
#include <Zelk2/Actors/Environment/IceBlock.h>
#include <Zelk2/Actors/Environment/Moth.h>
#include <Zelk2/Actors/Environment/PinballBumper.h>
#include <Zelk2/Actors/Environment/PinballPaddle.h>
#include <Zelk2/Actors/Environment/PlayerCorpse.h>
#include <Zelk2/Actors/Environment/SteamNote.h>
#include <Zelk2/Actors/Lighting/FlickeringLight.h>
#include <Zelk2/Actors/Lighting/PulsatingLight.h>
#include <Zelk2/Actors/Lighting/StaticLight.h>
#include <Zelk2/Actors/Solid/BirdCage.h>
#include <Zelk2/Actors/Solid/PowerUpMorphMonitor.h>
#include <Zelk2/Actors/Solid/PowerUpShieldMonitor.h>
#include <Zelk2/Actors/Solid/PowerUpWeaponMonitor.h>
#include <Zelk2/Actors/Weapons/BlasterShot.h>
#include <Zelk2/Actors/Weapons/FreezerShot.h>
#include <Zelk2/Tiles/TileMap.h>

#include <Support/FreshProcessDigest.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

using ActorTesting::ActorRun;
using ActorTesting::LevelSpec;
using Zelk2::EventType;
using namespace Zelk2::Actors;

namespace
{
	constexpr std::int32_t Frames = 320;

	/**
		The fixture level: the floor is row 10; the monitors stand beyond the second player, the tile to
		freeze (one only TNT breaks: the Freezer covers it with ice) hangs above them.
	*/
	LevelSpec extrasLevel(bool reforged)
	{
		LevelSpec spec;
		spec.rows = {
			"................................................",
			"....T.......Q...........F.......................",
			"................................................",
			"................................................",
			"..................................t.............",
			"................................................",
			"...A.....U......................................",
			"................................................",
			"........N....B..........................R.......",
			"..1....O........P.....C...2....W.D.Y............",
			"################################################",
		};
		spec.symbols = WeaponTesting::weaponSymbols();
		spec.symbols['T'] = LevelTesting::event(EventType::StaticLight, {255, 128, 20, 0, 90, 0});
		spec.symbols['Q'] = LevelTesting::event(EventType::PulsatingLight, {200, 100, 30, 0, 10, 0, 20, 0, 8, 1});
		spec.symbols['F'] = LevelTesting::event(EventType::FlickeringLight, {255, 200, 16, 0, 70, 0});
		spec.symbols['A'] = LevelTesting::event(EventType::AmbientSound, {1, 200});
		spec.symbols['U'] = LevelTesting::event(EventType::AmbientBubbles, {4});
		spec.symbols['N'] = LevelTesting::event(EventType::SteamNote);
		spec.symbols['O'] = LevelTesting::event(EventType::Moth, {1});
		spec.symbols['B'] = LevelTesting::event(EventType::PinballBumper, {0});
		spec.symbols['P'] = LevelTesting::event(EventType::PinballPaddle, {0});
		spec.symbols['C'] = LevelTesting::event(EventType::BirdCage, {0, 0});
		spec.symbols['W'] = LevelTesting::event(EventType::PowerUpWeaponMonitor, {3});
		spec.symbols['D'] = LevelTesting::event(EventType::PowerUpShieldMonitor, {2});
		spec.symbols['Y'] = LevelTesting::event(EventType::PowerUpMorphMonitor, {0});
		spec.symbols['R'] = LevelTesting::event(EventType::LabRat);
		spec.reforged = reforged;
		spec.players = {1, 2};
		return spec;
	}

	/** A shot of `owner` made as a fire function makes it, at `from` flying at `speed`. */
	template<class T>
	void fireAt(ActorRun& run, Player& owner, Vorn::Vector2f from, Vorn::Vector2f speed)
	{
		WeaponTesting::Firing firing;
		firing.position = from;
		firing.speed = speed;
		firing.owner = owner.shared_from_this();
		firing.facingLeft = (speed.X < 0.0f);
		WeaponTesting::fire<T>(run, firing);
	}

	template<class T>
	T* first(ActorRun& run)
	{
		const std::vector<T*> found = run.actorsOf<T>();
		return (found.empty() ? nullptr : found[0]);
	}

	std::uint64_t runLevel(bool reforged)
	{
		ExtrasTesting::ExtrasRun extras;
		CreatureContent::Write([&](const std::string& path, const std::string& bytes) { extras.run.content().folder().Write(path, bytes); });
		ActorRun::reseed();
		EXPECT_TRUE(extras.run.start(extrasLevel(reforged)));
		ActorRun& run = extras.run;
		run.level().keepAdded = true;
		run.script({{10, PlayerTesting::Keys::Right, true}, {150, PlayerTesting::Keys::Jump, true}, {160, PlayerTesting::Keys::Jump, false},
			{220, PlayerTesting::Keys::Right, false}});
		Player& walker = extras.player(0);
		Player& bystander = extras.player(1);
		bystander._lives = 3;

		bool mothFlew = false;
		bool iceSeen = false;
		std::size_t mostBubbles = 0;
		for (std::int32_t frame = 0; frame < Frames; frame++) {
			if (frame == 30) {
				// The cage opens for the first player; the second breaks the monitors and freezes the tile.
				if (Solid::BirdCage* cage = first<Solid::BirdCage>(run)) {
					fireAt<Weapons::BlasterShot>(run, walker, cage->_position - Vorn::Vector2f(30.0f, 0.0f), {4.0f, 0.0f});
				}
				for (Solid::SolidObjectBase* monitor : std::initializer_list<Solid::SolidObjectBase*>{first<Solid::PowerUpWeaponMonitor>(run),
						 first<Solid::PowerUpShieldMonitor>(run), first<Solid::PowerUpMorphMonitor>(run)}) {
					if (monitor != nullptr) {
						fireAt<Weapons::BlasterShot>(run, bystander, monitor->_position - Vorn::Vector2f(30.0f, 0.0f), {4.0f, 0.0f});
					}
				}
				fireAt<Weapons::FreezerShot>(run, bystander, Vorn::Vector2f(34 * 32.0f - 40.0f, 4 * 32.0f + 16.0f), {6.0f, 0.0f});
			}
			if (frame == 200) {
				bystander._hitPoints = 1;
				bystander.TakeDamage(1, 0.0f, true);
			}
			run.step();
			if (Environment::Moth* moth = first<Environment::Moth>(run)) {
				mothFlew = mothFlew || moth->_flyTime > 0.0f;
			}
			iceSeen = iceSeen || first<Environment::IceBlock>(run) != nullptr;
			mostBubbles = std::max(mostBubbles, run.level().GetTileMap()->GetDebrisList().size());
			if (frame == 5) {
				EXPECT_EQ(run.actorsOf<Environment::AmbientSound>().size(), 1u);
				EXPECT_EQ(run.actorsOf<Environment::AmbientBubbles>().size(), 1u);
				EXPECT_EQ(run.actorsOf<Environment::SteamNote>().size(), 1u);
				EXPECT_EQ(run.actorsOf<Environment::Moth>().size(), 1u);
				EXPECT_EQ(run.actorsOf<Environment::PinballBumper>().size(), 1u);
				EXPECT_EQ(run.actorsOf<Environment::PinballPaddle>().size(), 1u);
				EXPECT_EQ(run.actorsOf<Solid::BirdCage>().size(), 1u);
				EXPECT_EQ(run.actorsOf<Solid::PowerUpWeaponMonitor>().size(), 1u);
				EXPECT_EQ(run.actorsOf<Solid::PowerUpShieldMonitor>().size(), 1u);
				EXPECT_EQ(run.actorsOf<Solid::PowerUpMorphMonitor>().size(), 1u);
				EXPECT_EQ(run.actorsOf<Lighting::StaticLight>().size(), 1u);
				EXPECT_EQ(run.actorsOf<Lighting::PulsatingLight>().size(), 1u);
				EXPECT_EQ(run.actorsOf<Lighting::FlickeringLight>().size(), 1u);
				if (Lighting::FlickeringLight* light = first<Lighting::FlickeringLight>(run)) {
					EXPECT_EQ(ExtrasTesting::lightsOf(*light).size(), 17u);
				}
			}
			if (frame == 100) {
				// The cage is open and its bird follows the first player; the second has what the monitors held.
				EXPECT_NE(walker._bird, nullptr) << reforged;
				EXPECT_TRUE(walker._bird != nullptr && walker._bird->_player == &walker);
				EXPECT_TRUE(first<Solid::BirdCage>(run) != nullptr && first<Solid::BirdCage>(run)->_isOpen);
				EXPECT_TRUE(run.actorsOf<Solid::PowerUpWeaponMonitor>().empty()) << reforged;
				EXPECT_EQ(bystander._inventory.weaponAmmo[std::size_t(WeaponType::Seeker)], 25 * 256);
				EXPECT_EQ(bystander._activeShield, ShieldType::Water);
				EXPECT_EQ(bystander._playerType, PlayerType::Zelk) << "Brix swapped for Zelk";
			}
		}
		EXPECT_TRUE(mothFlew) << reforged;
		EXPECT_TRUE(iceSeen) << reforged;
		EXPECT_EQ(first<Environment::IceBlock>(run), nullptr) << "broken after its 200 frames";
		EXPECT_FALSE(run.level().pushes.empty()) << "the bumper threw the walker: " << reforged;
		EXPECT_GT(mostBubbles, 0u);
		EXPECT_GE(run.level().countSounds("Fire"), 1u) << "the bird fired at the rat";
		EXPECT_EQ(run.actorsOf<Environment::PlayerCorpse>().size(), 1u) << "the bystander's";
		return run.digest();
	}

	TEST(ExtrasRunTest, DigestOfTheRun)
	{
		for (bool reforged : {true, false}) {
			Testing::PrintDigest(runLevel(reforged));
		}
	}

	TEST(ExtrasRunTest, TheRunIsTheSameEveryTimeAndInAFreshProcess)
	{
		const std::uint64_t reforged = runLevel(true);
		const std::uint64_t legacy = runLevel(false);
		EXPECT_NE(reforged, legacy);
		EXPECT_EQ(runLevel(true), reforged);
		EXPECT_EQ(runLevel(false), legacy);

		EXPECT_TRUE(Testing::SameDigestsInFreshProcess("DigestOfTheRun", {reforged, legacy}));
	}
}
