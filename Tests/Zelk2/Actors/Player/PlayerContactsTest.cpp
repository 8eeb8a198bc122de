// The character's contacts on a character of the real level, against the classes it meets: hurt by
// an enemy or shielded, the stomp that ignores enemies while it winds up and bounces off them after,
// a frozen enemy broken by speed, a shell broken by a move, springs and their launch, bonus warps
// paid to the coin, two players pushed apart, floors that land, float or hurt.

#include "PlayerTestSupport.h"

#include <Zelk2/Actors/Enemies/EnemyBase.h>
#include <Zelk2/Actors/Enemies/TurtleShell.h>
#include <Zelk2/Actors/Environment/BonusWarp.h>
#include <Zelk2/Actors/Environment/Spring.h>
#include <Zelk2/Actors/Explosion.h>

#include <gtest/gtest.h>

#include <cmath>

using PlayerTesting::Player;
using PlayerTesting::PlayerRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::PlayerType;
using Zelk2::Actors::SpecialMoveType;
using Zelk2::Actors::Enemies::EnemyBase;
using namespace Zelk2::Actors::PlayerPhysics;

namespace
{
	/** An enemy whose ice breaks when it perishes, as the enemies' own perishing does. */
	class ThawingEnemy : public EnemyBase
	{
	public:
		// Clears the freeze before the base class handles the death, so the player's code, back
		// from dealing the damage, sees an enemy that is no longer frozen. The dying case of the
		// frozen-enemy test depends on this order.
		bool OnPerish(ActorBase* collider) override
		{
			_freezeFrames = 0.0f;
			return EnemyBase::OnPerish(collider);
		}
	};

	// Holds one running level per test. A test calls start() before player() or enemy(), then
	// mostly calls the player's contact handlers directly instead of waiting for the level loop to
	// find the collision. Tests that need both rule sets, or a clean level per case, create their
	// own PlayerRun instead.
	class PlayerContactsTest : public ::testing::Test
	{
	protected:
		void start(bool reforged = true, std::vector<std::uint8_t> players = {1}, std::vector<std::string> rows = PlayerTesting::flatRows(),
			std::map<char, LevelTesting::Symbol> symbols = {})
		{
			ASSERT_TRUE(run.start(rows, reforged, std::move(players), 32767, std::move(symbols)));
			ASSERT_TRUE(run.settle());
		}

		Player& player(std::size_t index = 0)
		{
			return run.player(index);
		}

		// Spawns the enemy 20 pixels to the right of the first player, so the level must have been
		// started. The side matters: a hurt from this enemy pushes to the left, which the sign of
		// the expected push relies on. A `frozen` above zero starts it in ice.
		template<class T = EnemyBase>
		std::shared_ptr<T> enemy(std::int32_t health, float frozen = 0.0f)
		{
			std::shared_ptr<T> actor = run.run.spawn<T>(player()._position + Vorn::Vector2f(20.0f, 0.0f));
			actor->_hitPoints = health;
			actor->_maxHitPoints = health;
			actor->_freezeFrames = frozen;
			return actor;
		}

		PlayerRun run;
	};

