// The placed charge through the real level loop: its fuse (long on open ground, short beside
// scenery only TNT breaks, cut by a weapon target near and by an exploding charge), its bells and
// pulse, the blast into every actor within 96 pixels and the scenery of its box, its light and its
// end; and two charges placed by a player chaining, the same twice and in a fresh process.

#include "WeaponTestSupport.h"
#include "../Player/Fixtures/PlayerContent.h"

#include <Support/FreshProcessDigest.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

using ActorTesting::ActorRun;
using WeaponTesting::TestEnemy;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Weapons::TNT;

namespace
{
	/** A room 24 tiles wide and 7 tall; row 4 (y 128 to 160) is where charges lie. */
	std::vector<std::string> openRoom()
	{
		// At 32 pixels a tile the open space runs from x 32 to 736 and y 32 to 192. The map holds
		// no player, so a test that needs one spawns it.
		return {
			"########################",
			"#......................#",
			"#......................#",
			"#......................#",
			"#......................#",
			"#......................#",
			"########################",
		};
	}

	/** A player that writes down every contact handed to it. */
	class CountingPlayer : public Zelk2::Actors::Player
	{
	public:
		// Notes the contact first, then passes it on to Player, so the player still reacts as it
		// would outside the test.
		bool OnHandleCollision(ActorBase* other) override
		{
			contacts.push_back(other);
			return Player::OnHandleCollision(other);
		}

		// Addresses to compare with, not owned. A repeated contact is kept twice, so a blast
		// delivered a second time shows up in the count.
		std::vector<ActorBase*> contacts;
	};

	// Compares addresses without looking into the actors, so a charge that has already ended can
	// still be counted. No contact gives 0.
	std::size_t contactsFrom(const std::vector<ActorBase*>& contacts, const ActorBase* from)
	{
		return std::size_t(std::count(contacts.begin(), contacts.end(), from));
	}

