// The bird cage with the real player: a player's shot (which loses 1 health), charge or damaging touch
// opens it, freeing a bird of the cage's kind for that player, with its sound and four bursts; it is
// no longer solid and its event tile says open, so that a cage the level retires when the players
// leave comes back open when they return; a player who has a bird cannot open a second cage. Its
// state record carries whether it is open.

#include "../CreatureTestSupport.h"
#include "../ExtrasTestSupport.h"

#include <Zelk2/Actors/Environment/Bird.h>
#include <Zelk2/Actors/Explosion.h>
#include <Zelk2/Actors/Solid/BirdCage.h>
#include <Zelk2/Events/EventMap.h>

#include <gtest/gtest.h>

using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::SpecialMoveType;
using Zelk2::Actors::Environment::Bird;
using Zelk2::Actors::Solid::BirdCage;

using Zelk2::Actors::Player;
using Zelk2::Actors::PlayerType;

namespace
{
	// Cages made through the fixture all stand on this one spot, so a test that makes several
	// tells them apart by pointer and drives each with direct collision calls.
	constexpr Vorn::Vector2f CageAt = {300.0f, 272.0f};

	class BirdCageTest : public ::testing::Test
	{
	protected:
		// Both steps are fatal asserts: if the level does not start or settle, googletest skips
		// the test body, so the tests can use the player and the level without checking them
		// again.
		void SetUp() override
		{
			ASSERT_TRUE(extras.start(PlayerTesting::flatRows(), true));
			ASSERT_TRUE(extras.settle());
		}

		// The first parameter byte is the kind of bird held, the second whether the cage starts
		// open: {Bird::DivingKind, 0} is a closed cage, {0, 1} an open one. A null result is only
		// recorded as a failure here, because a fatal assert cannot be used in a function that
		// returns a value.
		BirdCage* cage(std::vector<std::uint8_t> params)
		{
			BirdCage* made = extras.spawn<BirdCage>(EventType::BirdCage, CageAt, std::move(params));
			EXPECT_NE(made, nullptr);
			return made;
		}

		ExtrasTesting::ExtrasRun extras;
	};

	TEST_F(BirdCageTest, APlayersShotChargeOrDamagingTouchOpensItAndFreesABirdForThePlayer)
	{
		Player& player = extras.player();
		enum class Breaker
		{
			Shot,
			Charge,
			Touch,
		};
		// The three rounds share one level and one player, so sounds and bursts are compared with
		// counts taken earlier in the same round, never with absolute numbers.
		for (const Breaker breaker : {Breaker::Shot, Breaker::Charge, Breaker::Touch}) {
			SCOPED_TRACE(int(breaker));
			// The bird won in the previous round has to go first, since a player who has one
			// cannot open another cage.
			player._bird = nullptr;
			const std::size_t sounds = extras.run.level().countSounds("Break");
			BirdCage* closed = cage({Bird::DivingKind, 0});
			EXPECT_FALSE(closed->_isOpen);
			EXPECT_TRUE(closed->GetState(ActorState::Solid | ActorState::BlockedBySolids));
			EXPECT_EQ(closed->_animation->State, 0u);
			EXPECT_EQ(closed->_renderer.GetLayer(), 500 - 16);
			const std::size_t bursts = WeaponTesting::explosionsOf(extras.run, 6);
			const std::size_t large = WeaponTesting::explosionsOf(extras.run, 9);

			// Declared outside the switch so that the shot or charge outlives its case and still
			// exists while the results are checked.
			std::shared_ptr<Fixtures::WeaponShot> shot;
			std::shared_ptr<Zelk2::Actors::Weapons::TNT> charge;
			switch (breaker) {
				case Breaker::Shot:
					shot = extras.shot(extras.owner(), 2);
					EXPECT_TRUE(closed->OnHandleCollision(shot.get()));
					// The shot was made with strength 2 but pays a single health point for opening
					// the cage. The clamp covers a shot whose maximum is already 0, which stays at
					// 0.
					EXPECT_EQ(shot->_hitPoints, std::max(shot->_maxHitPoints - 1, 0)) << "the shot loses 1 health";
					break;
				case Breaker::Charge:
					charge = extras.charge(extras.owner());
					EXPECT_TRUE(closed->OnHandleCollision(charge.get()));
					break;
				case Breaker::Touch:
					// Touching counts only during a damaging move, so the move is set just around
					// the call and cleared before the remaining checks.
					player._currentSpecialMove = SpecialMoveType::Sidekick;
					EXPECT_TRUE(closed->OnHandleCollision(&player));
					player._currentSpecialMove = SpecialMoveType::None;
					break;
			}
			// Fatal, because the next lines read through the bird pointer.
			ASSERT_NE(player._bird, nullptr);
			EXPECT_EQ(player._bird->_type, Bird::DivingKind);
			EXPECT_EQ(player._bird->_player, &player);
			EXPECT_TRUE(closed->_isOpen);
			EXPECT_FALSE(closed->GetState(ActorState::Solid | ActorState::BlockedBySolids));
			EXPECT_EQ(closed->_animation->State, 32u);
			EXPECT_EQ(extras.run.level().countSounds("Break"), sounds + 1);
			// The four bursts are three of number 6 and one of number 9, counted against the
			// totals from before the cage opened.
			EXPECT_EQ(WeaponTesting::explosionsOf(extras.run, 6), bursts + 3);
			EXPECT_EQ(WeaponTesting::explosionsOf(extras.run, 9), large + 1);

			// Open, it takes no more shots.
			auto more = extras.shot(extras.owner());
			EXPECT_FALSE(closed->OnHandleCollision(more.get()));
			extras.run.step();
		}
	}

