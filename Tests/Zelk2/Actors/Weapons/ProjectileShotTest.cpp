// What the projectile shots share, as a table over their classes (the shield shots among them): their
// numbers at activation, and the first update at the player, unseen and unlit, before the second
// places them at the gun.

#include "WeaponTestSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Support/TestSupport.h>
#include <Vorn/Graphics/RHI/DrawFlags.h>
#include <Zelk2/Resources/Metadata.h>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using ActorTesting::ActorRun;
using WeaponTesting::Firing;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::WeaponType;
using Zelk2::Actors::Weapons::BlasterShot;
using Zelk2::Actors::Weapons::BouncerShot;
using Zelk2::Actors::Weapons::ElectroShot;
using Zelk2::Actors::Weapons::FreezerShot;
using Zelk2::Actors::Weapons::PepperShot;
using Zelk2::Actors::Weapons::ProjectileShot;
using Zelk2::Actors::Weapons::RFShot;
using Zelk2::Actors::Weapons::SeekerShot;
using Zelk2::Actors::Weapons::ShieldFireShot;
using Zelk2::Actors::Weapons::ShieldLightningShot;
using Zelk2::Actors::Weapons::ShieldWaterShot;
using Zelk2::Actors::Weapons::ThunderboltShot;
using Zelk2::Actors::Weapons::ToasterShot;

namespace
{
	using Maker = std::function<std::shared_ptr<ProjectileShot>(ActorRun&, const Firing&)>;

	// Runs many shot classes through the same checks by hiding how each is fired behind one
	// function type. The makers here return such functions, the case tables pair them with
	// expected values, and the loops fire a shot, read it and mark it destroyed before the next
	// row. One level serves all rows of a test, so counts that pile up are compared with their
	// value before the shot. The last test goes another way: it spawns the actors without firing
	// them and feeds them a damaged state record.
	template<class T>
	Maker maker()
	{
		return [](ActorRun& run, const Firing& firing) -> std::shared_ptr<ProjectileShot> { return WeaponTesting::fire<T>(run, firing); };
	}

	// Has its own firing helper in place of the general template, but gives the same function
	// type, so it fits in the tables.
	Maker blaster()
	{
		return [](ActorRun& run, const Firing& firing) -> std::shared_ptr<ProjectileShot> { return WeaponTesting::fireBlaster(run, firing); };
	}

	Maker missile()
	{
		return [](ActorRun& run, const Firing& firing) -> std::shared_ptr<ProjectileShot> { return WeaponTesting::fireMissile(run, firing); };
	}

	// The flame takes gun spot, shooter speed, facing and angle in its OnFire, so it is built step
	// by step here. The speed in the firing data is not used: the shooter counts as standing
	// still.
	Maker pepper()
	{
		return [](ActorRun& run, const Firing& firing) -> std::shared_ptr<ProjectileShot> {
			auto flame = run.create<PepperShot>(firing.position, {}, Zelk2::EventType::Empty, {firing.upgrades}, 498);
			// Without a gun spot the flame is fired from the position it is made at.
			flame->OnFire(firing.owner, firing.gunspot.value_or(firing.position), {}, firing.facingLeft, firing.angle);
			run.level().AddActor(flame);
			return flame;
		};
	}

	class ProjectileShotTest : public ::testing::Test
	{
	protected:
		// The room is empty inside, with walls from y 0 to 32 at the top, which a later test uses
		// as a gun spot inside a wall.
		void SetUp() override
		{
			WeaponTesting::writeWeaponContent(run);
			ASSERT_TRUE(run.start(WeaponTesting::weaponLevel({
				"################",
				"#..............#",
				"#..............#",
				"#..............#",
				"#..............#",
				"################",
			})));
			ActorRun::reseed();
		}

		ActorRun run;
	};