	TEST_F(PlayerContactsTest, AShieldAbsorbsHitsForFree300FramesOrLessFromItsEnd)
	{
		start();
		struct Case
		{
			float shield;
			float after;
		};
		// A hit costs the shield 300 frames only when more than that is left: 700 becomes 400 and
		// 301 becomes 1, while 300 and 250 stay as they are. The pair 300 and 301 pins the
		// boundary.
		for (const Case& c : {Case{250.0f, 250.0f}, Case{300.0f, 300.0f}, Case{700.0f, 400.0f}, Case{301.0f, 1.0f}}) {
			SCOPED_TRACE(c.shield);
			// The pass before leaves 180 frames of invulnerability, which must go before the next
			// hit can count.
			player().SetInvulnerability(0.0f, 0);
			player().SetShield(Zelk2::Actors::ShieldType::Fire, c.shield);
			std::shared_ptr<EnemyBase> hurting = enemy(3);
			// Sounds add up over the cases in the same level, so each case compares with the count
			// just before its own hit.
			const std::size_t soft = run.run.level().countSounds("HurtSoft");
			EXPECT_FALSE(player().OnHandleCollision(hurting.get())) << "the enemy's own handler runs too";
			EXPECT_FLOAT_EQ(player()._shieldTime, c.after);
			EXPECT_EQ(player()._hitPoints, 5);
			EXPECT_TRUE(player().GetState(ActorState::Invulnerable));
			EXPECT_FLOAT_EQ(player()._invulnerableTime, 180.0f);
			EXPECT_EQ(run.run.level().countSounds("HurtSoft"), soft + 1);
			EXPECT_EQ(hurting->_hitPoints, 3);
		}

		// Without a shield the enemy hurts, pushing away from it; a harmless one does not.
		player().SetShield(Zelk2::Actors::ShieldType::None, 0.0f);
		// Cleared once for both contacts below. The harmless enemy must not grant invulnerability
		// either, or the second enemy could not take the hit point.
		player().SetInvulnerability(0.0f, 0);
		std::shared_ptr<EnemyBase> harmless = enemy(3);
		harmless->_canHurtPlayer = false;
		EXPECT_FALSE(player().OnHandleCollision(harmless.get()));
		EXPECT_EQ(player()._hitPoints, 5);
		std::shared_ptr<EnemyBase> right = enemy(3);
		EXPECT_FALSE(player().OnHandleCollision(right.get()));
		EXPECT_EQ(player()._hitPoints, 4);
		EXPECT_FLOAT_EQ(player()._pushForce.X, -HurtPush);
	}

	TEST_F(PlayerContactsTest, TheButtstompWindUpLeavesEnemiesAloneAndItsFallStompsThem)
	{
		for (const bool reforged : {false, true}) {
			SCOPED_TRACE(reforged ? "Reforged" : "Legacy");
			PlayerRun local;
			ASSERT_TRUE(local.start(PlayerTesting::flatRows(), reforged));
			ASSERT_TRUE(local.settle());
			Player& p = local.player();
			// Lifting the player 80 pixels and clearing Grounded puts it in the air, where the
			// stomp is started.
			p.SetPosition(p._position - Vorn::Vector2f(0.0f, 80.0f));
			p.SetState(ActorState::Grounded, false);
			p.StartButtstomp();
			// The running transition is the wind-up itself. Without it the expectations below
			// would be checking some other phase of the move.
			ASSERT_NE(p._transition, nullptr);
			std::shared_ptr<EnemyBase> target = local.run.spawn<EnemyBase>(p._position);
			target->_hitPoints = 10;
			EXPECT_FALSE(p.OnHandleCollision(target.get())) << "the wind-up";
			EXPECT_EQ(target->_hitPoints, 10);
			EXPECT_EQ(p._hitPoints, 5) << "nothing on the player's side either";
			EXPECT_FALSE(p.IsInDamagingState());
		}
	}