	TEST_F(BirdCageTest, APlayerWithABirdCannotOpenASecondCageAndNoOnesShotOpensNone)
	{
		Player& player = extras.player();
		ASSERT_TRUE(player.SpawnBird(0, player._position));
		// Holding a second reference keeps the first bird alive, so the later comparison proves it
		// is the same object and not a new one at a reused address.
		const std::shared_ptr<Bird> first = player._bird;
		BirdCage* closed = cage({1, 0});
		auto shot = extras.shot(extras.owner());
		EXPECT_FALSE(closed->OnHandleCollision(shot.get()));
		EXPECT_FALSE(closed->_isOpen);
		EXPECT_TRUE(closed->GetState(ActorState::Solid));
		EXPECT_EQ(player._bird, first);
		// A refused shot is not used up by the cage.
		EXPECT_FALSE(shot->GetState(ActorState::Destroyed));

		// Without a bird the player could open the cage, so each refusal below must come from the
		// shot or the touch itself.
		player._bird = nullptr;
		auto stray = extras.shot(nullptr);
		EXPECT_FALSE(closed->OnHandleCollision(stray.get()));
		auto weak = extras.shot(extras.owner(), 0);
		EXPECT_FALSE(closed->OnHandleCollision(weak.get())) << "a shot without strength";
		EXPECT_FALSE(closed->OnHandleCollision(&player)) << "a player not in a damaging state";
		EXPECT_FALSE(closed->_isOpen);
		EXPECT_EQ(player._bird, nullptr);
	}

