// How the character meets the world: the contact handler the level's collision pass calls (shells,
// enemies, springs, bonus warps and other players), what the movement step reports of floors,
// ceilings and walls (hurting tiles, the landing sound, the ledge climb), the spring launch, pushing,
// the water splash, two players pushed apart, and standing on another player.

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/CommonContent.h"
#include "Zelk2/Actors/Player/PlayerAnimationStates.h"
#include "Zelk2/Actors/Player/PlayerPhysics.h"

#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Enemies/EnemyBase.h"
#include "Zelk2/Actors/Enemies/TurtleShell.h"
#include "Zelk2/Actors/Environment/BonusWarp.h"
#include "Zelk2/Actors/Environment/Spring.h"
#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/Events/EventMap.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Zelk2::Actors
{
	using namespace PlayerAnimationStates;
	using namespace PlayerPhysics;

	namespace
	{
		/** Bits of a hurting tile's parameter byte 0: which contact hurts. */
		constexpr std::uint8_t HurtsFromAbove = 0x1;
		// The bits combine, so a tile with 0x5 hurts a landing (0x1) and a bump while moving right
		// (0x4), but neither a ceiling hit nor a bump while moving left.
		constexpr std::uint8_t HurtsFromBelow = 0x2;
		constexpr std::uint8_t HurtsMovingRight = 0x4;
		constexpr std::uint8_t HurtsMovingLeft = 0x8;

		/** What a shield loses for each hit it takes. */
		constexpr float ShieldCostPerHit = 300.0f;
		// Taken off an enemy by whichever attack connects, the uppercut, sidekick and sugar rush
		// included, not by the stomp alone.
		constexpr std::int32_t StompDamage = 4;
		constexpr std::int32_t ScorePerBonusCoin = 100;

		// Explosion kinds.
		constexpr std::int32_t LandingDustKind = 2;
		constexpr std::int32_t HitKind = 3;
		constexpr std::int32_t SplashKind = 10;


		// A null transition matches no state, so callers can pass _transition without testing it
		// first.
		bool isOneOf(const Resources::AnimationEntry* transition, std::initializer_list<AnimState> states) noexcept
		{
			if (transition == nullptr) {
				return false;
			}
			for (AnimState state : states) {
				if (transition->State == std::uint32_t(state)) {
					return true;
				}
			}
			return false;
		}

		/** Whether the event map holds a hurting tile at (x, y) that hurts by `side`. */
		bool isHurtingTile(ILevelHandler* level, float x, float y, std::uint8_t side)
		{
			Events::EventMap* events = level->GetEventMap();
			if (events == nullptr) {
				return false;
			}
			std::uint8_t* params = nullptr;
			// The lookup has to run first because it fills params. The null test then guards the
			// byte read, and a tile whose bit for this side is clear does not hurt.
			return events->GetEventByPosition(x, y, &params) == EventType::Hurt && params != nullptr && (params[0] & side) != 0;
		}
	}

	// Tests the other actor for each known type in turn and answers with the first that matches.
	// True means the contact is dealt with here, even where nothing was done, as with a spring
	// still on cooldown. The move and the sugar rush are read once at the top, so later branches
	// judge the contact by the state it began in, whatever the calls in between change.
	bool Player::OnHandleCollision(ActorBase* other)
	{
		if (other == nullptr) {
			return false;
		}
		const bool sugarRush = (_sugarRushLeft > 0.0f);
		const SpecialMoveType move = _currentSpecialMove;

		if (Enemies::TurtleShell* shell = other->As<Enemies::TurtleShell>()) {
			// A buttstomp counts only once its opening transition is over, unless a sugar rush is
			// on. Merely running into a shell does nothing here without the rush.
			const bool attacks = move == SpecialMoveType::Uppercut || move == SpecialMoveType::Sidekick ||
				(move == SpecialMoveType::Buttstomp && (_transition == nullptr || sugarRush)) || (move == SpecialMoveType::None && sugarRush);
			if (!attacks) {
				return false;
			}
			shell->Perish(this);
			// The pose, not the move, decides the bounce. Y grows downwards, so the sign flip
			// turns a fall into a rise, and Grounded must go or the character would still count as
			// standing.
			if (_animation != nullptr && (_animation->State & StateButtstomp) != 0) {
				SetState(ActorState::Grounded, false);
				_velocity.Y *= -StompBounceFactor;
				_controllable = true;
				EndSpecialMove();
			}
			return true;
		}

		if (Enemies::EnemyBase* enemy = other->As<Enemies::EnemyBase>()) {
			const bool enemyFrozen = (enemy->_freezeFrames > 0.0f);
			if (move == SpecialMoveType::Buttstomp && _transition != nullptr && !sugarRush) {
				// The stomp has not started falling yet: the enemy decides.
				return false;
			}
			// Both axes count, so a drop onto a frozen enemy can break it as well as a run: a
			// speed of 3 across and 4 down gives 5 to compare with the limit.
			const float speed = std::sqrt(_velocity.X * _velocity.X + _velocity.Y * _velocity.Y);
			const bool attacks = move == SpecialMoveType::Uppercut || move == SpecialMoveType::Sidekick || move == SpecialMoveType::Buttstomp ||
				(move == SpecialMoveType::None && (sugarRush || (enemyFrozen && speed >= FrozenEnemyBreakSpeed)));
			if (!attacks) {
				if (enemy->_canHurtPlayer && !enemyFrozen && !GetState(ActorState::Invulnerable)) {
					// The push points away from the enemy: to the right when the character stands
					// right of it, otherwise to the left, equal positions included.
					TakeHurtingContact(_position.X > enemy->_position.X ? HurtPush : -HurtPush);
				}
				// The enemy's own handler runs too.
				return false;
			}
			// An attack on an invulnerable enemy has no effect on either side: no damage, no
			// bounce, and the special move carries on.
			if (enemy->GetState(ActorState::Invulnerable)) {
				return false;
			}

			// The damage must come before the reactions below, since they read the hit points and
			// freeze frames the enemy has left after the hit.
			enemy->DecreaseHealth(StompDamage, this);
			Explosion::CreateDefault(_level, Vorn::Vector3i(WholePixels(_position.X), WholePixels(_position.Y), std::int32_t(_renderer.GetLayer()) + 2),
				HitKind);
			if (sugarRush) {
				// On the ground there is little vertical speed to reverse, so the rush gives a
				// fixed upward kick. In the air or in water it reverses the speed the character
				// already has.
				if (!_inWater && IsGrounded()) {
					_pushForce.Y = -SugarRushBounceLift;
					_velocity.Y = -SugarRushBounceSpeed;
					SetState(ActorState::Grounded, false);
				} else {
					_velocity.Y *= -SugarRushBounceFactor;
				}
			}
			bool endsMove = false;
			const bool stompPose = (_animation != nullptr && (_animation->State & StateButtstomp) != 0);
			if (stompPose) {
				endsMove = true;
				// Reforged scales the bounce with the speed of the fall, while the other mode
				// always rebounds at the same speed however far the drop was.
				if (_level->IsReforged()) {
					_velocity.Y *= -StompBounceFactor;
				} else {
					_isJumpCut = true;
					_isJumpFromButton = false;
					_velocity.Y = -Legacy::StompBounceSpeed;
				}
				SetState(ActorState::Grounded, false);
				ExtendInvulnerability(StompInvulnerableFrames, 0);
			} else if (move != SpecialMoveType::None && enemy->_hitPoints > 0) {
				// Only a surviving enemy stops an uppercut or sidekick; one brought to zero hit
				// points lets the move go on through it. A stopped sidekick keeps half its speed,
				// so 8 becomes 4.
				endsMove = true;
				_pushForce = Vorn::Vector2f();
				if (move == SpecialMoveType::Sidekick) {
					_velocity.X *= 0.5f;
				}
			}
			// A frozen enemy that survives throws the runner back.
			if (move == SpecialMoveType::None && !stompPose && !sugarRush && enemy->_freezeFrames > 0.0f) {
				_velocity.X = -_velocity.X;
				// The rebound is never weaker than FrozenBounceSpeed. If that were 3, falling at 2
				// would give -3 and falling at 5 would give -5.
				_velocity.Y = (_velocity.Y < FrozenBounceSpeed ? -FrozenBounceSpeed : -_velocity.Y);
				SetState(ActorState::Grounded, false);
			}
			_level->PlayerExecuteRumble(this, "Land");
			if (endsMove) {
				_controllable = true;
				EndSpecialMove();
			}
			return true;
		}

		if (Environment::Spring* spring = other->As<Environment::Spring>()) {
			// A spring that is ignored still returns true. The cooldown, set by OnSpring on each
			// launch, keeps one touch from launching again while the boxes still overlap.
			if (!_controllableExternal || isOneOf(_transition, {LedgeClimbTransition}) || _springCooldown > 0.0f) {
				return true;
			}
			// The swept test catches a character fast enough to cross the spring within one step,
			// when the boxes no longer overlap at its end.
			if (!_hitbox.Overlaps(spring->_hitbox) && !IsSweptCollidingWith(*spring)) {
				return true;
			}
			// Activated only after all the tests above, so a touch that launches nobody does not
			// set the spring off.
			const Vorn::Vector2f force = spring->Activate();
			// OnSpring sets this when the launch should end the current move. It stays false for a
			// zero force, for a downward spring and for a sidekick hit by a sideways spring.
			bool removeSpecialMove = false;
			OnSpring(spring->_position, force, spring->_keepSpeedX, spring->_keepSpeedY, removeSpecialMove);
			if (removeSpecialMove) {
				_controllable = true;
				EndSpecialMove();
			}
			return true;
		}

		if (Environment::BonusWarp* warp = other->As<Environment::BonusWarp>()) {
			if (_transition != nullptr && !_transitionCancellable) {
				return true;
			}
			const std::int32_t cost = warp->_cost;
			// Having exactly the cost is enough. Below it, the cooldown keeps the refusal sound
			// and the coin display from repeating on each frame of contact.
			if (_inventory.coins < cost) {
				if (_bonusWarpCooldown > 0.0f) {
					return true;
				}
				// The HUD shows how many coins there are.
				_level->HandlePlayerCoins(this, _inventory.coins, _inventory.coins);
				PlaySfxAtPosition(PlayerSounds::BonusWarpNotEnoughCoins, 1.0f);
				_bonusWarpCooldown = BonusWarpRetryFrames;
				return true;
			}
			_inventory.coins -= cost;
			if (Events::EventMap* events = _level->GetEventMap()) {
				const Vorn::Vector2f target = events->GetWarpTarget(warp->_warpTarget);
				// A negative coordinate stands for no target, and then the character is not moved.
				if (target.X >= 0.0f && target.Y >= 0.0f) {
					WarpToPosition(target, WarpFlags(warp->_warpFlags));
				}
			}
			// What is left over turns into red gems and score.
			const std::int32_t left = _inventory.coins;
			// With 27 coins and a cost of 20, the 7 left add 7 to gems[0] and 700 to the score.
			// Sum and product are worked out in 64 bits and then clamped, so neither can overflow.
			_inventory.gems[0] = std::int32_t(std::clamp<std::int64_t>(std::int64_t(_inventory.gems[0]) + left, INT_MIN, INT_MAX));
			AddScore(std::int32_t(std::clamp<std::int64_t>(std::int64_t(left) * ScorePerBonusCoin, INT_MIN, INT_MAX)));
			_inventory.coins = 0;
			return true;
		}

		if (Player* player = other->As<Player>()) {
			if (_level->CanPlayersStack() && _hitPoints >= 1 && player->_hitPoints >= 1 &&
				!isOneOf(_transition, {WarpOutTransition, WarpInTransition, WarpOutFallingTransition, WarpInFallingTransition})) {
				// Asks for sideways separation only, because a mostly vertical overlap belongs to
				// TryStandOnPlayer, and pushing there would throw the upper player off. The
				// contact counts as handled even if nobody was moved.
				ResolvePlayerOverlap(player, true);
				return true;
			}
			return false;
		}

		return false;
	}

	// A shield takes the whole hit, however little of it is left: no health is lost and no push is
	// given, only shield time, with a spell of invulnerability after. Invulnerability is not
	// tested here, so callers must check it first, as those in this file do.
	void Player::TakeHurtingContact(float pushForce)
	{
		if (_shieldTime <= 0.0f) {
			TakeDamage(1, pushForce, false);
			return;
		}
		DecreaseShieldTime(ShieldCostPerHit);
		ExtendInvulnerability(_level->GetHurtInvulnerableTime(), 1);
		PlaySfx(PlayerSounds::HurtSoft);
	}

	bool Player::ResolvePlayerOverlap(Player* other, bool horizontalOnly)
	{
		if (other == nullptr || other == this) {
			return false;
		}
		// The width and height shared by the two boxes; zero or less means they do not touch on
		// that axis. Spans of 0 to 20 and 14 to 34 share 20 - 14 = 6.
		const float ox = std::min(_hitbox.R, other->_hitbox.R) - std::max(_hitbox.L, other->_hitbox.L);
		const float oy = std::min(_hitbox.B, other->_hitbox.B) - std::max(_hitbox.T, other->_hitbox.T);
		// Written as negated comparisons so that a NaN overlap is rejected as well. A
		// sideways-only call also gives up when the overlap is at least as wide as it is high.
		if (!(ox > 0.0f) || !(oy > 0.0f) || (horizontalOnly && ox >= oy)) {
			return false;
		}
		Vorn::Vector2f normal;
		float depth;
		if (oy > ox) {
			// The normal points from the other player towards this one, along the axis with the
			// smaller overlap, which is the shorter way out. An overlap 6 wide and 24 high
			// separates sideways with a depth of 6, so each moves by 3 if OverlapMostStep allows
			// it.
			normal = Vorn::Vector2f(_position.X >= other->_position.X ? 1.0f : -1.0f, 0.0f);
			depth = ox;
		} else {
			normal = Vorn::Vector2f(0.0f, _position.Y < other->_position.Y ? -1.0f : 1.0f);
			depth = oy;
		}
		// Each gives way by half, at most OverlapMostStep a call.
		const float step = std::min(depth * 0.5f, OverlapMostStep);
		Tiles::TileCollisionParams params;
		params.Downwards = (_velocity.Y >= 0.0f);
		TryMoveByWithParams(params, step * normal.X, step * normal.Y);
		Tiles::TileCollisionParams otherParams;
		otherParams.Downwards = (other->_velocity.Y >= 0.0f);
		other->TryMoveByWithParams(otherParams, -step * normal.X, -step * normal.Y);

		// Negative while the two approach each other. With this player on the right moving at -2
		// and the other at 3, it is -5. Players already parting get no impulse.
		const float closing = (_velocity.X - other->_velocity.X) * normal.X + (_velocity.Y - other->_velocity.Y) * normal.Y;
		if (closing < 0.0f) {
			const float impulse = std::max(OverlapLeastImpulse, closing * -OverlapImpulseFactor * 0.5f);
			// Equal and opposite changes leave the sum of the two velocities as it was. The lower
			// bound on the impulse makes even a slow approach push them apart.
			_velocity = _velocity + normal * impulse;
			other->_velocity = other->_velocity - normal * impulse;
		}
		return true;
	}

	bool Player::TryStandOnPlayer(float timeMult, bool snap)
	{
		Player* carrier = _level->FindPlayerToStandOn(this, timeMult);
		if (carrier == nullptr) {
			// Lets go only if a player was being stood on, so a vine or another carrier is left
			// alone when no player is underfoot.
			if (_isStandingOnPlayer) {
				_carryingObject = nullptr;
				EndSwingingVineHold();
				_isStandingOnPlayer = false;
			}
			return false;
		}
		if (snap) {
			// Places the feet StandSinkDepth below the carrier's top, which is worked out from
			// this character's own top offset. With a top of 80, position 100, bottom 112, carrier
			// at 130 and a depth of 1, dy is -20 + 130 - 112 + 1 = -1, a move up by one.
			const float dy = (_hitbox.T - _position.Y) + carrier->_position.Y - _hitbox.B + StandSinkDepth;
			if (dy != 0.0f) {
				Tiles::TileCollisionParams params;
				params.Downwards = (_velocity.Y >= 0.0f);
				TryMoveByWithParams(params, 0.0f, dy);
			}
		}
		// A carrier of another kind is not replaced; the player underfoot takes the role only when
		// it is free or already theirs.
		if (_carryingObject == nullptr || _carryingObject == carrier) {
			_carryingObject = carrier;
			_canDoubleJump = true;
			EndSwingingVineHold();
		}
		_isStandingOnPlayer = true;
		return true;
	}

	void Player::EndSwingingVineHold()
	{
		// Does nothing for other kinds of hold, so callers can use it without checking. Ending a
		// vine hold has to restore gravity and straighten the sprite.
		if (_suspendType != SuspendType::SwingingVine) {
			return;
		}
		SetState(ActorState::Gravity, true);
		_suspendType = SuspendType::None;
		_renderer.SetRotation(0.0f);
	}

	bool Player::HasFreeSpaceBelow()
	{
		if (_level == nullptr) {
			return false;
		}
		Tiles::TileCollisionParams params;
		params.Downwards = true;
		// The box is built around the position with fixed margins, so the answer does not depend
		// on the current hitbox. Without a level the answer is no.
		const Vorn::AABBf below(_position.X - FreeSpaceHalfWidth, _position.Y - FreeSpaceAbove, _position.X + FreeSpaceHalfWidth,
			_position.Y + FreeSpaceBelow);
		return _level->IsPositionEmpty(this, below, params, nullptr);
	}

	void Player::OnHitFloor(float timeMult)
	{
		static_cast<void>(timeMult);
		_isJumpCut = false;
		_isJumpFromButton = false;
		// A landing keeps a sideways spring's boost only for a run faster than the Legacy walking limit.
		if (std::fabs(_velocity.X) < Legacy::WalkSpeed) {
			_springSideBoost = 0.0f;
		}
		_airSideAcceleration = 0.0f;

		if (_activeModifier == Modifier::None && _animation != nullptr && (_animation->State & StateCopter) != 0) {
			_copterFramesLeft = 0.0f;
			SetAnimation(AnimState(_animation->State & ~StateCopter));
			// The ledge climb keeps gravity off on purpose until its own end callback restores it;
			// turning it on here would pull the character down halfway up.
			if (!isOneOf(_transition, {LedgeClimbTransition})) {
				SetState(ActorState::Gravity, true);
			}
		}

		// A hurting floor comes before the other cases, so landing on one neither clears Grounded
		// for floating nor plays the landing sound, even when the character is immune.
		if (_level != nullptr && isHurtingTile(_level, _position.X, _position.Y + FootProbeBelow, HurtsFromAbove)) {
			if (!GetState(ActorState::Invulnerable) && !(_sugarRushLeft > 0.0f)) {
				TakeHurtingContact(_velocity.X * HurtTilePushFactor);
			}
		} else if (_inWater || _activeModifier != Modifier::None) {
			// Floating: the floor holds nothing up.
			SetState(ActorState::Grounded, false);
			if (_velocity.Y > 0.0f) {
				_velocity.Y = 0.0f;
			}
		} else if (_landingSoundCooldown <= 0.0f && !GetState(ActorState::Grounded) && _carryingObject == nullptr) {
			// Reached only while Grounded is still unset, so the state must not be updated before
			// this runs or a landing would be silent. The cooldown keeps small bounces from
			// repeating the sound.
			_landingSoundCooldown = LandingSoundCooldownFrames;
			PlaySfxAtPosition(PlayerSounds::Land, 0.8f);
			if (_level != nullptr) {
				if (PreferencesCache::GamepadRumble == 2) {
					_level->PlayerExecuteRumble(this, "Land");
				}
				if (Vorn::Random().NextFloat() < LandingDustChance) {
					Explosion::CreateDefault(_level,
						Vorn::Vector3i(WholePixels(_position.X), WholePixels(_position.Y + FeetBelow), std::int32_t(_renderer.GetLayer()) - 2),
						LandingDustKind);
				}
			}
		}

		// Runs for each floor contact, whichever branch was taken above, so touching the bottom
		// under water also gives the double jump back.
		_canDoubleJump = true;
		_isFreefall = false;
		_airJumpPressTime = 0.0f;
		SetState(ActorState::Solid, true);
	}

	void Player::OnHitCeiling(float timeMult)
	{
		static_cast<void>(timeMult);
		// Only an upward push is dropped, since it would keep pressing the character against the
		// ceiling; a downward one stays.
		if (_pushForce.Y < 0.0f) {
			_pushForce.Y = 0.0f;
		}
		if (_level == nullptr) {
			return;
		}
		if (!_level->IsReforged() && _currentSpecialMove == SpecialMoveType::Uppercut) {
			EndSpecialMove();
		}
		if (isHurtingTile(_level, _position.X, _position.Y - HeadProbeAbove, HurtsFromBelow) && !GetState(ActorState::Invulnerable) &&
			!(_sugarRushLeft > 0.0f)) {
			TakeHurtingContact(_velocity.X * HurtTilePushFactor);
		}
	}

	void Player::OnHitWall(float timeMult)
	{
		static_cast<void>(timeMult);
		// The side of the wall is the one the character ran towards: its speed before the bump stops it.
		const bool right = (_velocity.X > 0.0f);
		// During a flight without control the character keeps its speed and the pushing and dash
		// state stays untouched, but the hurting tile and the ledge are still checked.
		if (!(_noControlFlightTime > 0.0f)) {
			_velocity.X = 0.0f;
			_pushFramesLeft = PushFrames;
			_wasPushing = true;
			_dashTime = 0.0f;
			if (_runReleaseTime > Legacy::RunReleaseFrames) {
				_runReleaseTime = 0.0f;
			}
			EndRevUp();
		}
		if (_level == nullptr) {
			return;
		}
		if (isHurtingTile(
				_level, _position.X + (right ? WallProbeReach : -WallProbeReach), _position.Y, right ? HurtsMovingRight : HurtsMovingLeft)) {
			if (!GetState(ActorState::Invulnerable) && !(_sugarRushLeft > 0.0f)) {
				TakeHurtingContact(_velocity.X * HurtTilePushFactor);
			}
			// A hurting wall is never climbed, not even when the character is immune to it.
			return;
		}
		TryLedgeClimb();
	}

	// Starts a climb when the wall just hit has a reachable top, and returns whether it did. It
	// uses the level without testing it, so the caller must, as OnHitWall does. The rest of the
	// climb runs in the transition's callback.
	bool Player::TryLedgeClimb()
	{
		// The character must be airborne, free of other moves and holds, and falling or nearly at
		// the top of a jump: a vertical speed of -0.5 passes, -3 does not.
		if (!IsLedgeClimbEnabled() || !_isMoving || _suspendType != SuspendType::None || _activeModifier != Modifier::None ||
			GetState(ActorState::Grounded) || _carryingObject != nullptr || _inWater || _currentSpecialMove != SpecialMoveType::None ||
			isOneOf(_transition, {LedgeClimbTransition}) || _velocity.Y < -1.0f || _pushForce.Y < 0.0f || _copterFramesLeft > 0.0f ||
			_dashTime > 0.0f || _firingPoseTime > 0.0f || _dizzyTime > 0.0f || !HasAnimation(LedgeClimbTransition)) {
			return false;
		}

		// The probes see the whole box; the short tile probe comes back whatever happens.
		SetState(ActorState::ShortTileProbe, false);
		const bool left = IsFacingLeft();
		const float dir = (left ? -LedgeClimbReach : LedgeClimbReach);
		const float l = _hitbox.L, t = _hitbox.T, r = _hitbox.R, b = _hitbox.B;
		auto empty = [this](const Vorn::AABBf& box) {
			Tiles::TileCollisionParams params;
			return _level->IsPositionEmpty(this, box, params, nullptr);
		};
		// The probes are the character's own box, shifted towards the wall by the reach and up by
		// different heights. Comparing a free one with a blocked one finds the edge of the ledge.
		const Vorn::AABBf above(l + dir, t - LedgeClimbClearAbove, r + dir, b - LedgeClimbClearAbove);
		const Vorn::AABBf ledge(l + dir, t - LedgeClimbLedgeAbove, r + dir, b - LedgeClimbLedgeAbove);
		// There must be room above the ledge, solid ground at ledge height and at both wall
		// probes, and a free column over the character. That column is narrowed by the inset so
		// that the wall being touched does not count as blocking it.
		bool climbs = empty(above) && !empty(ledge) && !empty(Vorn::AABBf(l + dir, t - LedgeClimbWallAbove, r + dir, b - LedgeClimbWallAbove)) &&
			!empty(Vorn::AABBf(l + dir, t + LedgeClimbWallBelow, r + dir, b + LedgeClimbWallBelow)) &&
			empty(Vorn::AABBf(l + LedgeClimbInset, t - LedgeClimbClearAbove, r - LedgeClimbInset, b));
		if (climbs) {
			// Certain events at the ledge's corner or over it forbid the climb. Without an event
			// map only the tiles decide.
			if (Events::EventMap* events = _level->GetEventMap()) {
				std::uint8_t* params = nullptr;
				const EventType atLedge = events->GetEventByPosition(left ? ledge.L : ledge.R, ledge.B, &params);
				const EventType overLedge = events->GetEventByPosition((above.L + above.R) * 0.5f, above.T, &params);
				climbs = (atLedge != EventType(20) && overLedge != EventType(14));
			}
		}
		if (!climbs) {
			SetState(ActorState::ShortTileProbe, true);
			return false;
		}

		Tiles::TileCollisionParams forced;
		// Lines the character up with the ledge by trying heights upwards from the current one. If
		// 0 and -1 are blocked and -2 is free, it moves up by 2. If none is free, the climb starts
		// from where it is.
		for (std::int32_t i = 0; i >= -LedgeClimbMostLift; i--) {
			if (empty(Vorn::AABBf(l + dir, t - LedgeClimbTopAbove + float(i), r + dir, b - LedgeClimbTopAbove + float(i)))) {
				TryMoveTo(Vorn::Vector2f(0.0f, float(i)), 0x3, forced);
				break;
			}
		}
		_controllable = false;
		// With gravity and collisions off, the climb can pass the corner of the wall. The callback
		// below turns them on again, so a flag added here must be restored there too.
		SetState(ActorState::Gravity | ActorState::BlockedBySolids | ActorState::TileCollisions, false);
		_velocity.X = 0.0f;
		// Negative is up, so the minimum picks the faster rise. With a lift of 2 and a least rise
		// of 1.5, gravity 0.3 gives -1.7, while gravity 0.8 would give only -1.2 and so becomes
		// -1.5.
		_velocity.Y = std::min(_level->GetGravity() - LedgeClimbLift, -LedgeClimbLeastRise);
		_pushForce = Vorn::Vector2f();
		_liftForce = 0.0f;
		_pushFramesLeft = 0.0f;
		_copterFramesLeft = 0.0f;
		_firingPoseTime = 0.0f;
		TryMoveTo(Vorn::Vector2f(left ? -LedgeClimbStep : LedgeClimbStep, 0.0f), 0x3, forced);
		SetAnimation(AnimState(0));
		// Gives back control and everything switched off at the start, and marks the character as
		// grounded on the ledge. The landing cooldown set here holds back the landing sound that
		// would otherwise follow.
		SetUncancellableTransition(LedgeClimbTransition, [this]() {
			_controllable = true;
			SetState(ActorState::Gravity | ActorState::BlockedBySolids | ActorState::TileCollisions | ActorState::Grounded, true);
			_copterFramesLeft = 0.0f;
			_firingPoseTime = 0.0f;
			_pushFramesLeft = 0.0f;
			_landingSoundCooldown = LedgeClimbLandingCooldown;
			_velocity.Y = 0.0f;
			Tiles::TileCollisionParams params;
			TryMoveByWithParams(params, IsFacingLeft() ? -LedgeClimbEndStep : LedgeClimbEndStep, 0.0f);
			// Up onto the ledge: the first free height above.
			for (std::int32_t k = 1; k <= LedgeClimbMostStepUp; k++) {
				// Starts afresh from the real box on each pass, so k = 3 tests three pixels up and
				// not 1 + 2 + 3. The character itself moves only once a free height is found.
				Vorn::AABBf box = _hitbox;
				box.T -= float(k);
				box.B -= float(k);
				Tiles::TileCollisionParams free;
				if (_level->IsPositionEmpty(this, box, free, nullptr)) {
					MoveBy(Vorn::Vector2f(0.0f, -float(k)));
					break;
				}
			}
		});
		SetState(ActorState::ShortTileProbe, true);
		return true;
	}

	// Launches the character along the spring's force. A force without an X part takes the
	// vertical branch and returns there; any other takes the sideways one. The result in
	// removeSpecialMove is acted on by the caller, which then ends the move and restores control.
	void Player::OnSpring(const Vorn::Vector2f& springPos, const Vorn::Vector2f& force, bool keepSpeedX, bool keepSpeedY, bool& removeSpecialMove)
	{
		if (force.X == 0.0f && force.Y == 0.0f) {
			return;
		}
		const bool reforged = _level->IsReforged();
		const float sign = (force.X + force.Y > Epsilon ? 1.0f : -1.0f);
		Tiles::TileCollisionParams params;
		params.Downwards = (_velocity.Y >= 0.0f);

		if (force.X == 0.0f) {
			// Draws the character part of the way to the spring's middle. With a SpringCentring of
			// 0.5, a character at 100 and a spring at 110 would give 105.
			TryMoveTo(Vorn::Vector2f(_position.X + (springPos.X - _position.X) * SpringCentring, _position.Y), 0, params);
			if (_activeModifier == Modifier::None && _copterFramesLeft > 0.0f) {
				_copterFramesLeft = 0.0f;
				if (_animation != nullptr && (_animation->State & StateCopter) != 0) {
					SetAnimation(AnimState(_animation->State & ~StateCopter));
				}
				SetState(ActorState::Gravity, true);
			}
			if (reforged) {
				// The extra speed is added to the size of the force before the sign returns, so it
				// strengthens both directions: a force of -8 with 1 extra gives -9.
				_velocity.Y = (std::fabs(force.Y) + Reforged::SpringExtraSpeed) * sign;
				_pushForce.Y = (GetState(ActorState::Gravity) ? force.Y : force.Y * Reforged::SpringPushWithoutGravity);
			} else {
				_pushForce.Y = 0.0f;
				_isJumpCut = false;
				_isJumpCutArmed = false;
				_isJumpFromButton = false;
				_velocity.Y = force.Y;
			}
			_springCooldown = SpringCooldownFrames;
			SetState(ActorState::Grounded, false);
			// A vertical spring stops the run unless the spring keeps the X speed or the run
			// release time is already past its limit.
			if (_runReleaseTime <= Legacy::RunReleaseFrames && !keepSpeedX) {
				_velocity.X = 0.0f;
				_pushForce.X = 0.0f;
				_dashTime = 0.0f;
			}
			if (_transition != nullptr && IsBoredAnimation(_transition->State)) {
				CancelTransition();
			}
			if (sign > 0.0f) {
				// A downward spring: the stomp goes on.
				removeSpecialMove = false;
				if (_activeModifier == Modifier::None) {
					// Set even if no stomp was under way, so a downward spring starts one. The
					// flag above stays false because the caller would otherwise end this move at
					// once.
					_currentSpecialMove = SpecialMoveType::Buttstomp;
					if (_metadata != nullptr) {
						SetAnimation(AnimState(StateButtstomp));
					}
				}
			} else {
				removeSpecialMove = true;
				_isSpringJump = true;
				if (!reforged) {
					_canDoubleJump = true;
				}
				if (_activeModifier == Modifier::None && _animation != nullptr && (_animation->State & (StateCrouch | StateLookUp)) != 0) {
					SetAnimation(AnimState(_animation->State & ~(StateCrouch | StateLookUp)));
				}
			}
			_level->PlayerExecuteRumble(this, "Spring");
			PlaySfx(PlayerSounds::Spring);
			return;
		}

		if (reforged) {
			// Moves halfway to the spring's height: from 100 with the spring at 108, to 104.
			TryMoveTo(Vorn::Vector2f(_position.X, (_position.Y + springPos.Y) * 0.5f), 0, params);
		}
		_copterFramesLeft = 0.0f;
		if (!reforged) {
			_pushForce.X = 0.0f;
			_velocity.X = force.X;
			// Kept after launch until a landing slower than the walking limit clears it in
			// OnHitFloor.
			_springSideBoost = std::fabs(force.X);
			_springLaunchTime = (std::fabs(force.X) > Legacy::RunSpeed ? Legacy::SpringLaunchFrames : 0.0f);
		} else {
			_velocity.X = (std::fabs(force.X) + Reforged::SideSpringExtraSpeed) * sign;
			_pushForce.X = force.X * Reforged::SideSpringPush;
		}
		SetState(ActorState::Grounded, false);
		_springCooldown = SpringCooldownFrames;
		if (!reforged) {
			_canDoubleJump = true;
		}
		_dashTime = (reforged ? Reforged::SpringDashFrames : Legacy::SpringDashFrames);
		// Poles, the rev-up and springs share _dashTime, so the other sources' flags are cleared
		// to mark this dash as a spring's.
		_isPoleDash = false;
		_revUpDashActive = false;
		_isSpringDash = true;
		if (!keepSpeedY) {
			_velocity.Y = 0.0f;
			_pushForce.Y = 0.0f;
		}
		// A sidekick flies on through a sideways spring with its pose, its control state and its
		// move unchanged; anything else is interrupted and loses control for a while.
		if (_currentSpecialMove != SpecialMoveType::Sidekick) {
			if (_transition != nullptr && IsBoredAnimation(_transition->State)) {
				CancelTransition();
			}
			removeSpecialMove = true;
			_controllableTimeout = SideSpringControlFrames;
			if (_activeModifier == Modifier::None) {
				if (_animation != nullptr && (_animation->State & (StateButtstomp | StateLookUp | StateCrouch)) != 0) {
					SetAnimation(AnimState(_animation->State & ~(StateButtstomp | StateLookUp | StateCrouch)));
				}
				_currentSpecialMove = SpecialMoveType::None;
				SetTransition(PinballPose, true);
			}
		}
		_level->PlayerExecuteRumble(this, "Spring");
	}

	void Player::SetPushingSpeed(float timeMult, float speed)
	{
		// A zero speed only ends the pushing flag. The velocity and the remaining push frames are
		// left as they are.
		if (!(std::fabs(speed) > 0.0f)) {
			_isPushing = false;
			return;
		}
		if (_level != nullptr && _level->IsReforged()) {
			// Reforged scales with the given speed and the frame time, while the other mode uses
			// only the direction: 0.2 and 5 both give PushSpeed to the right.
			_velocity.X = speed * Reforged::PushingSpeedFactor * timeMult;
		} else {
			_velocity.X = (speed < 0.0f ? -Legacy::PushSpeed : Legacy::PushSpeed);
		}
		_wasPushing = true;
		_firingPoseTime = 0.0f;
		_pushFramesLeft = PushFrames;
		_isPushing = true;
	}

	void Player::OnWaterSplash(const Vorn::Vector2f& pos, bool small)
	{
		if (_level == nullptr) {
			return;
		}
		// Drawn two layers above the character's own, whereas the landing dust goes two below.
		Explosion::CreateDefault(_level, Vorn::Vector3i(WholePixels(pos.X), WholePixels(pos.Y), std::int32_t(_renderer.GetLayer()) + 2), SplashKind);
		_level->PlayCommonSfx(CommonContent::WaterSplash, Vorn::Vector3f(pos.X, pos.Y, 0.0f), small ? 0.7f : 1.0f, 0.5f);
	}
}
