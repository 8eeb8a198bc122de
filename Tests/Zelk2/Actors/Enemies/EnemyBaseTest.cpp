// The enemy base: health by difficulty, damage and freezing by shots and charges, the hurt blink, the
// score for whoever killed it, the random drops, settling onto the ground, the walking test and the
// state record. The falling pole's and the push box's damage are shown with those classes.

#include "../CreatureTestSupport.h"

#include <Zelk2/Actors/Collectibles/CollectibleBase.h>
#include <Zelk2/Actors/Enemies/EnemyBase.h>

#include <gtest/gtest.h>

#include <map>

using CreatureTesting::CreatureRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::RendererType;
using Zelk2::Actors::Enemies::EnemyBase;
using Zelk2::GameDifficulty;

namespace
{
	/** An enemy of the base's behaviour: base health from parameter byte 0 (3 when 0), score 300, the probe's looks, settled like a walker. */
	class TestEnemy : public EnemyBase
	{
	public:
		bool OnActivated(const Zelk2::Actors::ActorActivationDetails& details) override
		{
			// EventParams is null-checked before byte 0 is read, so an enemy without parameters
			// gets the same base health of 3 as one whose byte is 0. The difficulty then scales
			// that base.
			SetHealthByDifficulty(details.EventParams != nullptr && details.EventParams[0] != 0 ? details.EventParams[0] : 3);
			_scoreValue = 300;
			RequestMetadata(ActorTesting::Probe::Path);
			SetAnimation(Zelk2::AnimState(ActorTesting::Probe::Loop));
			// Both bits are required: without gravity or tile collisions the enemy stays exactly
			// where it was put.
			if (GetState(ActorState::Gravity) && GetState(ActorState::TileCollisions)) {
				PlaceOnGround();
			}
			return true;
		}
		using EnemyBase::ByFacing;
	};

	const std::vector<std::string> Room = {"........", "........", "........", "........", "########"};
	// The floor is row 4 here, one lower than in the walking cases, so its top is 4 * 32 = 128.
	constexpr float FloorTop = 128.0f;

	struct DifficultyCase
	{
		std::uint8_t base;
		GameDifficulty difficulty;
		std::int32_t health;
	};

	class EnemyHealthTest : public ::testing::TestWithParam<DifficultyCase>
	{
	};

	TEST_P(EnemyHealthTest, HealthFollowsTheDifficultyAndNeverStartsBelowOne)
	{
		const DifficultyCase& c = GetParam();
		CreatureRun creatures;
		// The difficulty has to be set when the level starts, because health is worked out once,
		// while the enemy is activated.
		ASSERT_TRUE(creatures.start(Room, true, {}, c.difficulty));
		auto enemy = creatures.run.create<TestEnemy>({64.0f, 64.0f}, {}, Zelk2::EventType::Empty, {c.base});
		EXPECT_EQ(enemy->_hitPoints, c.health);
		EXPECT_EQ(enemy->_maxHitPoints, c.health);
	}

	// The rows fit a factor of 0.6 for Easy and 1.4 for Hard, rounded to the nearest whole number.
	// Base 3 gives 1.8, so 2, and 4.2, so 4; base 2 gives 1.2, so 1, and 2.8, so 3. Base 1 stays
	// at 1 both ways.
	INSTANTIATE_TEST_SUITE_P(Difficulties, EnemyHealthTest,
		::testing::Values(DifficultyCase{3, GameDifficulty::Easy, 2}, DifficultyCase{3, GameDifficulty::Normal, 3},
			DifficultyCase{3, GameDifficulty::Hard, 4}, DifficultyCase{2, GameDifficulty::Easy, 1}, DifficultyCase{2, GameDifficulty::Hard, 3},
			DifficultyCase{1, GameDifficulty::Easy, 1}, DifficultyCase{1, GameDifficulty::Hard, 1}, DifficultyCase{10, GameDifficulty::Easy, 6},
			DifficultyCase{10, GameDifficulty::Hard, 14}));