	TEST_F(ProjectileShotTest, EachClassTakesItsNumbersAtActivation)
	{
		// The members with defaults come last, so that a row names them just where its class
		// differs from the rest.
		struct Case
		{
			const char* Name;
			Maker Make;
			std::uint8_t Upgrades;
			WeaponType Weapon;
			// Equal where the life is fixed. The flame draws its life, so its rows give a range.
			float TimeMin, TimeMax;
			std::int32_t Strength;
			bool Gravity;
			bool BoxOnly;
			// Null means that firing adds no sound at all, which is checked too.
			const char* Sound;
			float Pitch;
			// True when the material's destination blend factor is One, and false rows must have
			// another factor.
			bool Additive;
			float Gain = 1.0f;
			/** The animation shown; -1: the upgrade bit's. */
			std::int32_t Animation = -1;
			/** The upgrade byte kept; -1: the one fired with. */
			std::int32_t KeptUpgrades = -1;
		};
		const Case cases[] = {
			{"Blaster", blaster(), 0, WeaponType::Blaster, 22.0f, 22.0f, 1, false, true, nullptr, 1.0f, true},
			{"Blaster upgraded", blaster(), 1, WeaponType::Blaster, 25.0f, 25.0f, 2, false, true, nullptr, 1.0f, true},
			{"Bouncer", maker<BouncerShot>(), 0, WeaponType::Bouncer, 90.0f, 90.0f, 1, true, false, "Fire", 0.5f, false},
			{"Bouncer upgraded", maker<BouncerShot>(), 1, WeaponType::Bouncer, 130.0f, 130.0f, 2, true, false, "FireUpgraded", 0.5f, false},
			{"Freezer", maker<FreezerShot>(), 0, WeaponType::Freezer, 44.0f, 44.0f, 0, false, true, "Fire", 1.0f, false},
			{"Freezer upgraded", maker<FreezerShot>(), 1, WeaponType::Freezer, 38.0f, 38.0f, 0, false, true, "FireUpgraded", 1.0f, false},
			{"Toaster", maker<ToasterShot>(), 0, WeaponType::Toaster, 60.0f, 60.0f, 1, false, false, nullptr, 1.0f, false},
			{"Toaster upgraded", maker<ToasterShot>(), 1, WeaponType::Toaster, 80.0f, 80.0f, 1, false, false, nullptr, 1.0f, false},
			{"Pepper", pepper(), 0, WeaponType::Pepper, 26.0f, 36.0f, 1, false, true, "Fire", 1.0f, true},
			{"Pepper upgraded", pepper(), 1, WeaponType::Pepper, 32.0f, 40.0f, 1, false, true, "Fire", 1.0f, true},
			{"Seeker", maker<SeekerShot>(), 0, WeaponType::Seeker, 144.0f, 144.0f, 2, false, false, "Fire", 1.0f, false},
			{"Seeker upgraded", maker<SeekerShot>(), 1, WeaponType::Seeker, 188.0f, 188.0f, 3, false, false, "Fire", 1.0f, false},
			{"RF", missile(), 0, WeaponType::RF, 30.0f, 30.0f, 2, false, false, "Fire", 1.0f, false, 0.4f},
			{"RF upgraded", missile(), 1, WeaponType::RF, 24.0f, 24.0f, 2, false, false, "Fire", 1.0f, false, 0.4f},
			{"Electro", maker<ElectroShot>(), 0, WeaponType::Electro, 55.0f, 55.0f, 4, false, true, "Fire", 1.0f, false},
			// Its upgraded look, which the metadata has.
			{"Electro upgraded", maker<ElectroShot>(), 1, WeaponType::Electro, 55.0f, 55.0f, 4, false, true, "Fire", 1.0f, false, 1.0f, 2},
			// The shield shots carry no upgrade and take the Toaster's or the Blaster's weapon.
			{"fire shield", maker<ShieldFireShot>(), 1, WeaponType::Toaster, 30.0f, 30.0f, 1, false, true, nullptr, 1.0f, true, 1.0f, 0, 0},
			{"water shield", maker<ShieldWaterShot>(), 1, WeaponType::Blaster, 35.0f, 35.0f, 2, false, true, nullptr, 1.0f, true, 1.0f, 0, 0},
			{"lightning shield", maker<ShieldLightningShot>(), 1, WeaponType::Blaster, 30.0f, 30.0f, 2, false, true, nullptr, 1.0f, true, 1.0f, 0, 0},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.Name);
			// The level keeps the sounds of earlier rows, so the shot's own sound is found by the
			// growth of the list.
			const std::size_t soundsBefore = run.level().sounds.size();
			Firing firing;
			firing.position = {100.0f, 80.0f};
			firing.upgrades = c.Upgrades;
			// No update runs between firing and the checks, so the time left is still the full
			// life.
			auto shot = c.Make(run, firing);
			EXPECT_EQ(shot->GetWeaponType(), c.Weapon);
			EXPECT_GE(shot->_timeLeft, c.TimeMin);
			EXPECT_LE(shot->_timeLeft, c.TimeMax);
			EXPECT_EQ(shot->_strength, c.Strength);
			// The fire shield, for example, is fired with 1 and must hold 0, while an upgraded
			// Blaster shot keeps its 1.
			EXPECT_EQ(shot->_upgrades, c.KeptUpgrades < 0 ? c.Upgrades : std::uint8_t(c.KeptUpgrades));
			// Stops the test on null, because the next check reads through the pointer.
			ASSERT_NE(shot->_animation, nullptr);
			// An upgraded Blaster shot shows 1 & 1 = 1, while the upgraded Electro shot names 2 in
			// its row.
			EXPECT_EQ(shot->_animation->State, c.Animation < 0 ? std::uint32_t(c.Upgrades & 1) : std::uint32_t(c.Animation));
			EXPECT_FALSE(shot->GetState(ActorState::Freezable));
			EXPECT_EQ(shot->GetState(ActorState::Gravity), c.Gravity);
			EXPECT_EQ(shot->GetState(ActorState::BoxOnlyCollisions), c.BoxOnly);
			EXPECT_NE(shot->CastTo(Zelk2::Actors::TypeIds::ShotBase), nullptr);
			if (c.Sound != nullptr) {
				// Must stop the test on a mismatch: otherwise the last sound could be one from an
				// earlier row.
				ASSERT_EQ(run.level().sounds.size(), soundsBefore + 1);
				const ActorTesting::SoundCall& sound = run.level().sounds.back();
				EXPECT_EQ(sound.Identifier, c.Sound);
				EXPECT_EQ(sound.Gain, c.Gain);
				EXPECT_EQ(sound.Pitch, c.Pitch);
				EXPECT_FALSE(sound.SourceRelative);
				EXPECT_EQ(sound.Flags, 0u);
			} else {
				EXPECT_EQ(run.level().sounds.size(), soundsBefore);
			}
			const Vorn::Material& material = shot->_renderer.GetRenderCommand().GetMaterial();
			// Compares two truth values, so a shot that blends additively without its row saying
			// so fails as well.
			EXPECT_EQ(material.GetDestBlendingFactor() == Vorn::RHI::BlendFactor::One, c.Additive);
			shot->SetState(ActorState::Destroyed, true);
		}
		// The upgraded Freezer shot is drawn larger.
		Firing upgraded;
		upgraded.position = {100.0f, 80.0f};
		upgraded.upgrades = 1;
		EXPECT_EQ(WeaponTesting::fire<FreezerShot>(run, upgraded)->_renderer.GetScale().X, 1.2f);
	}

	TEST_F(ProjectileShotTest, NothingIsDrawnOrLitOnTheFirstUpdateAndTheSecondPlacesTheShotAtTheGun)
	{
		struct Case
		{
			const char* Name;
			Maker Make;
			std::size_t Lights;
		};
		const Case cases[] = {
			{"Blaster", blaster(), 1},
			{"Bouncer", maker<BouncerShot>(), 1},
			{"Freezer", maker<FreezerShot>(), 1},
			{"Toaster", maker<ToasterShot>(), 2},
			// Only an upgraded flame lights.
			{"Pepper", pepper(), 1},
			{"Seeker", maker<SeekerShot>(), 1},
			{"RF", missile(), 2},
			{"fire shield", maker<ShieldFireShot>(), 1},
			{"lightning shield", maker<ShieldLightningShot>(), 1},
			{"water shield", maker<ShieldWaterShot>(), 0},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.Name);
			Firing firing;
			firing.position = {100.0f, 80.0f};
			firing.gunspot = Vorn::Vector2f(120.0f, 70.0f);
			// Every row is fired upgraded, which is why the flame's row expects a light.
			firing.upgrades = 1;
			auto shot = c.Make(run, firing);
			// At rest, so a change of X can come from the placing alone and exact comparison
			// works.
			shot->_velocity = Vorn::Vector2f(0.0f, 0.0f);
			EXPECT_FALSE(shot->_renderer.IsVisitEnabled());
			run.step();
			EXPECT_FALSE(shot->_renderer.IsVisitEnabled());
			EXPECT_TRUE(WeaponTesting::lightsOf(*shot).empty());
			// Still where it was made, 20 pixels short of the gun spot.
			EXPECT_EQ(shot->_position.X, 100.0f);
			run.step();
			EXPECT_TRUE(shot->_renderer.IsVisitEnabled());
			EXPECT_EQ(shot->_position.X, 120.0f);
			EXPECT_EQ(shot->_position.Y, 70.0f);
			const std::vector<Zelk2::Actors::LightEmitter> lights = WeaponTesting::lightsOf(*shot);
			ASSERT_EQ(lights.size(), c.Lights);
			// The water shield's shot has no light, so there is no first element to read.
			if (!lights.empty()) {
				EXPECT_EQ(lights[0].Pos.X, 120.0f);
			}
			shot->SetState(ActorState::Destroyed, true);
		}
	}

	// The gun spot lies at y 8, inside the top wall. Classes with Placed true go there all the
	// same, and the others keep the position they were made at.
	TEST_F(ProjectileShotTest, ABouncerAndAnUpgradedFlameStayWhereTheyAreWhenTheGunSpotIsInAWall)
	{
		struct Case
		{
			const char* Name;
			Maker Make;
			std::uint8_t Upgrades;
			bool Placed;
		};
		const Case cases[] = {
			{"Bouncer", maker<BouncerShot>(), 0, false},
			{"Toaster upgraded", maker<ToasterShot>(), 1, false},
			{"Toaster", maker<ToasterShot>(), 0, true},
			{"Blaster", blaster(), 0, true},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.Name);
			Firing firing;
			firing.position = {100.0f, 80.0f};
			firing.gunspot = Vorn::Vector2f(100.0f, 8.0f);
			firing.upgrades = c.Upgrades;
			auto shot = c.Make(run, firing);
			shot->_velocity = Vorn::Vector2f(0.0f, 0.0f);
			// The Bouncer falls by default, which would blur whether it was moved to the gun spot.
			shot->SetState(ActorState::Gravity, false);
			shot->_timeLeft = 100.0f;
			run.step(2);
			// Checks both directions: a shot that should stay must not be at 8, and one that is
			// placed must be there exactly.
			EXPECT_EQ(shot->_position.Y == 8.0f, c.Placed);
			// Staying put does not keep a shot hidden: it shows after its second update like the
			// rest.
			EXPECT_TRUE(shot->_renderer.IsVisitEnabled());
			shot->SetState(ActorState::Destroyed, true);
		}
	}

	/** A base state record whose speed is not a number and whose state word has every bit set. */
	std::string hostileRecord()
	{
		Haxel::IO::MemoryStream out(128);
		// Begins with a valid position, 120 and 80, followed by the speed as NaN and infinity, so
		// a reader has to judge the two pairs separately.
		const float motion[10] = {120.0f, 80.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.0f, 0.0f, 0.0f,
			0.0f, 1.5f, 0.0f};
		for (float value : motion) {
			out.WriteValue<float>(value);
		}
		out.WriteVariableInt32(1);
		out.WriteVariableInt32(1);
		// All bits set asks for every state at once, the destroyed one among them, which the
		// reader must not take over.
		out.WriteVariableUint32(0xFFFFFFFFu);
		out.WriteVariableUint32(0xFFFFFFFFu);
		out.WriteValue<float>(0.0f);
		out.WriteValue<std::uint8_t>(0x01);
		out.WriteValue<std::uint16_t>(500);
		for (float value : {0.0f, 1.0f, 1.0f, 1.0f}) {
			out.WriteValue<float>(value);
		}
		// The length is given explicitly, because the record contains zero bytes that would end a
		// plain C string early.
		return std::string(reinterpret_cast<const char*>(out.GetBuffer()), std::size_t(out.GetSize()));
	}

	TEST_F(ProjectileShotTest, TheShotsAndTheChargeRefuseARecordsValuesThatAreNotNumbersWithAWarning)
	{
		using Zelk2::Actors::Weapons::TNT;
		// Functions rather than finished actors, so that each one is spawned in its own turn of
		// the loop. They all return the base type, which lets the charge stand among the shots.
		const std::vector<std::pair<const char*, std::function<std::shared_ptr<Zelk2::Actors::ActorBase>()>>> classes = {
			{"Blaster", [&] { return run.spawn<BlasterShot>({100.0f, 80.0f}); }},
			{"Bouncer", [&] { return run.spawn<BouncerShot>({100.0f, 80.0f}); }},
			{"Freezer", [&] { return run.spawn<FreezerShot>({100.0f, 80.0f}); }},
			{"Toaster", [&] { return run.spawn<ToasterShot>({100.0f, 80.0f}); }},
			{"Pepper", [&] { return run.spawn<PepperShot>({100.0f, 80.0f}); }},
			{"Seeker", [&] { return run.spawn<SeekerShot>({100.0f, 80.0f}); }},
			{"RF", [&] { return run.spawn<RFShot>({100.0f, 80.0f}); }},
			{"Electro", [&] { return run.spawn<ElectroShot>({100.0f, 80.0f}); }},
			{"fire shield", [&] { return run.spawn<ShieldFireShot>({100.0f, 80.0f}); }},
			{"water shield", [&] { return run.spawn<ShieldWaterShot>({100.0f, 80.0f}); }},
			{"lightning shield", [&] { return run.spawn<ShieldLightningShot>({100.0f, 80.0f}); }},
			{"Thunderbolt", [&] { return run.spawn<ThunderboltShot>({100.0f, 80.0f}); }},
			{"TNT", [&] { return run.spawn<TNT>({100.0f, 80.0f}); }},
		};
		const std::string record = hostileRecord();
		for (const auto& [name, make] : classes) {
			SCOPED_TRACE(name);
			std::shared_ptr<Zelk2::Actors::ActorBase> actor = make();
			// A speed other than zero tells apart a value left alone and one reset to zero.
			actor->_velocity = Vorn::Vector2f(2.0f, 0.0f);
			// Lives for one turn of the loop, so each class has to log the warning itself.
			Testing::LogCapture log;
			Haxel::IO::MemoryStream in(record.data(), std::int64_t(record.size()));
			actor->OnDeserialize(in);
			EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "not numbers"));
			EXPECT_EQ(actor->_velocity.X, 2.0f) << "left as it was";
			// The position is finite and is taken, so one bad value does not throw away the whole
			// record.
			EXPECT_EQ(actor->_position.X, 120.0f);
			// The lifecycle bits are not the record's to set.
			EXPECT_FALSE(actor->GetState(ActorState::Destroyed));
			EXPECT_TRUE(actor->GetState(ActorState::Activated));
			// An unusable speed that slipped through would spread into the position as soon as the
			// actor moves.
			run.step(2);
			EXPECT_TRUE(std::isfinite(actor->_position.X) && std::isfinite(actor->_position.Y));
			actor->SetState(ActorState::Destroyed, true);
			run.step();
		}
	}
}