	// Content is written and the random numbers reseeded before any level starts. Each test then
	// calls start() with its own map, some once per case on the same run.
	class TNTTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			WeaponTesting::writeWeaponContent(run);
			PlayerContent::Write([&](const std::string& path, const std::string& bytes) { run.content().folder().Write(path, bytes); });
			ActorRun::reseed();
		}

		// Returns nothing because gtest's ASSERT macros need a void function.
		void start(std::vector<std::string> rows)
		{
			ASSERT_TRUE(run.start(WeaponTesting::weaponLevel(std::move(rows))));
		}

		// The two bell sounds are added up, so a caller comparing the sum before and after a frame
		// notices a ring whichever of them played.
		std::size_t bells()
		{
			return run.level().countSounds("Bell1") + run.level().countSounds("Bell2");
		}

		ActorRun run;
	};

	TEST_F(TNTTest, OnOpenGroundTheChargeGoesOffAfterTwoHundredFrames)
	{
		start(openRoom());
		auto charge = WeaponTesting::placeCharge(run, {200.0f, 150.0f});
		EXPECT_EQ(charge->_fuseTime, 200.0f);
		EXPECT_FALSE(charge->GetState(ActorState::Gravity | ActorState::ActorCollisions | ActorState::TileCollisions | ActorState::BlockedBySolids));
		EXPECT_TRUE(charge->GetState(ActorState::Freezable));
		EXPECT_EQ(charge->CastTo(Zelk2::Actors::TypeIds::ShotBase), nullptr);
		// The fuse loses 1 a frame, so 200 steps bring it to 0 with the charge still whole. The
		// step after that sets it off, in frame 201.
		run.step(200);
		EXPECT_FALSE(charge->_exploded);
		run.step();
		EXPECT_TRUE(charge->_exploded);
		EXPECT_EQ(run.level().countSounds("Explosion"), 1u);
	}

	TEST_F(TNTTest, AWeaponTargetWithinSixtyFourPixelsCutsTheFuseToThirtyFive)
	{
		struct Case
		{
			const char* Name;
			float Distance;
			bool Target;
			float Fuse;
		};
		// Distance is measured to the enemy's box, not its centre: 60 - 8 = 52 pixels is inside
		// the 64, 80 - 8 = 72 is outside. Where nothing cuts the fuse, the single step takes it
		// from 200 to 199.
		const Case cases[] = {
			// The enemy's box reaches 8 pixels towards the charge.
			{"an enemy 60 pixels away", 60.0f, true, 35.0f},
			{"an enemy 80 pixels away", 80.0f, true, 199.0f},
			{"a non-target 60 pixels away", 60.0f, false, 199.0f},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.Name);
			start(openRoom());
			auto enemy = run.spawn<TestEnemy>({200.0f + c.Distance, 144.0f});
			enemy->weaponTarget = c.Target;
			auto charge = WeaponTesting::placeCharge(run, {200.0f, 144.0f});
			run.step();
			// A cut fuse reads 35 and not 34: the frame in which the charge finds the target
			// itself ends on the new value.
			EXPECT_EQ(charge->_fuseTime, c.Fuse);
		}
	}

	TEST_F(TNTTest, SceneryOnlyTntBreaksWithinThirtyFourPixelsMakesTheFuseShort)
	{
		struct Case
		{
			const char* Name;
			char Wall;
			float X;
			float Fuse;
		};
		// From x 226 the wall is 256 - 226 = 30 pixels away, within the 34; from x 216 it is 40,
		// outside. All three breakable kinds shorten the fuse to 40, and only the plain wall
		// leaves it at 200.
		const Case cases[] = {
			// The wall's column begins at x 256.
			{"30 pixels from a wall only TNT breaks", WeaponTesting::Symbols::TntOnly, 226.0f, 40.0f},
			{"30 pixels from a wall every weapon breaks", ActorTesting::Symbols::ShotDestructible, 226.0f, 40.0f},
			{"30 pixels from a stomp-destructible wall", ActorTesting::Symbols::StompDestructible, 226.0f, 40.0f},
			{"40 pixels from a wall only TNT breaks", WeaponTesting::Symbols::TntOnly, 216.0f, 200.0f},
			{"beside a plain wall", '#', 226.0f, 200.0f},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.Name);
			std::vector<std::string> rows = openRoom();
			// Row 4, column 8 covers x 256 to 288 and y 128 to 160, so a charge at y 144 lies
			// level with the wall's middle.
			rows[4][8] = c.Wall;
			start(rows);
			auto charge = WeaponTesting::placeCharge(run, {c.X, 144.0f});
			// Read without a step in between: the choice between 40 and 200 is made while the
			// charge is being placed.
			EXPECT_EQ(charge->_fuseTime, c.Fuse);
		}
		// Once that wall is broken the scenery no longer counts.
		std::vector<std::string> rows = openRoom();
		rows[4][8] = WeaponTesting::Symbols::TntOnly;
		start(rows);
		auto first = WeaponTesting::placeCharge(run, {226.0f, 144.0f});
		// A fuse of 40 goes off in frame 41, so 42 steps leave one to spare.
		run.step(42);
		ASSERT_TRUE(first->_exploded);
		EXPECT_TRUE(run.level().GetTileMap()->IsTileClear(8, 4));
		EXPECT_EQ(WeaponTesting::placeCharge(run, {226.0f, 144.0f})->_fuseTime, 200.0f);
	}

	// The first charge has the short fuse of the wall beside it and must go off while the other
	// two still burn on their long ones. The distances from it, 80 and 120 pixels, lie on either
	// side of the blast's 96.
	TEST_F(TNTTest, AnExplodingChargeSetsOffASecondOneEightyPixelsAwayThirtyFiveFramesLater)
	{
		std::vector<std::string> rows = openRoom();
		rows[4][8] = WeaponTesting::Symbols::TntOnly;
		start(rows);
		auto first = WeaponTesting::placeCharge(run, {226.0f, 144.0f});
		auto second = WeaponTesting::placeCharge(run, {146.0f, 144.0f});
		auto far = WeaponTesting::placeCharge(run, {346.0f, 144.0f});
		ASSERT_EQ(first->_fuseTime, 40.0f);
		ASSERT_EQ(second->_fuseTime, 200.0f);
		std::int32_t frame = 0;
		// The limit of 50 ends the loop if the charge never goes off; frame 41 is the one
		// expected.
		while (!first->_exploded && frame < 50) {
			run.step();
			frame++;
		}
		ASSERT_TRUE(first->_exploded);
		// The 34 depends on the first charge being updated before the second in the same frame.
		// The other way round it would still read 35 here.
		EXPECT_EQ(second->_fuseTime, 34.0f) << "cut to 35, then this frame's own step";
		EXPECT_GT(far->_fuseTime, 100.0f) << "120 pixels away: out of reach";
		// 34 steps bring the fuse to 0 and the next one sets the charge off, which makes 35 frames
		// after the first blast. The far charge then still has about 200 - 76 = 124 left.
		run.step(34);
		EXPECT_FALSE(second->_exploded);
		run.step();
		EXPECT_TRUE(second->_exploded);
		// 200 pixels from the second: it goes on burning.
		EXPECT_GT(far->_fuseTime, 35.0f);
	}

	TEST_F(TNTTest, TheBellRingsAtThirtyAndAtSixteenAndThePulseNeverShrinksBelowNothing)
	{
		start(openRoom());
		auto charge = WeaponTesting::placeCharge(run, {200.0f, 150.0f});
		std::vector<std::int32_t> rings;
		float smallest = 5.0f;
		for (std::int32_t update = 1; update <= 200; update++) {
			// The count is taken before each step, so a ring is put down to the update that caused
			// it.
			const std::size_t before = bells();
			run.step();
			if (bells() != before) {
				rings.push_back(update);
				EXPECT_FLOAT_EQ(charge->_renderer.GetScale().X, 4.64f) << "restarted at 5, shrunk once";
			}
			smallest = std::min(smallest, charge->_renderer.GetScale().X);
			EXPECT_GE(charge->_renderer.GetScale().Y, 0.0f);
		}
		// Fuse 29 after update 171, 15 after update 185.
		EXPECT_EQ(rings, (std::vector<std::int32_t>{171, 185}));
		// The first shrink takes 5 to 4.64, a step of 0.36. At that rate 14 updates would take
		// 5.04, more than there is, so a smallest value of exactly 0 shows the scale being held
		// there.
		EXPECT_EQ(smallest, 0.0f);
		run.step();
		EXPECT_TRUE(charge->_exploded);
		// The blast puts the scale back to 1, so the explosion isn't drawn at whatever size the
		// pulse had reached.
		EXPECT_EQ(charge->_renderer.GetScale().X, 1.0f);
	}

	TEST_F(TNTTest, TheBlastHandsEveryActorWithinNinetySixPixelsToItsHandlerOnceTheOwnerToo)
	{
		start(openRoom());
		auto owner = run.spawn<CountingPlayer>({240.0f, 150.0f}, {}, Zelk2::EventType::Empty, {1, 0});
		auto near = run.spawn<TestEnemy>({150.0f, 144.0f});
		auto edge = run.spawn<TestEnemy>({300.0f, 144.0f});
		auto outside = run.spawn<TestEnemy>({320.0f, 144.0f});
		// As weapon targets they could cut the fuse. Here they are only to receive the blast.
		for (TestEnemy* enemy : {near.get(), edge.get(), outside.get()}) {
			enemy->weaponTarget = false;
		}
		auto charge = WeaponTesting::placeCharge(run, {210.0f, 144.0f}, owner);
		run.step();
		// Less than one frame's worth is left, so the charge has gone off by the end of the two
		// steps without waiting out the fuse.
		charge->_fuseTime = 0.5f;
		run.step(2);
		ASSERT_TRUE(charge->_exploded);
		EXPECT_EQ(contactsFrom(near->contacts, charge.get()), 1u);
		// Its box reaches 8 pixels towards the charge: 82 pixels.
		EXPECT_EQ(contactsFrom(edge->contacts, charge.get()), 1u);
		// 320 - 8 - 210 = 102 pixels, just beyond the 96.
		EXPECT_EQ(contactsFrom(outside->contacts, charge.get()), 0u);
		// Placing the charge doesn't exempt the owner from its blast.
		EXPECT_EQ(contactsFrom(owner->contacts, charge.get()), 1u);
		run.step(5);
		EXPECT_EQ(contactsFrom(near->contacts, charge.get()), 1u) << "only in the frame it goes off";
	}

	TEST_F(TNTTest, TheBlastBreaksTheSceneryOfA144PixelBoxWithStrengthEightForItsOwner)
	{
		struct Case
		{
			const char* Name;
			std::vector<std::string> Rows;
			// Tiles expected to break, checked twice below: through the owner's score and through
			// the map.
			std::int32_t Destroyed;
		};
		// The charge lies at (400, 144): its box runs from x 328 to 472 and y 72 to 216.
		const Case cases[] = {
			{"inside and beyond the box",
				{
					"########################",
					"#......................#",
					"#...........X..........#",
					"#......................#",
					"#.........x...t.x......#",
					"#......................#",
					"########################",
				},
				3},
			{"more than its strength",
				{
					"########################",
					"#......................#",
					"#......................#",
					"#..........xxxx........#",
					"#..........xxxx........#",
					"#..........xxxx........#",
					"########################",
				},
				8},
		};
		// In the first map columns 10 (x 320 to 352) and 14 (x 448 to 480) stick out of the box
		// and still break, as touching it is enough; column 16 starts at x 512 and stays. In the
		// second all 12 tiles touch the box, but the strength of 8 runs out first.
		for (const Case& c : cases) {
			SCOPED_TRACE(c.Name);
			start(c.Rows);
			auto owner = WeaponTesting::ownerPlayer(run);
			auto charge = WeaponTesting::placeCharge(run, {400.0f, 144.0f}, owner);
			charge->_fuseTime = 0.5f;
			run.step(2);
			ASSERT_TRUE(charge->_exploded);
			// Each broken tile pays the owner 50 points: 150 for the first map, 400 for the
			// second.
			EXPECT_EQ(owner->_score, c.Destroyed * 50);
			std::int32_t broken = 0;
			for (std::int32_t ty = 1; ty < 6; ty++) {
				for (std::int32_t tx = 1; tx < 23; tx++) {
					// Counts a tile only if the map had something there and it is now clear. The
					// loops leave out the outer walls.
					broken += (c.Rows[std::size_t(ty)][std::size_t(tx)] != '.' && run.level().GetTileMap()->IsTileClear(tx, ty) ? 1 : 0);
				}
			}
			EXPECT_EQ(broken, c.Destroyed);
		}
	}

	TEST_F(TNTTest, AfterTheBlastItsLightFadesAndTheChargeEndsWithItsExplosion)
	{
		start(openRoom());
		auto charge = WeaponTesting::placeCharge(run, {200.0f, 150.0f});
		EXPECT_TRUE(WeaponTesting::lightsOf(*charge).empty());
		charge->_fuseTime = 0.5f;
		run.step(2);
		ASSERT_TRUE(charge->_exploded);
		std::vector<Zelk2::Actors::LightEmitter> lights = WeaponTesting::lightsOf(*charge);
		ASSERT_EQ(lights.size(), 1u);
		EXPECT_FLOAT_EQ(lights[0].Intensity, 0.8f);
		EXPECT_FLOAT_EQ(lights[0].Brightness, 0.48f);
		EXPECT_EQ(lights[0].RadiusNear, 5.0f);
		EXPECT_EQ(lights[0].RadiusFar, 120.0f);
		run.step(5);
		// The light loses 0.02 a frame, 0.1 over the five, while the sprite grows by 0.01 a frame
		// to 1.05.
		EXPECT_NEAR(WeaponTesting::lightsOf(*charge)[0].Intensity, 0.7f, 1.0e-5f);
		EXPECT_NEAR(charge->_renderer.GetScale().X, 1.05f, 1.0e-5f);
		EXPECT_FALSE(charge->GetState(ActorState::Destroyed));
		// The explosion plays a quarter of a second.
		run.step(15);
		// 20 frames after the blast, past the 15 that a quarter of a second takes at 60 frames a
		// second.
		EXPECT_TRUE(charge->GetState(ActorState::Destroyed));
	}

	// Uses a run of its own, not the TNTTest fixture, whose SetUp writes the content with the
	// default argument instead of 0.0f.
	TEST(TNTWithoutItsExplosionTest, AChargeWhoseExplosionIsMissingEndsAtOnceAndStillBlasts)
	{
		ActorRun run;
		WeaponTesting::writeWeaponContent(run, 0.0f);
		ASSERT_TRUE(run.start(WeaponTesting::weaponLevel(openRoom())));
		auto enemy = run.spawn<TestEnemy>({240.0f, 144.0f});
		enemy->weaponTarget = false;
		auto charge = WeaponTesting::placeCharge(run, {200.0f, 144.0f});
		charge->_fuseTime = 0.5f;
		run.step(2);
		EXPECT_TRUE(charge->GetState(ActorState::Destroyed));
		// The charge is already destroyed, yet the enemy got its one contact: the blast doesn't
		// wait for an animation.
		EXPECT_EQ(contactsFrom(enemy->contacts, charge.get()), 1u);
	}

	/** Two charges a player places, 80 pixels apart, the first beside a wall only TNT breaks: the run's digest. */
	std::uint64_t runChain()
	{
		// A new run for each call, reseeded before the level starts, so that two calls can be
		// compared by digest.
		ActorRun run;
		WeaponTesting::writeWeaponContent(run);
		PlayerContent::Write([&](const std::string& path, const std::string& bytes) { run.content().folder().Write(path, bytes); });
		ActorTesting::LevelSpec spec = WeaponTesting::weaponLevel({
			"########################",
			"#......................#",
			"#......................#",
			"#......................#",
			"#......1t..............#",
			"########################",
			"########################",
		});
		spec.players = {1};
		ActorRun::reseed();
		EXPECT_TRUE(run.start(spec));
		Zelk2::Actors::Player& player = *run.level().GetPlayers()[0];
		std::shared_ptr<ActorBase> owner = player.shared_from_this();
		run.step(30);
		// As the fire function places them: where the player stands, beside the wall, and 80 pixels back.
		auto first = WeaponTesting::placeCharge(run, player._position, owner);
		auto second = WeaponTesting::placeCharge(run, player._position - Vorn::Vector2f(80.0f, 0.0f), owner);
		EXPECT_EQ(first->_fuseTime, 40.0f);
		EXPECT_EQ(second->_fuseTime, 200.0f);
		// -1 means not yet exploded; the loop keeps only the first frame in which each charge is
		// seen exploded.
		std::int32_t firstAt = -1;
		std::int32_t secondAt = -1;
		for (std::int32_t frame = 1; frame <= 120; frame++) {
			run.step();
			if (firstAt < 0 && first->_exploded) {
				firstAt = frame;
			}
			if (secondAt < 0 && second->_exploded) {
				secondAt = frame;
			}
		}
		// 40 frames of fuse and one to go off, then 35 more for the second: frames 41 and 76. The
		// remaining 44 of the 120 frames give both explosions time to end.
		EXPECT_EQ(firstAt, 41);
		EXPECT_EQ(secondAt, firstAt + 35);
		EXPECT_TRUE(run.level().GetTileMap()->IsTileClear(8, 4));
		// One wall tile, paid for once. The second charge's box ends 72 pixels from its centre,
		// short of the wall's column.
		EXPECT_EQ(player._score, 50);
		EXPECT_TRUE(first->GetState(ActorState::Destroyed) && second->GetState(ActorState::Destroyed));
		return run.digest();
	}

	// The next test passes this test's name as a string to the fresh process, so the two have to
	// be renamed together.
	TEST(TNTChainTest, DigestOfTheChain)
	{
		Testing::PrintDigest(runChain());
	}

	TEST(TNTChainTest, TwoPlacedChargesChainTheSameEveryTimeAndInAFreshProcess)
	{
		const std::uint64_t first = runChain();
		EXPECT_EQ(runChain(), first);

		EXPECT_TRUE(Testing::SameDigestsInFreshProcess("DigestOfTheChain", {first}));
	}
}