	class EnemyBaseTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(creatures.start(Room));
			enemy = creatures.run.spawn<TestEnemy>({64.0f, CreatureTesting::standingY(FloorTop)});
		}

		CreatureRun creatures;
		std::shared_ptr<TestEnemy> enemy;
	};

	TEST_F(EnemyBaseTest, AShotOfStrengthZeroDealsNoDamageButStillFreezesAndThaws)
	{
		auto freezer = creatures.shot<ActorTesting::FreezerShot>(0);
		EXPECT_FALSE(enemy->OnHandleCollision(freezer.get()));
		EXPECT_EQ(enemy->_hitPoints, 3);
		EXPECT_GT(enemy->_freezeFrames, 100.0f);
		EXPECT_TRUE(enemy->_renderer._paused);

		auto toaster = creatures.shot<ActorTesting::ToasterShot>(0);
		EXPECT_FALSE(enemy->OnHandleCollision(toaster.get()));
		EXPECT_EQ(enemy->_hitPoints, 3);
		// The ice breaks on the next update.
		EXPECT_LE(enemy->_freezeFrames, 1.0f);
		// The thawing shot only cuts the remaining time to at most one frame. This step lets the
		// normal countdown reach its end, which is where the breaking sound is played, and it must
		// be heard exactly once.
		creatures.run.step();
		EXPECT_LE(enemy->_freezeFrames, 0.0f);
		EXPECT_EQ(creatures.run.level().countCommonSounds("IceBreak"), 1u);
	}

	TEST_F(EnemyBaseTest, AnInvulnerableEnemyTakesNoDamageButIsStillFrozen)
	{
		enemy->SetState(ActorState::Invulnerable, true);
		auto freezer = creatures.shot<ActorTesting::FreezerShot>(2);
		enemy->OnHandleCollision(freezer.get());
		EXPECT_EQ(enemy->_hitPoints, 3);
		EXPECT_GT(enemy->_freezeFrames, 100.0f);
		// Being a weapon target follows the invulnerable state directly, so clearing that state is
		// enough to make the enemy a target again.
		EXPECT_FALSE(enemy->IsWeaponTarget(nullptr));
		enemy->SetState(ActorState::Invulnerable, false);
		EXPECT_TRUE(enemy->IsWeaponTarget(nullptr));
	}

	TEST_F(EnemyBaseTest, AChargeCostsFiveHealthAndIsHandled)
	{
		// The default health of 3 would not survive a charge. Starting from 8 leaves 3, which
		// shows the exact cost and that the result is true even though the enemy lives.
		enemy->_hitPoints = 8;
		auto tnt = creatures.charge();
		EXPECT_TRUE(enemy->OnHandleCollision(tnt.get()));
		EXPECT_EQ(enemy->_hitPoints, 3);
	}

	TEST_F(EnemyBaseTest, TheBlinkLastsSixFramesAndAFrozenEnemyDoesNotBlink)
	{
		auto shot = creatures.shot(1);
		enemy->OnHandleCollision(shot.get());
		EXPECT_EQ(enemy->_renderer.GetRendererType(), RendererType::WhiteMask);
		// Four of the six frames pass before the second hit. Without a restart only two would be
		// left, and the check after five more steps would find the default renderer.
		creatures.run.step(4);
		// A second hit restarts the six frames.
		enemy->OnHandleCollision(shot.get());
		EXPECT_FLOAT_EQ(enemy->_hurtBlinkTime, 6.0f);
		creatures.run.step(5);
		EXPECT_EQ(enemy->_renderer.GetRendererType(), RendererType::WhiteMask);
		creatures.run.step();
		EXPECT_EQ(enemy->_renderer.GetRendererType(), RendererType::Default);

		enemy->_freezeFrames = 50.0f;
		// The earlier blink has already run out, so a time at or below zero here means that this
		// hit started no new one.
		enemy->DecreaseHealth(1, shot.get());
		EXPECT_LE(enemy->_hurtBlinkTime, 0.0f);
	}

	TEST_F(EnemyBaseTest, TheScoreGoesOnceToTheShotsOwner)
	{
		auto player = creatures.recordingPlayer();
		// Strength 3 equals the enemy's full health, so this single hit kills it and triggers the
		// score.
		auto shot = creatures.shot(3, player);
		enemy->OnHandleCollision(shot.get());
		EXPECT_TRUE(enemy->GetState(ActorState::Destroyed));
		ASSERT_EQ(player->callsOf("AddScore").size(), 1u);
		EXPECT_EQ(player->callsOf("AddScore")[0].First, 300.0f);
		// Clearing the score value is what keeps it from being given twice: the later call with
		// the same shot adds nothing.
		EXPECT_EQ(enemy->_scoreValue, 0u);
		// Given once: a later hand-over finds nothing left to give.
		const std::int32_t score = player->_score;
		enemy->AddScoreToCollider(shot.get());
		EXPECT_EQ(player->_score, score);
	}

	struct ScorerCase
	{
		const char* name;
		/** 0 the player itself, 1 its shot, 2 its charge, 3 a shot whose owner is gone, 4 a charge without owner, 5 nothing. */
		int collider;
		bool scored;
	};

	class EnemyScoreTest : public ::testing::TestWithParam<ScorerCase>
	{
	};

	TEST_P(EnemyScoreTest, TheScoreReachesThePlayerBehindTheColliderOrNobody)
	{
		const ScorerCase& c = GetParam();
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto enemy = creatures.run.spawn<TestEnemy>({64.0f, CreatureTesting::standingY(FloorTop)});
		auto player = creatures.recordingPlayer();
		std::shared_ptr<Zelk2::Actors::ActorBase> collider;
		// Each case builds only the collider; the player exists in all of them, so an unexpected
		// score would show up in its recorded calls. The default case leaves the pointer null.
		switch (c.collider) {
			case 0: collider = player; break;
			case 1: collider = creatures.shot(1, player); break;
			case 2: collider = creatures.charge(player); break;
			case 3: {
				// The player who fired it has left: the shot's owner is null.
				collider = creatures.shot(1);
				break;
			}
			case 4: collider = creatures.charge(); break;
			default: break;
		}
		// Perish is called directly because the player, for one, need not deal damage. The test is
		// about who gets the score, not about what kills.
		enemy->Perish(collider.get());
		EXPECT_EQ(player->callsOf("AddScore").size(), c.scored ? 1u : 0u) << c.name;
		// The value is cleared even when nobody could receive it, so a death without a scorer also
		// uses it up.
		EXPECT_EQ(enemy->_scoreValue, 0u) << c.name;
	}

	INSTANTIATE_TEST_SUITE_P(Colliders, EnemyScoreTest,
		::testing::Values(ScorerCase{"player", 0, true}, ScorerCase{"shot", 1, true}, ScorerCase{"charge", 2, true},
			ScorerCase{"ownerless shot", 3, false}, ScorerCase{"ownerless charge", 4, false}, ScorerCase{"none", 5, false}),
		[](const ::testing::TestParamInfo<ScorerCase>& info) {
			std::string name = info.param.name;
			// GoogleTest allows only letters, digits and underscores in parameter names, so
			// "ownerless shot" becomes "ownerless_shot".
			std::replace(name.begin(), name.end(), ' ', '_');
			return name;
		});

	TEST_F(EnemyBaseTest, TenThousandKillsDropHalfNothingAndTheRestAsWeighted)
	{
		std::map<Zelk2::EventType, std::int32_t> drops;
		constexpr std::int32_t Kills = 10000;
		for (std::int32_t i = 0; i < Kills; i++) {
			const std::size_t before = creatures.run.level().GetActors().size();
			// The drop is asked for directly and the enemy stays alive, so one enemy can stand in
			// for all ten thousand kills.
			enemy->TryGenerateRandomDrop();
			auto actors = creatures.run.level().GetActors();
			if (actors.size() > before) {
				ASSERT_EQ(actors.size(), before + 1);
				// A new drop is appended to the level's actors, so the last entry is the one just
				// made.
				Zelk2::Actors::ActorBase* drop = actors[actors.size() - 1].get();
				ASSERT_NE(drop->As<Zelk2::Actors::Collectibles::CollectibleBase>(), nullptr);
				EXPECT_EQ(drop->_position.X, enemy->_position.X);
				drops[drop->_eventType]++;
				// Marking the drop only schedules its removal. The step after every 500 rounds
				// clears the marked ones, which keeps the actor list short without running a frame
				// for each kill.
				drop->SetState(ActorState::Destroyed, true);
			}
			if (i % 500 == 499) {
				// The level removes the destroyed drops at the end of a frame.
				creatures.run.step();
			}
		}
		std::int32_t dropped = 0;
		for (const auto& [type, count] : drops) {
			dropped += count;
		}
		// The number of types is checked before the lookups below, because operator[] on the map
		// would insert a missing type with a count of 0.
		EXPECT_EQ(drops.size(), 3u);
		// The three shares 0.1, 0.1 and 0.3 add up to the half that drops something. With 10,000
		// draws the standard deviation at 0.5 is 0.005, so the tolerance of 0.02 is four of them.
		EXPECT_NEAR(double(Kills - dropped) / Kills, 0.5, 0.02);
		EXPECT_NEAR(double(drops[Zelk2::EventType::CarrotCollectible]) / Kills, 0.1, 0.015);
		EXPECT_NEAR(double(drops[Zelk2::EventType::FastFireCollectible]) / Kills, 0.1, 0.015);
		EXPECT_NEAR(double(drops[Zelk2::EventType::GemCollectible]) / Kills, 0.3, 0.02);
	}

	struct PlacementCase
	{
		const char* name;
		/** The hitbox's bottom above the floor's top (negative: inside the floor). */
		float above;
		/** How far the activation moves it down (negative: up); it stops one 4-pixel step short of touching the floor. */
		float moved;
	};

	class EnemyPlacementTest : public ::testing::TestWithParam<PlacementCase>
	{
	};

	TEST_P(EnemyPlacementTest, AnEnemyIsSettledOntoTheGroundAtActivation)
	{
		const PlacementCase& c = GetParam();
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		// Y grows downwards, so subtracting raises the enemy above the floor, and a negative value
		// pushes it in.
		const float y = CreatureTesting::standingY(FloorTop) - c.above;
		auto enemy = creatures.run.spawn<TestEnemy>({64.0f, y});
		EXPECT_FLOAT_EQ(enemy->_position.Y - y, c.moved) << c.name;
		EXPECT_FLOAT_EQ(enemy->_hitbox.B, FloorTop - c.above + c.moved) << c.name;
		// The enemy placed 60 pixels up still hangs 20 pixels above the floor after activation, so
		// it is left out here; its fall has a test of its own.
		if (c.above <= 20.0f) {
			// Settled: it stands on the floor within a few frames.
			creatures.run.step(10);
			EXPECT_TRUE(enemy->GetState(ActorState::Grounded)) << c.name;
		}
	}

	// The search moves in steps of 4 pixels. From 20 above, a fifth step would touch the floor, so
	// it stops at 16. From 60 it gives up after 40. From 10 inside, lifts of 4 and 8 are still
	// blocked and 12 is free, leaving the bottom 2 pixels above the floor.
	INSTANTIATE_TEST_SUITE_P(Heights, EnemyPlacementTest,
		::testing::Values(PlacementCase{"settles from 20 pixels", 20.0f, 16.0f}, PlacementCase{"drops at most 40 pixels", 60.0f, 40.0f},
			PlacementCase{"lifted by the first free try", -10.0f, -12.0f}),
		[](const ::testing::TestParamInfo<PlacementCase>& info) {
			std::string name = info.param.name;
			std::replace(name.begin(), name.end(), ' ', '_');
			return name;
		});

	TEST(EnemyPlacementFallTest, AnEnemyPlacedHighFallsTheRestWithGravity)
	{
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(Room));
		auto enemy = creatures.run.spawn<TestEnemy>({64.0f, CreatureTesting::standingY(FloorTop) - 60.0f});
		// Activation covers 40 of the 60 pixels; these frames give gravity time for the remaining
		// 20.
		creatures.run.step(60);
		EXPECT_TRUE(enemy->GetState(ActorState::Grounded));
		EXPECT_NEAR(enemy->_hitbox.B, FloorTop, 2.0f);
	}

	struct StepCase
	{
		const char* name;
		std::vector<std::string> rows;
		float x;
		float offset;
		bool allowed;
	};

	class EnemyWalkingTest : public ::testing::TestWithParam<StepCase>
	{
	};

	TEST_P(EnemyWalkingTest, AWalkerMayStepOnlyOntoGroundWithoutAWallOrAMarker)
	{
		const StepCase& c = GetParam();
		CreatureRun creatures;
		ASSERT_TRUE(creatures.start(c.rows));
		// The floor's top is row 3's: y 96.
		auto enemy = creatures.run.spawn<TestEnemy>({c.x, CreatureTesting::standingY(96.0f)});
		// CanMoveToPosition changes the state bits while it probes, so the state is kept here to
		// compare afterwards.
		const ActorState state = enemy->_state;
		EXPECT_EQ(enemy->CanMoveToPosition(c.offset), c.allowed) << c.name;
		EXPECT_EQ(enemy->_state, state) << "the test's own state bits are restored";
	}

	// Column 3 starts at x 96. The ledge, wall and gap cases stand close to it, so a step of 4
	// pixels is enough to bring the hitbox to the edge. The marker case steps from 80 by 16 to
	// land on 96, the marker's column. The gap case shows that a hole of one pixel does not count
	// as a ledge.
	INSTANTIATE_TEST_SUITE_P(Steps, EnemyWalkingTest,
		::testing::Values(StepCase{"open floor", {"........", "........", "........", "########"}, 88.0f, 4.0f, true},
			StepCase{"open floor leftwards", {"........", "........", "........", "########"}, 88.0f, -4.0f, true},
			StepCase{"ledge", {"........", "........", "........", "###....."}, 88.0f, 4.0f, false},
			StepCase{"ledge leftwards", {"........", "........", "........", "...#####"}, 104.0f, -4.0f, false},
			StepCase{"wall", {"........", "........", "...#....", "########"}, 88.0f, 4.0f, false},
			StepCase{"stop marker", {"........", "........", "...e....", "########"}, 80.0f, 16.0f, false},
			StepCase{"one-pixel gap", {"........", "........", "........", "###!####"}, 100.0f, 4.0f, true}),
		[](const ::testing::TestParamInfo<StepCase>& info) {
			std::string name = info.param.name;
			for (char& ch : name) {
				// Case names hold a hyphen as well as spaces, so every character that is not a
				// letter or digit is replaced. The cast matters because isalnum is undefined for
				// negative char values.
				ch = (std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
			}
			return name;
		});

	TEST_F(EnemyBaseTest, TheStateRecordEndsWithTheFlagsAndTheScore)
	{
		const std::string base = [&] {
			Haxel::IO::MemoryStream out(128);
			// The qualified call bypasses the override and writes only the parent's part. Its
			// length tells where the enemy's own bytes begin, so the test survives changes to the
			// parent's record.
			enemy->ActorBase::OnSerialize(out);
			return std::string(reinterpret_cast<const char*>(out.GetBuffer()), std::size_t(out.GetSize()));
		}();
		enemy->_canHurtPlayer = false;
		const std::string bytes = CreatureTesting::serialize(*enemy);
		// Score 300 takes two bytes: 0xAC 0x02.
		ASSERT_EQ(bytes.size(), base.size() + 3);
		// Bit 0 is the weapon target flag, still set, and bit 1 is the flag for hurting the
		// player, cleared above.
		EXPECT_EQ(std::uint8_t(bytes[base.size()]), 0x01);
		// The score is written seven bits at a time, lowest first. 300 is 2 * 128 + 44, so the
		// first byte is 44 (0x2C) plus the continuation bit 0x80, and the second is 2.
		EXPECT_EQ(std::uint8_t(bytes[base.size() + 1]), 0xAC);
		EXPECT_EQ(std::uint8_t(bytes[base.size() + 2]), 0x02);

		auto restored = creatures.run.spawn<TestEnemy>({128.0f, CreatureTesting::standingY(FloorTop)});
		// The blink time is not part of the record. A running blink is set here to show that
		// loading a state ends it.
		restored->_hurtBlinkTime = 4.0f;
		restored->_scoreValue = 0;
		CreatureTesting::deserialize(*restored, bytes);
		EXPECT_TRUE(restored->_isWeaponTarget);
		EXPECT_FALSE(restored->_canHurtPlayer);
		EXPECT_EQ(restored->_scoreValue, 300u);
		EXPECT_LE(restored->_hurtBlinkTime, 0.0f);
	}

	TEST_F(EnemyBaseTest, UnknownFlagBitsInAStateRecordAreRefusedWithAWarning)
	{
		std::string bytes = CreatureTesting::serialize(*enemy);
		// The flags sit third from the end, before the two score bytes. 0x06 has the unknown bit 2
		// set and bit 0 clear, so a weapon target flag that is still true shows that the whole
		// byte was refused, not just its unknown bit.
		bytes[bytes.size() - 3] = char(0x06);
		enemy->_canHurtPlayer = true;
		Testing::LogCapture log;
		CreatureTesting::deserialize(*enemy, bytes);
		EXPECT_TRUE(enemy->_isWeaponTarget);
		EXPECT_TRUE(enemy->_canHurtPlayer);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "unknown flag bits"));
	}
}