	TEST_F(PlayerContactsTest, AStompBouncesOffAnEnemyBy15Point166666InLegacyAndSixTenthsOfTheFallInReforged)
	{
		struct Case
		{
			bool reforged;
			float fall;
			float bounce;
		};
		// Legacy bounces at one fixed speed, whether the fall was at full stomp speed or at 4.
		// Reforged returns 0.6 of the fall: 5 gives -3, and the full speed gives -5.4.
		for (const Case& c : {Case{false, Legacy::ButtstompSpeed, -Legacy::StompBounceSpeed}, Case{false, 4.0f, -Legacy::StompBounceSpeed},
				 Case{true, Reforged::ButtstompSpeed, -5.4f}, Case{true, 5.0f, -3.0f}}) {
			SCOPED_TRACE(std::string(c.reforged ? "Reforged " : "Legacy ") + std::to_string(c.fall));
			PlayerRun local;
			ASSERT_TRUE(local.start(PlayerTesting::flatRows(), c.reforged));
			ASSERT_TRUE(local.settle());
			Player& p = local.player();
			// Builds the falling phase by hand: the move, its animation state 0x100, no ground and
			// a downward speed. StartButtstomp is not called, so no wind-up transition stands in
			// the way of the hit.
			p._currentSpecialMove = SpecialMoveType::Buttstomp;
			p.SetAnimation(Zelk2::AnimState(0x100));
			p.SetState(ActorState::Grounded, false);
			p._velocity.Y = c.fall;
			std::shared_ptr<EnemyBase> target = local.run.spawn<EnemyBase>(p._position);
			target->_hitPoints = 10;
			EXPECT_TRUE(p.OnHandleCollision(target.get()));
			// A stomp takes 4 hit points, so 10 become 6 and the enemy survives for the second
			// contact below.
			EXPECT_EQ(target->_hitPoints, 6);
			EXPECT_FLOAT_EQ(p._velocity.Y, c.bounce);
			EXPECT_EQ(p._currentSpecialMove, SpecialMoveType::None);
			EXPECT_TRUE(p._controllable);
			EXPECT_FLOAT_EQ(p._invulnerableTime, StompInvulnerableFrames);
			EXPECT_EQ(p._isJumpCut, !c.reforged);
			// Checked with ASSERT because back() on an empty list is undefined.
			ASSERT_FALSE(local.run.level().rumbles.empty());
			EXPECT_EQ(local.run.level().rumbles.back().second, "Land");

			// An invulnerable enemy is no target.
			target->SetState(ActorState::Invulnerable, true);
			// The first stomp ended the move, so it is set again. Otherwise the contact could be
			// refused for want of a stomp rather than because of the enemy's invulnerability.
			p._currentSpecialMove = SpecialMoveType::Buttstomp;
			EXPECT_FALSE(p.OnHandleCollision(target.get()));
			EXPECT_EQ(target->_hitPoints, 6);
		}
	}

	TEST_F(PlayerContactsTest, RunningAtNineIntoAFrozenEnemyBreaksItAndBouncesBackWhileItStaysFrozen)
	{
		start(false);
		struct Case
		{
			const char* name;
			float speed;
			std::int32_t health;
			bool thaws;
			std::int32_t healthAfter;
			bool bounces;
		};
		// The hit takes 4 hit points from speed 9 upwards. At 9 the enemy drops from 10 to 6,
		// stays frozen and throws the player back. At 12 an enemy with 4 dies and thaws, so the
		// player runs on at 12. At 8.9 nothing happens.
		for (const Case& c : {Case{"speed 9, survives", 9.0f, 10, false, 6, true}, Case{"speed 12, dies and thaws", 12.0f, 4, true, 0, false},
				 Case{"speed 8.9", 8.9f, 10, false, 10, false}}) {
			SCOPED_TRACE(c.name);
			player()._velocity = Vorn::Vector2f(c.speed, 0.0f);
			// Leftover invulnerability would let the last check pass for the wrong reason: the
			// player must stay unhurt because the enemy is frozen.
			player().SetInvulnerability(0.0f, 0);
			// Both arms of the conditional need one common type, hence the explicit conversion of
			// the ThawingEnemy pointer to its base.
			std::shared_ptr<EnemyBase> frozen = (c.thaws ? std::shared_ptr<EnemyBase>(enemy<ThawingEnemy>(c.health, 100.0f)) : enemy(c.health, 100.0f));
			const bool handled = player().OnHandleCollision(frozen.get());
			EXPECT_EQ(handled, c.speed >= FrozenEnemyBreakSpeed);
			EXPECT_EQ(frozen->_hitPoints, c.healthAfter);
			if (c.bounces) {
				EXPECT_FLOAT_EQ(player()._velocity.X, -c.speed);
				EXPECT_FLOAT_EQ(player()._velocity.Y, -FrozenBounceSpeed);
			} else {
				EXPECT_FLOAT_EQ(player()._velocity.X, c.speed);
			}
			EXPECT_EQ(player()._hitPoints, 5) << "a frozen enemy hurts nobody";
		}
	}

