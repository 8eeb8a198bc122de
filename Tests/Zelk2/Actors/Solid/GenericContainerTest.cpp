// Crates, barrels and the trigger crate: what each holds by its parameters, which shots break which
// in which rule set, the random ammunition of an empty ammo crate, how contents scatter, the break
// transition, the trigger crate's modes, and the weapon-target answer the homing shots read.

#include "../ObjectTestSupport.h"

#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Actors/Solid/AmmoBarrel.h>
#include <Zelk2/Actors/Solid/AmmoCrate.h>
#include <Zelk2/Actors/Solid/BarrelContainer.h>
#include <Zelk2/Actors/Solid/CrateContainer.h>
#include <Zelk2/Actors/Solid/GemBarrel.h>
#include <Zelk2/Actors/Solid/GemCrate.h>
#include <Zelk2/Actors/Solid/TriggerCrate.h>

#include <gtest/gtest.h>

#include <algorithm>

using ActorTesting::ActorRun;
using ActorTesting::LevelSpec;
using Zelk2::EventType;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Player;
using Zelk2::Actors::WeaponType;
using namespace Zelk2::Actors::Solid;

namespace
{
	// Holds one level for the tests that need a single rule set. They call start() first, since
	// place() and released() work on the running level; tests that compare rule sets or player
	// line-ups build a local run for each case instead.
	class GenericContainerTest : public ::testing::Test
	{
	protected:
		void start(bool reforged = true, std::vector<std::uint8_t> players = {})
		{
			// The object content is written before the level starts, so it is in place when the
			// first container is spawned.
			ObjectTesting::writeObjectContent(run);
			LevelSpec spec;
			// With tiles of 32 units the floor begins at y = 5 * 32 = 160, so the default spot of
			// place(), at y = 146, is 14 units above it. The row is 384 units wide, which leaves
			// room for a second container at x = 300.
			spec.rows = {"............", "............", "............", ".S..........", "............", "############"};
			spec.reforged = reforged;
			spec.players = std::move(players);
			ASSERT_TRUE(run.start(spec));
			ActorRun::reseed();
		}

		// Spawns a container by its event, as a level tile would, and returns it as the common
		// base so that one test can loop over crates and barrels. A failed spawn is recorded with
		// the event number but does not end the test.
		SolidObjectBase* place(EventType type, std::vector<std::uint8_t> params = {}, Vorn::Vector2f at = {200.0f, 146.0f})
		{
			SolidObjectBase* container = ObjectTesting::spawnEvent<SolidObjectBase>(run, type, at, std::move(params));
			EXPECT_NE(container, nullptr) << int(type);
			return container;
		}

		/** The actors of event `type` in the level. */
		std::vector<ActorBase*> released(EventType type)
		{
			std::vector<ActorBase*> found;
			for (const std::shared_ptr<ActorBase>& actor : run.level().GetActors()) {
				// Destroyed actors can still be in the level's list, so they are filtered out
				// here; what is counted is what a player could still find.
				if (actor->_eventType == type && !actor->GetState(ActorState::Destroyed)) {
					found.push_back(actor.get());
				}
			}
			return found;
		}

		// Adds up the three kinds of pickup these tests care about, so a container that should be
		// empty is checked against all of them at once.
		std::size_t releasedCount()
		{
			std::size_t count = 0;
			for (EventType type : {EventType::AmmoCollectible, EventType::GemCollectible, EventType::CarrotCollectible}) {
				count += released(type).size();
			}
			return count;
		}

		ActorRun run;
	};

	TEST_F(GenericContainerTest, ACrateWithoutCountOrTypeBreaksEmpty)
	{
		start();
		// The first byte names the event and the third is the count, so the first set is a gem
		// with a count of 0 and the second a count of 3 with no event named. Either gap alone must
		// leave the content empty.
		const std::vector<std::vector<std::uint8_t>> params = {
			{std::uint8_t(EventType::GemCollectible), 0, 0},
			{0, 0, 3},
		};
		for (const std::vector<std::uint8_t>& p : params) {
			for (EventType type : {EventType::CrateContainer, EventType::BarrelContainer}) {
				SolidObjectBase* container = place(type, p);
				EXPECT_TRUE(container->As<GenericContainer>()->_content.empty());
				container->Perish();
				// Thirty steps give a break that plays out over time the chance to end, so
				// contents released late would be caught too.
				run.step(30);
				EXPECT_EQ(releasedCount(), 0u) << int(type);
			}
		}
	}