	TEST(BirdCageLevelTest, ACageOpenedInTheLevelComesBackOpenWhenThePlayersReturn)
	{
		ExtrasTesting::ExtrasRun extras;
		// The level is 80 tiles wide so that the player can go far enough for the cage to be
		// retired; the cage is in column 6 and the floor fills the bottom row.
		std::vector<std::string> rows(10, std::string(80, '.'));
		rows[8][6] = 'C';
		rows[8][3] = 'S';
		rows[9] = std::string(80, '#');
		ASSERT_TRUE(extras.start(rows, true, {1}, 32767, {{'C', LevelTesting::event(EventType::BirdCage, {0, 0})}}));
		ASSERT_TRUE(extras.settle());
		std::vector<BirdCage*> cages = extras.run.actorsOf<BirdCage>();
		ASSERT_EQ(cages.size(), 1u);
		BirdCage& first = *cages[0];
		EXPECT_FALSE(first._isOpen);
		auto shot = extras.shot(extras.owner());
		ASSERT_TRUE(first.OnHandleCollision(shot.get()));
		// The lookup hands back a pointer to the tile's own parameter bytes. The fatal assert on
		// the event type comes before they are read.
		std::uint8_t* params = nullptr;
		ASSERT_EQ(extras.run.level().GetEventMap()->GetEventByTile(first._eventTile.X, first._eventTile.Y, &params), EventType::BirdCage);
		EXPECT_EQ(params[0], 0);
		EXPECT_EQ(params[1], 1) << "its tile says open";

		// The players leave: the cage is retired. They come back: its tile spawns it again, open.
		Player& player = extras.player();
		const Vorn::Vector2f home = player._position;
		// Column 75 is x = 75 * 32 = 2400, while the cage's column begins at 6 * 32 = 192. The
		// height is kept. From here on the reference to the first cage must not be used, as that
		// actor leaves the level.
		player.SetPosition(Vorn::Vector2f(75 * 32.0f, home.Y));
		extras.run.step(2);
		EXPECT_TRUE(extras.run.actorsOf<BirdCage>().empty());
		player.SetPosition(home);
		extras.run.step(2);
		cages = extras.run.actorsOf<BirdCage>();
		ASSERT_EQ(cages.size(), 1u);
		EXPECT_TRUE(cages[0]->_isOpen);
		EXPECT_FALSE(cages[0]->GetState(ActorState::Solid));
		EXPECT_EQ(cages[0]->_animation->State, 32u);
		const std::size_t birds = extras.run.actorsOf<Bird>().size();
		// Taking the bird away leaves the open cage as the only reason for the shot to be refused.
		player._bird = nullptr;
		auto again = extras.shot(extras.owner());
		EXPECT_FALSE(cages[0]->OnHandleCollision(again.get())) << "an open cage frees no second bird";
		EXPECT_EQ(extras.run.actorsOf<Bird>().size(), birds);
	}

	TEST_F(BirdCageTest, TheStateRecordCarriesWhetherItIsOpen)
	{
		BirdCage* opened = cage({0, 1});
		EXPECT_TRUE(opened->_isOpen);
		EXPECT_FALSE(opened->GetState(ActorState::Solid));
		const std::string bytes = CreatureTesting::serialize(*opened);
		// The seed starts with one byte for the class index, followed by the record itself.
		const std::string seed = std::string(1, char(ObjectTesting::classIndex(EventType::BirdCage)));
		Testing::KeepFuzzSeed("ActorStateFuzzer", seed + bytes);

		// Read into a closed cage it opens it, silently and without a bird.
		BirdCage* closed = cage({0, 0});
		CreatureTesting::deserialize(*closed, bytes);
		EXPECT_TRUE(closed->_isOpen);
		EXPECT_FALSE(closed->GetState(ActorState::Solid | ActorState::BlockedBySolids));
		EXPECT_EQ(closed->_animation->State, 32u);
		EXPECT_EQ(extras.player()._bird, nullptr);
		// An absolute zero works here because each test starts its own level and nothing has been
		// broken in this one.
		EXPECT_EQ(extras.run.level().countSounds("Break"), 0u);

		// A closed record never closes an open cage, and a byte other than 0 or 1 is refused.
		std::string closedRecord = bytes;
		// The open flag is the last byte of the record, so only that byte changes; the rest still
		// describes an opened cage.
		closedRecord.back() = 0;
		Testing::KeepFuzzSeed("ActorStateFuzzer", seed + closedRecord);
		CreatureTesting::deserialize(*closed, closedRecord);
		EXPECT_TRUE(closed->_isOpen);
		EXPECT_FALSE(closed->GetState(ActorState::Solid));
		// A new cage is needed, since the one above is open by now and could not show that a
		// refused record leaves a closed cage shut.
		BirdCage* shut = cage({0, 0});
		std::string hostile = closedRecord;
		hostile.back() = 7;
		// Capturing must begin before the record is read, or the message about the bad byte would
		// be missed.
		Testing::LogCapture log;
		CreatureTesting::deserialize(*shut, hostile);
		EXPECT_TRUE(log.contains("neither 0 nor 1"));
		EXPECT_FALSE(shut->_isOpen);
		EXPECT_TRUE(shut->GetState(ActorState::Solid)) << "a closed cage stays solid whatever the record's bits";
		EXPECT_EQ(shut->_animation->State, 0u) << "and looks closed";
	}
}