	TEST_F(PlayerContactsTest, AShellBreaksUnderAMoveOrASugarRushOnly)
	{
		start();
		std::shared_ptr<Zelk2::Actors::Enemies::TurtleShell> shell = enemy<Zelk2::Actors::Enemies::TurtleShell>(1);
		EXPECT_FALSE(player().OnHandleCollision(shell.get())) << "a plain touch";
		EXPECT_FALSE(shell->GetState(ActorState::Destroyed));
		// The same shell is touched again with only the sugar rush set in between, so the break
		// can be put down to the rush.
		player()._sugarRushLeft = 50.0f;
		EXPECT_TRUE(player().OnHandleCollision(shell.get()));
		EXPECT_TRUE(shell->GetState(ActorState::Destroyed));
		EXPECT_EQ(shell->_hitPoints, 0);
	}

	TEST_F(PlayerContactsTest, ASpringContactIsHandledAndADownwardSpringStartsAStompWithoutModifier)
	{
		start(false);
		std::shared_ptr<Zelk2::Actors::Environment::Spring> spring = run.run.spawn<Zelk2::Actors::Environment::Spring>(player()._position);
		// Giving the spring the player's own hitbox at the player's position makes the two overlap
		// fully.
		spring->_hitbox = player()._hitbox;
		// A launch just given puts the spring on its cooldown: it is not ready for the player.
		EXPECT_NE(spring->Activate(), Vorn::Vector2f(0.0f, 0.0f));
		EXPECT_TRUE(player().OnHandleCollision(spring.get())) << "handled, though a spring that is not ready gives no force";
		// No force means no launch, so the player's own cooldown must not start. It is separate
		// from the spring's _cooldown, which is reset below.
		EXPECT_EQ(player()._springCooldown, 0.0f);
		// Ready again, it launches the player.
		spring->_cooldown = 0.0f;
		EXPECT_TRUE(player().OnHandleCollision(spring.get()));
		EXPECT_FLOAT_EQ(player()._springCooldown, SpringCooldownFrames);

		struct Case
		{
			const char* name;
			Vorn::Vector2f force;
			Player::Modifier modifier;
			bool removes;
			SpecialMoveType move;
		};
		// A downward force starts a stomp only without a modifier; on the airboard it still sets
		// the speed. The flag for removing the special move comes back true for up and right, and
		// false for both downward cases.
		for (const Case& c : {Case{"up", Vorn::Vector2f(0.0f, -18.666666f), Player::Modifier::None, true, SpecialMoveType::None},
				 Case{"down", Vorn::Vector2f(0.0f, 18.666666f), Player::Modifier::None, false, SpecialMoveType::Buttstomp},
				 Case{"down on an airboard", Vorn::Vector2f(0.0f, 18.666666f), Player::Modifier::Airboard, false, SpecialMoveType::None},
				 Case{"right", Vorn::Vector2f(28.0f, 0.0f), Player::Modifier::None, true, SpecialMoveType::None}}) {
			SCOPED_TRACE(c.name);
			// A fresh level per case, because the sound count below is absolute and a stomp from
			// one case must not reach the next.
			PlayerRun local;
			ASSERT_TRUE(local.start(PlayerTesting::flatRows(), false));
			ASSERT_TRUE(local.settle());
			Player& p = local.player();
			if (c.modifier != Player::Modifier::None) {
				p.SetModifier(c.modifier);
			}
			bool removes = false;
			p.OnSpring(p._position, c.force, false, false, removes);
			EXPECT_EQ(removes, c.removes);
			EXPECT_EQ(p._currentSpecialMove, c.move);
			EXPECT_FLOAT_EQ(p._springCooldown, SpringCooldownFrames);
			EXPECT_FALSE(p.GetState(ActorState::Grounded));
			if (c.force.X != 0.0f) {
				EXPECT_FLOAT_EQ(p._velocity.X, c.force.X);
				EXPECT_FLOAT_EQ(p._springLaunchTime, Legacy::SpringLaunchFrames) << "faster than running";
				EXPECT_TRUE(p._isSpringDash);
			} else {
				EXPECT_FLOAT_EQ(p._velocity.Y, c.force.Y);
			}
			EXPECT_EQ(local.run.level().countSounds("Spring"), c.force.X != 0.0f ? 0u : 1u) << "a sideways spring sounds by itself";
		}
		// With a zero force the out parameter must keep the value it came with, unlike the upward
		// launch, which sets it to true.
		bool untouched = false;
		player().OnSpring(player()._position, Vorn::Vector2f(), false, false, untouched);
		EXPECT_FALSE(untouched);
	}