	TEST_F(GenericContainerTest, ACrateReleasesTheEventItNamesWithItsParametersAtItsPosition)
	{
		start();
		// Two carrots whose own parameter bytes are 7 and 9.
		GenericContainer* crate = place(EventType::CrateContainer, {std::uint8_t(EventType::CarrotCollectible), 0, 2, 7, 9})->As<GenericContainer>();
		ASSERT_EQ(crate->_content.size(), 1u);
		EXPECT_EQ(crate->_content[0].Count, 2);
		// Only the first two bytes are given and the language zeroes the other 14, so the
		// comparison also proves that nothing else leaked into the parameters.
		const std::uint8_t expected[16] = {7, 9};
		EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), crate->_content[0].Params));
		// Called directly instead of breaking the crate, which keeps the crate usable for the
		// layer comparison and for the second call.
		crate->SpawnContents();
		EXPECT_EQ(released(EventType::CarrotCollectible).size(), 2u);
		EXPECT_EQ(released(EventType::CarrotCollectible)[0]->_eventParams[0], 7);
		EXPECT_EQ(released(EventType::CarrotCollectible)[0]->_renderer.GetLayer(), crate->_renderer.GetLayer() - 10);
		// A second call has nothing left.
		crate->SpawnContents();
		EXPECT_EQ(released(EventType::CarrotCollectible).size(), 2u);
	}

	TEST_F(GenericContainerTest, WhichShotsBreakABarrelInWhichRuleSet)
	{
		// Each row pairs a barrel and a rule set with a weapon. The plain barrel yields to the
		// seeker only in reforged gameplay, while the gem barrel yields to it in both, which is
		// why both rule sets are listed for these pairs.
		const struct
		{
			EventType barrel;
			bool reforged;
			WeaponType weapon;
			bool breaks;
		} cases[] = {
			{EventType::BarrelContainer, false, WeaponType::Blaster, false},
			{EventType::BarrelContainer, true, WeaponType::Blaster, false},
			{EventType::BarrelContainer, false, WeaponType::Seeker, false},
			{EventType::BarrelContainer, true, WeaponType::Seeker, true},
			{EventType::AmmoBarrel, true, WeaponType::RF, true},
			{EventType::TriggerCrate, true, WeaponType::Electro, true},
			{EventType::TriggerCrate, true, WeaponType::Toaster, false},
			{EventType::GemBarrel, false, WeaponType::Seeker, true},
			{EventType::GemBarrel, true, WeaponType::Seeker, true},
			{EventType::GemBarrel, false, WeaponType::Pepper, true},
			{EventType::GemBarrel, false, WeaponType::Bouncer, false},
		};
		for (const auto& c : cases) {
			// The rule set is fixed when a level starts, so each row gets a level of its own and
			// the fixture's run stays unused.
			ActorRun local;
			ObjectTesting::writeObjectContent(local);
			LevelSpec spec;
			spec.rows = {"......", "......", "######"};
			spec.reforged = c.reforged;
			ASSERT_TRUE(local.start(spec));
			SolidObjectBase* barrel = ObjectTesting::spawnEvent<SolidObjectBase>(local, c.barrel, {100.0f, 50.0f});
			ASSERT_NE(barrel, nullptr);
			std::shared_ptr<ObjectTesting::WeaponShot> shot = ObjectTesting::shotOf(local, c.weapon);
			// The collision is handled in either outcome, so the return value does not tell
			// whether the barrel broke. The three checks below do: a shot that breaks it is used
			// up without a ricochet, and one that fails survives and bounces once. The plain
			// barrel hit by a seeker outside reforged gameplay, for example, gives a standing
			// barrel, a live shot and 1 ricochet.
			EXPECT_TRUE(barrel->OnHandleCollision(shot.get()));
			EXPECT_EQ(barrel->GetState(ActorState::Destroyed), c.breaks) << int(c.barrel) << " " << int(c.weapon) << " " << c.reforged;
			EXPECT_EQ(shot->GetState(ActorState::Destroyed), c.breaks) << int(c.barrel) << " " << int(c.weapon);
			EXPECT_EQ(shot->ricochets, c.breaks ? 0 : 1) << int(c.barrel) << " " << int(c.weapon);
		}
	}

	TEST_F(GenericContainerTest, CratesLoseHealthToShotsAndBreakFromTntAndDamagingPlayers)
	{
		start(true, {1});
		Player& player = *run.level().GetPlayers()[0];
		SolidObjectBase* crate = place(EventType::CrateContainer);
		// Three health points let the crate survive a shot of strength 2: the crate goes from 3 to
		// 1, while the shot, given 2 health, loses one and is left with 1.
		crate->_hitPoints = crate->_maxHitPoints = 3;
		std::shared_ptr<ObjectTesting::WeaponShot> shot = ObjectTesting::shotOf(run, WeaponType::Blaster, 2);
		shot->_hitPoints = 2;
		EXPECT_TRUE(crate->OnHandleCollision(shot.get()));
		EXPECT_EQ(crate->_hitPoints, 1);
		EXPECT_EQ(shot->_hitPoints, 1);
		// A shot without strength and a player who only touches it are left to their own handlers.
		EXPECT_FALSE(crate->OnHandleCollision(ObjectTesting::shotOf(run, WeaponType::Blaster, 0).get()));
		EXPECT_FALSE(crate->OnHandleCollision(&player));
		EXPECT_EQ(crate->_hitPoints, 1);

		for (EventType type : {EventType::CrateContainer, EventType::BarrelContainer, EventType::GemCrate}) {
			SolidObjectBase* stomped = place(type);
			// The stomp is active only for this one call, so the player is harmless again before
			// the next container is placed.
			player._currentSpecialMove = Zelk2::Actors::SpecialMoveType::Buttstomp;
			EXPECT_TRUE(stomped->OnHandleCollision(&player)) << int(type);
			player._currentSpecialMove = Zelk2::Actors::SpecialMoveType::None;
			// Health is checked rather than the destroyed state, because a crate can stay in the
			// level while its break plays.
			EXPECT_EQ(stomped->_hitPoints, 0) << int(type);

			SolidObjectBase* blasted = place(type);
			// The charge is created far from the container; passing it straight to the handler
			// stands in for the contact.
			auto tnt = run.create<ObjectTesting::TntCharge>({0.0f, 0.0f});
			EXPECT_TRUE(blasted->OnHandleCollision(tnt.get())) << int(type);
			EXPECT_EQ(blasted->_hitPoints, 0) << int(type);
		}
	}

	TEST_F(GenericContainerTest, AnEmptyAmmoCrateReleasesFourToSixPickupsOfWeaponsLivingPlayersOwn)
	{
		// Each case lists which player, by index, owns which weapon, whether the first player is
		// alive, and the weapon numbers the pickups may carry. With nothing owned only 1 is
		// allowed. Once the first player is dead the seeker's 3 drops out and the second player's
		// toaster, 5, is left.
		const struct
		{
			std::vector<std::pair<std::size_t, WeaponType>> owned;
			bool firstAlive;
			std::vector<std::uint8_t> allowed;
		} cases[] = {
			{{}, true, {1}},
			{{{0, WeaponType::Seeker}, {1, WeaponType::Toaster}}, true, {3, 5}},
			// A dead player's weapons do not count.
			{{{0, WeaponType::Seeker}, {1, WeaponType::Toaster}}, false, {5}},
		};
		for (EventType type : {EventType::AmmoCrate, EventType::AmmoBarrel}) {
			for (const auto& c : cases) {
				ActorRun local;
				ObjectTesting::writeObjectContent(local);
				LevelSpec spec;
				spec.rows = {"..........", ".1.2......", "##########"};
				spec.players = {1, 2};
				ASSERT_TRUE(local.start(spec));
				ASSERT_EQ(local.level().GetPlayers().size(), 2u);
				for (const auto& [index, weapon] : c.owned) {
					// Owning a weapon is expressed by having ammunition for it, so filling the
					// inventory slot is enough.
					local.level().GetPlayers()[index]->_inventory.weaponAmmo[std::size_t(weapon)] = 256;
				}
				// The player stays in the level's list with 0 health, so the crate has to look at
				// health and not just at who is present.
				local.level().GetPlayers()[0]->_hitPoints = (c.firstAlive ? 5 : 0);
				SolidObjectBase* crate = ObjectTesting::spawnEvent<SolidObjectBase>(local, type, {200.0f, 40.0f});
				ASSERT_NE(crate, nullptr);
				// The pickups are examined with no step in between, so they have not moved and
				// their positions can be compared exactly with the crate's.
				crate->Perish();
				std::size_t count = 0;
				for (const std::shared_ptr<ActorBase>& actor : local.level().GetActors()) {
					if (actor->_eventType == EventType::AmmoCollectible) {
						count++;
						EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), actor->_eventParams[0]), c.allowed.end()) << int(actor->_eventParams[0]);
						// Single pickups come out exactly where the crate was.
						EXPECT_EQ(actor->_position, crate->_position);
					}
				}
				// The number of pickups is random, so only its bounds can be checked.
				EXPECT_GE(count, 4u) << int(type);
				EXPECT_LE(count, 6u) << int(type);
			}
		}
	}

	TEST_F(GenericContainerTest, AFilledAmmoCrateReleasesFivePickupsAndGoesAtOnce)
	{
		start();
		SolidObjectBase* crate = place(EventType::AmmoCrate, {std::uint8_t(WeaponType::Seeker)});
		// The weapon in the first parameter also decides which metadata the crate loads, and with
		// it how the crate looks.
		EXPECT_EQ(Testing::str(crate->_metadata->Path), "Object/Crate/AmmoSeeker");
		crate->Perish();
		// No step is needed: unlike a gem crate, which stays until its break ends, this one is
		// gone as soon as it perishes.
		EXPECT_TRUE(crate->GetState(ActorState::Destroyed));
		const std::vector<ActorBase*> ammo = released(EventType::AmmoCollectible);
		ASSERT_EQ(ammo.size(), 5u);
		for (ActorBase* pickup : ammo) {
			EXPECT_EQ(pickup->_eventParams[0], std::uint8_t(WeaponType::Seeker));
		}
	}

	TEST_F(GenericContainerTest, AGemCrateReleasesItsGemsScatteredAndSinglesInPlace)
	{
		start();
		for (EventType type : {EventType::GemCrate, EventType::GemBarrel}) {
			// The parameters are counts by gem kind, so {3, 0, 1, 0} means three gems of kind 0
			// and one of kind 2. The barrel is placed at x = 300 and the crate at x = 200, which
			// keeps the two apart.
			SolidObjectBase* crate = place(type, {3, 0, 1, 0}, {200.0f + 100.0f * float(type == EventType::GemBarrel), 146.0f});
			// Copied before the break, so the expected position does not depend on the crate
			// afterwards.
			const Vorn::Vector2f at = crate->_position;
			const std::size_t before = released(EventType::GemCollectible).size();
			crate->Perish();
			std::vector<ActorBase*> gems = released(EventType::GemCollectible);
			ASSERT_EQ(gems.size(), before + 4u);
			// New actors come after older ones in the list, so dropping the first entries leaves
			// this container's gems. In the second round 4 gems from the crate are still there,
			// the total is 8, and the last 4 are kept.
			gems.erase(gems.begin(), gems.begin() + std::ptrdiff_t(before));
			std::int32_t kinds[4] = {};
			for (ActorBase* gem : gems) {
				kinds[gem->_eventParams[0]]++;
				if (gem->_eventParams[0] == 0) {
					// Several gems of one kind are thrown apart: each gets some sideways push and
					// an upward one, which is negative because y grows downwards.
					EXPECT_NE(gem->_pushForce.X, 0.0f);
					EXPECT_LT(gem->_pushForce.Y, 0.0f);
				} else {
					// A lone gem gets no push and lands on whole coordinates, hence the truncation
					// of the crate's position.
					EXPECT_EQ(gem->_position, Vorn::Vector2f(std::trunc(at.X), std::trunc(at.Y)));
					EXPECT_EQ(gem->_pushForce, Vorn::Vector2f(0.0f, 0.0f));
				}
			}
			EXPECT_EQ(kinds[0], 3);
			EXPECT_EQ(kinds[2], 1);
			EXPECT_EQ(kinds[1] + kinds[3], 0);
		}
	}

	TEST_F(GenericContainerTest, ACrateReleasesItsContentsAtOnceAndGoesWhenItsBreakEnds)
	{
		start();
		SolidObjectBase* crate = place(EventType::GemCrate, {2});
		// A weak reference watches the crate without keeping it alive, so the level alone decides
		// how long it exists.
		const std::weak_ptr<ActorBase> kept = crate->shared_from_this();
		run.step();
		EXPECT_TRUE(crate->OnPerish(nullptr));
		EXPECT_EQ(released(EventType::GemCollectible).size(), 2u);
		// The contents are out already, but the crate remains to play its break, with gravity and
		// collisions switched off.
		EXPECT_FALSE(crate->GetState(ActorState::Destroyed));
		EXPECT_FALSE(crate->GetState(ActorState::Gravity | ActorState::ActorCollisions | ActorState::TileCollisions));
		EXPECT_EQ(run.level().countSounds("Break"), 1u);
		ASSERT_EQ(run.level().spriteDebrisNotices.size(), 2u);
		EXPECT_EQ(run.level().spriteDebrisNotices[0].Count, 3);
		EXPECT_EQ(run.level().spriteDebrisNotices[1].Count, 2);
		run.step(20);
		bool inLevel = false;
		for (const std::shared_ptr<ActorBase>& actor : run.level().GetActors()) {
			// If the crate has been freed, lock() gives null, which matches no actor in the list;
			// if it still exists, the comparison finds it as long as the level holds it.
			inLevel = inLevel || actor == kept.lock();
		}
		EXPECT_FALSE(inLevel) << "the crate left the level when its break ended";
		// The count is unchanged from before the steps, so the end of the break does not release
		// the contents a second time.
		EXPECT_EQ(released(EventType::GemCollectible).size(), 2u);
	}

	// The bytes are the trigger's number, the value to set, and whether to flip instead. {5, 0, 1}
	// flips trigger 5 whatever the middle byte says, {7, 1, 0} sets trigger 7 and {7, 0, 0} clears
	// it.
	TEST_F(GenericContainerTest, ATriggerCrateSetsClearsOrFlipsItsTrigger)
	{
		start();
		Zelk2::LevelHandler& level = run.level();
		// Toggle twice: on, then back off.
		for (bool expected : {true, false}) {
			place(EventType::TriggerCrate, {5, 0, 1})->Perish();
			EXPECT_EQ(level.GetTrigger(5), expected);
		}
		place(EventType::TriggerCrate, {7, 1, 0})->Perish();
		EXPECT_TRUE(level.GetTrigger(7));
		place(EventType::TriggerCrate, {7, 0, 0})->Perish();
		EXPECT_FALSE(level.GetTrigger(7));
		// Four crates were broken in all, two flipping and two setting, and each must add one
		// sound and one explosion.
		EXPECT_EQ(run.level().countSounds("Break"), 4u);
		EXPECT_EQ(run.actorsOf<Zelk2::Actors::Explosion>().size(), 4u);
	}

	TEST_F(GenericContainerTest, HomingShotsAimAtContainersInReforgedGameplayAndOnlyTntOtherwise)
	{
		for (bool reforged : {true, false}) {
			ActorRun local;
			ObjectTesting::writeObjectContent(local);
			LevelSpec spec;
			spec.rows = {"......", "......", "######"};
			spec.reforged = reforged;
			ASSERT_TRUE(local.start(spec));
			// One charge and one seeker shot serve for all containers, since asking whether
			// something is a target does not need a collision.
			auto tnt = local.create<ObjectTesting::TntCharge>({0.0f, 0.0f});
			auto seeker = ObjectTesting::shotOf(local, WeaponType::Seeker);
			for (EventType type : {EventType::CrateContainer, EventType::BarrelContainer, EventType::AmmoCrate, EventType::AmmoBarrel, EventType::GemCrate,
					 EventType::GemBarrel, EventType::TriggerCrate}) {
				SolidObjectBase* container = ObjectTesting::spawnEvent<SolidObjectBase>(local, type, {100.0f, 50.0f});
				ASSERT_NE(container, nullptr);
				EXPECT_TRUE(container->_isPushable) << int(type);
				EXPECT_TRUE(container->IsWeaponTarget(tnt.get())) << int(type);
				// The expected answer is the rule set itself: the seeker aims at containers in
				// reforged gameplay and ignores them otherwise, while the charge gets a yes in
				// both.
				EXPECT_EQ(container->IsWeaponTarget(seeker.get()), reforged) << int(type);
			}
		}
	}
}