	TEST_F(PlayerContactsTest, ABonusWarpTakesExactlyItsCostAndRefusesTooFewCoinsOncePer400Frames)
	{
		std::vector<std::string> rows = PlayerTesting::flatRows();
		// Column 30 of row 2 holds the target whose number, 7, matches the warp's _warpTarget. Its
		// centre is at 30 * 32 + 16 = 976 and 2 * 32 + 16 = 80.
		rows[2][30] = 'T';
		start(true, {1}, rows, {{'T', LevelTesting::event(Zelk2::EventType::WarpTarget, {7})}});
		std::shared_ptr<Zelk2::Actors::Environment::BonusWarp> warp = run.run.spawn<Zelk2::Actors::Environment::BonusWarp>(player()._position);
		warp->_cost = 10;
		warp->_warpTarget = 7;
		warp->_warpFlags = 1;

		struct Case
		{
			std::int32_t coins;
			std::int32_t gems;
			std::int32_t score;
		};
		// Coins beyond the cost are turned into gems worth 100 points each: 13 coins less 10 leave
		// 3, giving 3 gems and 300 points, and the purse ends empty.
		for (const Case& c : {Case{10, 0, 0}, Case{13, 3, 300}}) {
			SCOPED_TRACE(c.coins);
			// The case before leaves the player at the warp target, so it is moved back; otherwise
			// the position check would pass without a warp.
			player().SetPosition(Vorn::Vector2f(112.0f, PlayerTesting::StandingY));
			player()._inventory.coins = c.coins;
			player()._inventory.gems[0] = 0;
			player()._score = 0;
			EXPECT_TRUE(player().OnHandleCollision(warp.get()));
			EXPECT_EQ(player()._inventory.coins, 0);
			EXPECT_EQ(player()._inventory.gems[0], c.gems);
			EXPECT_EQ(player()._score, c.score);
			EXPECT_EQ(player()._position, Vorn::Vector2f(30 * 32 + 16, 2 * 32 + 16)) << "an instant warp to the target";
		}

		// One coin short of the cost. The first contact sounds and the following 399, one per
		// frame, stay silent. The contact after the loop comes 400 steps after the first and
		// sounds again, and no coin is taken.
		player()._inventory.coins = 9;
		for (std::int32_t frame = 0; frame < 400; frame++) {
			EXPECT_TRUE(player().OnHandleCollision(warp.get()));
			run.run.step();
		}
		EXPECT_EQ(run.run.level().countSounds("BonusWarpNotEnoughCoins"), 1u);
		EXPECT_EQ(player()._inventory.coins, 9);
		EXPECT_TRUE(player().OnHandleCollision(warp.get()));
		EXPECT_EQ(run.run.level().countSounds("BonusWarpNotEnoughCoins"), 2u) << "after 400 frames";
	}

	TEST_F(PlayerContactsTest, OverlappingPlayersArePushedApartByHalfTheOverlapUpToFourPixels)
	{
		start(true, {1, 2});
		struct Case
		{
			float overlap;
			float step;
		};
		// Each player moves by half the overlap, at most 4 pixels: 20 would give 10 and is capped
		// at 4, 6 gives 3 and 2 gives 1.
		for (const Case& c : {Case{20.0f, 4.0f}, Case{6.0f, 3.0f}, Case{2.0f, 1.0f}}) {
			SCOPED_TRACE(c.overlap);
			Player& a = player(0);
			Player& b = player(1);
			// Side by side in the air, hitboxes 22 pixels wide.
			a.SetPosition(Vorn::Vector2f(300.0f, 100.0f));
			b.SetPosition(Vorn::Vector2f(300.0f + 22.0f - c.overlap, 100.0f));
			a._velocity = Vorn::Vector2f();
			b._velocity = Vorn::Vector2f();
			ASSERT_TRUE(a.ResolvePlayerOverlap(&b, true));
			EXPECT_FLOAT_EQ(a._position.X, 300.0f - c.step);
			EXPECT_FLOAT_EQ(b._position.X, 300.0f + 22.0f - c.overlap + c.step);
			EXPECT_FLOAT_EQ(a._velocity.X, 0.0f) << "not closing: no impulse";
		}

		// Closing at 2 along the normal: the least impulse, 5 each way.
		Player& a = player(0);
		Player& b = player(1);
		// The players overlap by 12 pixels and approach each other at 1 each. The impulse turns
		// both around: 1 - 5 = -4 for the left one and -1 + 5 = 4 for the right one.
		a.SetPosition(Vorn::Vector2f(300.0f, 100.0f));
		b.SetPosition(Vorn::Vector2f(310.0f, 100.0f));
		a._velocity = Vorn::Vector2f(1.0f, 0.0f);
		b._velocity = Vorn::Vector2f(-1.0f, 0.0f);
		ASSERT_TRUE(a.ResolvePlayerOverlap(&b, true));
		EXPECT_FLOAT_EQ(a._velocity.X, 1.0f - OverlapLeastImpulse);
		EXPECT_FLOAT_EQ(b._velocity.X, -1.0f + OverlapLeastImpulse);

		// One above the other is no sideways overlap, but the contact is still handled.
		b.SetPosition(Vorn::Vector2f(300.0f, 100.0f + 26.0f));
		EXPECT_FALSE(a.ResolvePlayerOverlap(&b, true));
		EXPECT_TRUE(a.OnHandleCollision(&b));
		b.SetPosition(Vorn::Vector2f(900.0f, 100.0f));
		EXPECT_FALSE(a.ResolvePlayerOverlap(&b, false)) << "apart";
	}

	TEST_F(PlayerContactsTest, ALandingSoundsOnceButNeverInWaterOrOnTheAirboardAndAHurtingFloorHurts)
	{
		std::vector<std::string> rows = PlayerTesting::flatRows();
		// Column 10 of the floor hurts and is solid as well, so the player can stand on it. It
		// lies away from the start and is only reached by the SetPosition near the end.
		rows.back()[10] = 'H';
		LevelTesting::Symbol hurting = LevelTesting::event(Zelk2::EventType::Hurt, {0x1});
		hurting.Tile = LevelTesting::Tiles::Solid;
		start(true, {1}, rows, {{'H', hurting}});
		EXPECT_EQ(run.run.level().countSounds("Land"), 1u) << "the first landing of the level";
		run.run.step(40);
		EXPECT_EQ(run.run.level().countSounds("Land"), 1u) << "standing is no landing";

		for (const bool water : {true, false}) {
			SCOPED_TRACE(water ? "in water" : "on the airboard");
			// Without this the silence could come from the cooldown of an earlier landing instead
			// of from the water or the airboard.
			player()._landingSoundCooldown = 0.0f;
			player().SetState(ActorState::Grounded, false);
			if (water) {
				player()._inWater = true;
			} else {
				player().SetModifier(Player::Modifier::Airboard);
			}
			player()._velocity.Y = 2.0f;
			player().OnHitFloor(1.0f);
			EXPECT_EQ(run.run.level().countSounds("Land"), 1u);
			EXPECT_FALSE(player().GetState(ActorState::Grounded));
			EXPECT_EQ(player()._velocity.Y, 0.0f) << "floating";
			// Both conditions are undone after each pass, so the airboard is tested out of the
			// water and the hurting floor below meets an ordinary landing.
			player()._inWater = false;
			player().SetModifier(Player::Modifier::None);
		}

		// The centre of column 10, x = 336, right above the hurting tile.
		player().SetPosition(Vorn::Vector2f(10 * 32 + 16, PlayerTesting::StandingY));
		player()._velocity.X = 2.0f;
		player().OnHitFloor(1.0f);
		EXPECT_EQ(player()._hitPoints, 4);
		EXPECT_FLOAT_EQ(player()._pushForce.X, 0.5f) << "a quarter of the speed";
		player().OnHitFloor(1.0f);
		EXPECT_EQ(player()._hitPoints, 4) << "invulnerable since";
	}

	TEST_F(PlayerContactsTest, AHurtingWallHurtsOnlyFromTheSideItsBitsName)
	{
		struct Case
		{
			const char* name;
			std::uint8_t bits;
			float speed;
			bool hurts;
		};
		// Bit 0x4 hurts a player moving right and 0x8 one moving left. Each bit is also tried from
		// the opposite direction, where the wall only stops the player.
		for (const Case& c : {Case{"right into a right side", 0x4, 3.0f, true}, Case{"right into a left side", 0x8, 3.0f, false},
				 Case{"left into a left side", 0x8, -3.0f, true}, Case{"left into a right side", 0x4, -3.0f, false}}) {
			SCOPED_TRACE(c.name);
			PlayerRun local;
			std::vector<std::string> rows = PlayerTesting::flatRows();
			// The walls in columns 6 and 2 cover x from 192 to 223 and from 64 to 95. The player
			// is put at 180 or 108, so the point 16 pixels ahead is 196 or 92, just inside the
			// wall it moves towards.
			rows[8][6] = 'W';
			rows[8][2] = 'W';
			LevelTesting::Symbol wall = LevelTesting::event(Zelk2::EventType::Hurt, {c.bits});
			wall.Tile = LevelTesting::Tiles::Solid;
			ASSERT_TRUE(local.start(rows, true, {1}, 32767, {{'W', wall}}));
			ASSERT_TRUE(local.settle());
			Player& p = local.player();
			// Beside the wall: 16 pixels ahead lies in it.
			p.SetPosition(Vorn::Vector2f(c.speed > 0.0f ? 5 * 32 + 20 : 3 * 32 + 12, p._position.Y));
			p._velocity.X = c.speed;
			p.OnHitWall(1.0f);
			EXPECT_EQ(p._hitPoints, c.hurts ? 4 : 5);
			EXPECT_EQ(p._velocity.X, 0.0f) << "the bump stops it";
			EXPECT_FLOAT_EQ(p._pushFramesLeft, c.hurts ? 0.0f : PushFrames) << "the pushing pose, unless the hurt ends it";
		}
	}

	TEST_F(PlayerContactsTest, ASplashOfAWaterLevelFarOutsideTheLevelIsPlacedAtTheEdgeOfTheRange)
	{
		// A saved state may carry any water level; the splash of entering it must still have a place.
		start();
		// Y grows downwards, so this level lies far above the player and puts it under water at
		// the next step. The value fits a float but is far outside the range of a 32-bit integer.
		run.run.level()._waterLevel = -1.7e38f;
		// The splash is over within the frame: keep it to look at.
		run.run.level().keepAdded = true;
		run.run.step();
		ASSERT_TRUE(player()._inWater);
		ASSERT_FALSE(run.run.level().commonSounds.empty());
		EXPECT_EQ(run.run.level().commonSounds.back().Identifier, "WaterSplash");
		bool found = false;
		for (const std::shared_ptr<Zelk2::Actors::ActorBase>& actor : run.run.level().kept) {
			// 2147483520 is 2^31 - 128, the largest float below 2^31, so the clamped height still
			// converts to an integer. Kept actors that are not explosions are passed over.
			if (actor->As<Zelk2::Actors::Explosion>() != nullptr && actor->_activationPos.Y == -2147483520) {
				found = true;
			}
		}
		EXPECT_TRUE(found) << "the splash at the int range's edge";
	}
}
