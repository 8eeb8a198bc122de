/*
 * Runs a boss with two phases: on the ground he runs, ducks under shots and fires bursts, and
 * below half health he takes off, hovers beside the player and spits fireballs. OnUpdate is the
 * state machine for whatever is timed or tested each frame; during animations the state is Busy
 * and nested transition callbacks choose what follows. _isFlying switches him between the ordinary
 * enemy physics and his own movement around _anchorPos. Throw makes his projectiles and the piece
 * he casts off as separate actors. His OnPerish only starts a dying sequence, whose last callback
 * does the real perishing.
 */
#include "Zelk2/Actors/Bosses/Vesk.h"

#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Bosses/NearestPlayer.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Weapons/ShotBase.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <climits>
#include <cmath>

namespace Zelk2::Actors::Bosses
{
	namespace
	{
		constexpr std::uint8_t EasyDifficulty = 1;
		constexpr std::uint8_t HardDifficulty = 3;
		constexpr float HiddenFrames = 120.0f;
		constexpr float StandingFrames = 80.0f;
		constexpr float FirstFlyTime = 90.0f;
		/** A ducking hitbox keeps this much of its bottom. */
		constexpr float DuckedHeight = 16.0f;
		constexpr std::uint32_t MostShotsInABurst = 7;
		/** Where the projectiles and the piece leave him, from his whole-pixel position. */
		constexpr std::int32_t BulletOffsetX = 24;
		constexpr std::int32_t BulletOffsetY = 2;
		constexpr std::int32_t FireballOffsetX = 26;
		constexpr std::int32_t FireballOffsetY = -14;
		constexpr std::int32_t DebrisOffsetX = 12;
		constexpr std::int32_t DebrisOffsetY = -8;
		constexpr std::int32_t ProjectileLayerAbove = 2;
		constexpr std::int32_t DebrisLayerAbove = 40;
		/** The hover: its bobbing, and how it follows a point beside the player. */
		constexpr float HoverPhaseSpeed = 0.02f;
		constexpr float HoverAmplitude = 22.0f;
		// Inertia and damping differ by exactly 1, which lets a steady pull settle at a speed
		// equal to itself; Hover depends on that.
		constexpr float HoverInertia = 1.4f;
		constexpr float HoverDamping = 2.4f;
	}

	Vesk::Vesk()
		: _state(std::int32_t(State::BeforeFight)), _stateTime(0.0f), _flyTime(0.0f), _hoverPhase(0.0f), _dodgeCooldown(FirstDodgeCooldown),
		  _shotsLeft(0), _isFlying(0), _isDefeated(0), _endTextId(0)
	{
	}

	bool Vesk::OnActivated(const ActorActivationDetails& details)
	{
		// Given parameters must hold at least two bytes; without them the end text is number 0.
		_endTextId = (details.EventParams != nullptr ? details.EventParams[1] : 0);
		// Nothing touches him before his fight.
		SetState(ActorState::ActorCollisions, false);
		_scoreValue = Score;
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Idle);
		_renderer.SetVisitEnabled(false);
		return true;
	}

	bool Vesk::OnActivatedBoss()
	{
		SetHealthByDifficulty(BaseHealth);
		SetState(ActorState::ActorCollisions, true);
		// Shots meet him from now on, hidden and standing still as he is: the level refits his box.
		SetState(ActorState::Moved, !GetState(ActorState::NoTreeProxy));
		_state = std::int32_t(State::Hidden);
		_stateTime = HiddenFrames;
		_flyTime = FirstFlyTime;
		_hoverPhase = 0.0f;
		_isFlying = 0;
		// Must be cleared for a new fight, or OnPerish would return at once and he could not be
		// defeated.
		_isDefeated = 0;
		_shotsLeft = 0;
		return true;
	}

	void Vesk::OnUpdateHitbox()
	{
		// The normal box is worked out first and then cut from the top, so his feet stay put: a
		// bottom of 200 gives a top of 184. It is full height again as soon as he starts to rise,
		// because the state is then Busy.
		ActorBase::OnUpdateHitbox();
		if (_state == std::int32_t(State::Ducking)) {
			_hitbox.T = _hitbox.B - DuckedHeight;
		}
	}

	// Makes one actor of type T at the given point and hands it to the level; without a level
	// nothing is made. The first parameter byte is 1 when he faces left and the rest are zero. The
	// array is local, so it is valid for the actor only during Initialize.
	template<class T>
	void Vesk::Throw(std::int32_t x, std::int32_t y, std::int32_t layer)
	{
		if (_level == nullptr) {
			return;
		}
		const std::uint8_t params[EventParameterSize] = {std::uint8_t(IsFacingLeft() ? 1 : 0)};
		auto actor = std::make_shared<T>();
		ActorActivationDetails details;
		details.Level = _level;
		details.Position = Vorn::Vector3i(x, y, layer);
		details.EventParams = params;
		actor->Initialize(details);
		_level->AddActor(actor);
	}

	// Changes nothing when no player is alive. In Standing and Running the spent timer then makes
	// OnUpdate ask again on the next frame.
	void Vesk::RunTowardPlayer(State newState, float time)
	{
		const Player* player = FindNearestLivingPlayer(_level, _position);
		if (player == nullptr) {
			return;
		}
		_state = std::int32_t(newState);
		_stateTime = time;
		SetFacingLeft(player->_position.X < _position.X);
		_velocity.X = (IsFacingLeft() ? -RunSpeed : RunSpeed);
		SetAnimation(Content::Run);
	}

	// Fires one bullet and, through the callbacks, the rest of the burst. _shotsLeft must be at
	// least 1 on entry. With 2, the first call leaves 1, so the recoil leads to another Shoot and
	// back here; the second call leaves 0, so the recoil leads to BurstEnd and he runs again.
	void Vesk::SpawnBullet()
	{
		const std::int32_t x = WholePixels(_position.X);
		// At x 100 the bullet starts at 76 when he faces left and at 124 when he faces right.
		Throw<Bullet>(IsFacingLeft() ? x - BulletOffsetX : x + BulletOffsetX, WholePixels(_position.Y) + BulletOffsetY,
			std::int32_t(_renderer.GetLayer()) + ProjectileLayerAbove);
		_shotsLeft--;
		SetUncancellableTransition(Content::ShotRecoil, [this] {
			if (_shotsLeft < 1) {
				SetUncancellableTransition(Content::BurstEnd, [this] { RunTowardPlayer(State::Running, 60.0f + Vorn::Random().NextFloat() * 90.0f); });
			} else {
				PlaySfxAtPosition(Content::ShootSound, 1.0f);
				SetUncancellableTransition(Content::Shoot, [this] { SpawnBullet(); });
			}
		});
	}

	// Runs when the Spit animation ends. He goes back to Flying only after SpitEnd, with a new
	// flight time; a draw of 0.5 gives 170 frames until the next fireball.
	void Vesk::SpawnFireball()
	{
		PlaySfxAtPosition(Content::SpitSound, 1.0f);
		const std::int32_t x = WholePixels(_position.X);
		Throw<Fireball>(IsFacingLeft() ? x - FireballOffsetX : x + FireballOffsetX, WholePixels(_position.Y) + FireballOffsetY,
			std::int32_t(_renderer.GetLayer()) + ProjectileLayerAbove);
		SetUncancellableTransition(Content::SpitEnd, [this] {
			_state = std::int32_t(State::Flying);
			_flyTime = 100.0f + Vorn::Random().NextFloat() * 140.0f;
		});
	}

	bool Vesk::TryDodge()
	{
		if (_level == nullptr) {
			return false;
		}
		// Widened to both sides only, so shots passing well above or below him do not make him
		// duck.
		Vorn::AABBf reach = _frameBounds;
		reach.L -= DodgeReach;
		reach.R += DodgeReach;
		bool incoming = false;
		// Returning true goes on to the next actor and false stops the search. It stops at the
		// first shot coming at him, so a later one flying away cannot reset the flag.
		_level->ForEachActorInBox(this, reach, [this, &incoming](ActorBase* actor) {
			const Weapons::ShotBase* shot = actor->As<Weapons::ShotBase>();
			// A shot with no sideways speed comes from neither side and is passed over.
			if (shot == nullptr || shot->_velocity.X == 0.0f) {
				return true;
			}
			// Only a shot coming at him: from the right moving left, or from the left moving right.
			incoming = (shot->_position.X > _position.X ? shot->_velocity.X < 0.0f : shot->_velocity.X > 0.0f);
			return !incoming;
		});
		if (!incoming) {
			return false;
		}
		_velocity.X = 0.0f;
		_state = std::int32_t(State::Ducking);
		const std::uint8_t difficulty = _level->GetDifficulty();
		Vorn::RandomGenerator& random = Vorn::Random();
		// How long he stays down: shortest on hard, longest on easy.
		_stateTime = (difficulty == EasyDifficulty ? random.NextFloatRange(100.0f, 240.0f)
			: difficulty == HardDifficulty		   ? random.NextFloatRange(30.0f, 80.0f)
												   : random.NextFloatRange(60.0f, 120.0f));
		// Makes the shortened box decide what touches him while he is down; OnUpdate takes it back
		// when he rises.
		SetState(ActorState::BoxOnlyCollisions, true);
		SetAnimation(Content::Ducked);
		SetUncancellableTransition(Content::DuckDown);
		return true;
	}

	void Vesk::StartFlying()
	{
		// Set before the animations, so the ordinary physics stop at once. The velocity is cleared
		// as well, because the flying branch of OnUpdate still moves him by it.
		_isFlying = 1;
		_velocity = Vorn::Vector2f();
		// The flying branch of OnUpdate never counts frozen time down, so a freeze taken in flight
		// would hold him for good.
		SetState(ActorState::Freezable, false);
		// Covers the whole change; the flag is lifted only when TakeOff ends.
		SetState(ActorState::Invulnerable, true);
		// The piece flies off behind him.
		const std::int32_t x = WholePixels(_position.X);
		Throw<Debris>(IsFacingLeft() ? x + DebrisOffsetX : x - DebrisOffsetX, WholePixels(_position.Y) + DebrisOffsetY,
			std::int32_t(_renderer.GetLayer()) + DebrisLayerAbove);
		_state = std::int32_t(State::Busy);
		SetUncancellableTransition(Content::ThrowOff, [this] {
			SetAnimation(Content::Wings);
			SetUncancellableTransition(Content::TakeOff, [this] {
				SetState(ActorState::Gravity | ActorState::Invulnerable, false);
				_state = std::int32_t(State::Flying);
				// Hover builds his position from the anchor, so it has to start where he is now or
				// he would jump on the first flying frame.
				_anchorPos = _position;
			});
		});
	}

	void Vesk::Hover(float timeMult)
	{
		if (const Player* player = FindNearestLivingPlayer(_level, _position)) {
			const bool easy = (_level != nullptr && _level->GetDifficulty() == EasyDifficulty);
			const float pull = (easy ? 0.01f : 0.005f);
			const float targetY = player->_position.Y - (easy ? 70.0f : 30.0f);
			const float distance = (easy ? 100.0f : 70.0f);
			// He keeps to his side of the player.
			const float targetX = (player->_position.X >= _position.X ? player->_position.X - distance : player->_position.X + distance);
			// A smoothed follow: the speed moves a part of the way to the pull each frame and
			// settles there. With the target 100 away and a pull of 0.005, the goal is 0.5 per
			// frame, and the first step from rest gives 0.5 / 2.4, about 0.21. The target Y is 30
			// above the player, or 70 on easy.
			_flySpeed.Y = (_flySpeed.Y * HoverInertia + (targetY - _anchorPos.Y) * pull) / HoverDamping;
			_flySpeed.X = (_flySpeed.X * HoverInertia + (targetX - _anchorPos.X) * pull) / HoverDamping;
			_anchorPos = _anchorPos + _flySpeed;
			const bool playerOnLeft = (_position.X > player->_position.X);
			// Compared with the present facing so that the turn plays once per change of side, not
			// on each frame.
			if (playerOnLeft != IsFacingLeft()) {
				SetFacingLeft(playerOnLeft);
				SetUncancellableTransition(Content::Turn);
			}
		}
		_hoverPhase += timeMult * HoverPhaseSpeed;
		// The bobbing is added to the anchor afresh each frame and never stored in it, so it
		// cannot build up: he stays within 22 above or below, one swing taking about 314 frames.
		SetPosition(Vorn::Vector2f(_anchorPos.X, _anchorPos.Y + std::sin(_hoverPhase) * HoverAmplitude));
	}

	void Vesk::OnUpdate(float timeMult)
	{
		if (_isFlying != 0) {
			// Flying he follows his own rules: no gravity, no tiles, no ice.
			OnUpdateHitbox();
			CountDownHurtBlink(timeMult);
			MoveBy(_velocity * timeMult);
		} else {
			EnemyBase::OnUpdate(timeMult);
		}
		// While he is frozen, neither the state nor the dodge timer runs.
		if (_freezeFrames > 0.0f) {
			return;
		}

		Vorn::RandomGenerator& random = Vorn::Random();
		// Without a level, 2 stands in, which gives the ranges that are neither easy nor hard.
		const std::uint8_t difficulty = (_level != nullptr ? _level->GetDifficulty() : 2);
		switch (State(_state)) {
			case State::Hidden:
				if (_stateTime <= 0.0f) {
					// He appears even with no living player; only the facing is then left as it
					// was.
					if (const Player* player = FindNearestLivingPlayer(_level, _position)) {
						SetFacingLeft(player->_position.X < _position.X);
					}
					_renderer.SetVisitEnabled(true);
					_state = std::int32_t(State::Busy);
					// Until this animation has ended, the state stays Busy, and only then can he
					// be hurt and hurt a player by contact.
					SetUncancellableTransition(Content::Appear, [this] {
						_state = std::int32_t(State::Standing);
						_stateTime = StandingFrames;
						SetState(ActorState::Invulnerable, false);
						_canHurtPlayer = true;
					});
				}
				break;
			case State::Standing:
				if (_stateTime <= 0.0f) {
					RunTowardPlayer(State::Running, random.NextFloatRange(60.0f, 120.0f));
				}
				break;
			case State::Running:
				// The cooldown is tested first, so the level is searched for shots only when he
				// may dodge. A dodge also goes before taking off.
				if (_dodgeCooldown <= 0.0f && TryDodge()) {
					break;
				}
				// With 100 health he takes off at 49, not at 50. It is tested only in this state,
				// so if he drops below half during a burst or a duck, he first goes back to
				// running.
				if (_hitPoints < _maxHitPoints / 2) {
					StartFlying();
				} else if (_stateTime <= 0.0f) {
					// About half the runs lead to another run, the rest to a short approach that
					// ends in a burst.
					if (random.NextFloat() < 0.5f) {
						RunTowardPlayer(State::Running, random.NextFloatRange(60.0f, 120.0f));
					} else {
						RunTowardPlayer(State::RunningToShoot, random.NextFloatRange(10.0f, 30.0f));
					}
				} else if (!CanMoveToPosition(_velocity.X)) {
					// Tested with the step itself, not a walker's four steps ahead.
					SetFacingLeft(!IsFacingLeft());
					_velocity.X = (IsFacingLeft() ? -RunSpeed : RunSpeed);
				}
				break;
			case State::RunningToShoot:
				if (_stateTime <= 0.0f) {
					_velocity.X = 0.0f;
					_state = std::int32_t(State::Busy);
					SetUncancellableTransition(Content::RunEnd, [this] {
						SetUncancellableTransition(Content::BurstStart, [this] {
							// Drawn anew for each burst; the limit is passed as 8 so that 7 shots
							// are possible.
							_shotsLeft = std::int32_t(Vorn::Random().Next(1, MostShotsInABurst + 1));
							PlaySfxAtPosition(Content::ShootSound, 1.0f);
							SetUncancellableTransition(Content::Shoot, [this] { SpawnBullet(); });
						});
					});
				}
				break;
			case State::Ducking:
				if (_stateTime <= 0.0f) {
					_state = std::int32_t(State::Busy);
					// Starts when he gets up and then runs in every state, so part of it is
					// already gone by the time he is running again.
					_dodgeCooldown = (difficulty == EasyDifficulty ? random.NextFloatRange(360.0f, 600.0f)
						: difficulty == HardDifficulty			   ? random.NextFloatRange(100.0f, 240.0f)
																   : random.NextFloatRange(180.0f, 360.0f));
					SetState(ActorState::BoxOnlyCollisions, false);
					SetUncancellableTransition(Content::DuckUp, [this] { RunTowardPlayer(State::Running, 60.0f + Vorn::Random().NextFloat() * 90.0f); });
				}
				break;
			case State::Flying:
				if (_flyTime <= 0.0f) {
					// Spitting lasts a single update: the next one starts the animation and goes
					// Busy. Hover is not called meanwhile, so he hangs still; anchor and phase are
					// kept, and he carries on from the same point.
					_state = std::int32_t(State::Spitting);
				} else {
					_flyTime -= timeMult;
					Hover(timeMult);
				}
				break;
			case State::Spitting:
				_state = std::int32_t(State::Busy);
				SetUncancellableTransition(Content::Spit, [this] { SpawnFireball(); });
				break;
			case State::Defeated:
				// He falls until he lands, and only then does the chain of lying animations begin.
				if (GetState(ActorState::Grounded)) {
					_state = std::int32_t(State::Busy);
					SetUncancellableTransition(Content::FallenDown, [this] {
						SetUncancellableTransition(Content::FallenShake, [this] {
							SetUncancellableTransition(Content::FallenShake, [this] {
								// Calls the base class directly, because his own OnPerish returns
								// at once after the first defeat. There is no collider left to
								// pass on.
								SetUncancellableTransition(Content::FallenEnd, [this] { EnemyBase::OnPerish(nullptr); });
							});
						});
					});
				}
				break;
			default:
				break;
		}
		// Counts on in Busy as well; a callback that leads to a timed state sets a new time.
		_stateTime -= timeMult;
		_dodgeCooldown -= timeMult;
	}

	// Returns false both times, as he is not gone yet: the first call starts the dying sequence,
	// and later ones must not score or restart it.
	bool Vesk::OnPerish(ActorBase* collider)
	{
		if (_isDefeated != 0) {
			return false;
		}
		_isDefeated = 1;
		// His points go to whoever defeated him now: the end of his dying sequence has no collider.
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
		ShowEndText(_endTextId);
		SetState(ActorState::Gravity, false);
		_velocity.X = 0.0f;
		// What a transition still playing would have done next (a bullet, a run) is no longer his to do.
		DiscardTransition();
		_state = std::int32_t(State::Busy);
		SetUncancellableTransition(Content::Hit, [this] {
			SetState(ActorState::Gravity, true);
			// Without this, OnUpdate would stay in the flying branch, where gravity and landing
			// are not handled, and Defeated would wait forever for the ground.
			_isFlying = 0;
			_state = std::int32_t(State::Defeated);
			SetAnimation(Content::Falling);
		});
		return false;
	}

	namespace
	{
		// Both kinds are equal in size and burst on tiles. They differ in sound, which the bullet
		// gives for tiles and the fireball for its burst, and in explosion and light.
		constexpr BossProjectile::Kind BulletKind{.PerishExplosion = Vesk::Bullet::PerishExplosion,
			.Size = 6,
			.BurstsOnTiles = true,
			.TileSound = Vesk::Content::WallPoofSound,
			.Light = {0.8f, 0.8f, 28.0f}};
		constexpr BossProjectile::Kind FireballKind{.PerishExplosion = Vesk::Fireball::PerishExplosion,
			.Size = 6,
			.BurstsOnTiles = true,
			.BurstSound = Vesk::Content::FlapSound,
			.Light = {0.85f, 0.4f, 30.0f}};
		/** The piece is thrown backwards and up. */
		constexpr float DebrisThrowSpeedX = 3.5f;
		constexpr float DebrisThrowSpeedY = -2.0f;
	}

	Vesk::Bullet::Bullet() : BossProjectile(BulletKind) {}

	bool Vesk::Bullet::OnActivated(const ActorActivationDetails& details)
	{
		// Byte 0 is the direction Throw wrote; the bullet flies level.
		StartFlight(details.EventParams != nullptr && details.EventParams[0] != 0, Vorn::Vector2f(Speed, 0.0f));
		_isWeaponTarget = false;
		RequestMetadata(Vesk::Content::MetadataPaths[0]);
		SetAnimation(Vesk::Content::BulletFlight);
		return true;
	}

	Vesk::Fireball::Fireball() : BossProjectile(FireballKind) {}

	bool Vesk::Fireball::OnActivated(const ActorActivationDetails& details)
	{
		// Unlike the bullet it has a vertical speed too, and it leaves _isWeaponTarget as its base
		// set it.
		StartFlight(details.EventParams != nullptr && details.EventParams[0] != 0, Vorn::Vector2f(SpeedX, SpeedY));
		RequestMetadata(Vesk::Content::MetadataPaths[0]);
		SetAnimation(Vesk::Content::FireballFlight);
		return true;
	}

	Vesk::Debris::Debris() : _timeLeft(Lifetime) {}

	bool Vesk::Debris::OnActivated(const ActorActivationDetails& details)
	{
		SetFacingLeft(details.EventParams != nullptr && details.EventParams[0] != 0);
		// Reversed on purpose against the facing: a boss looking left throws the piece to the
		// right at 3.5, and the negative Y sends it up first.
		_velocity = Vorn::Vector2f(IsFacingLeft() ? DebrisThrowSpeedX : -DebrisThrowSpeedX, DebrisThrowSpeedY);
		// It touches neither actors nor tiles, so only its lifetime ends it. Gravity is not among
		// the bits cleared.
		SetState(ActorState::Freezable | ActorState::TileCollisions | ActorState::ActorCollisions | ActorState::BlockedBySolids, false);
		SetState(ActorState::Invulnerable | ActorState::BoxOnlyCollisions, true);
		_hitPoints = INT_MAX;
		_timeLeft = Lifetime;
		RequestMetadata(Vesk::Content::MetadataPaths[0]);
		SetAnimation(Vesk::Content::DebrisLook);
		return true;
	}

	void Vesk::Debris::OnUpdate(float timeMult)
	{
		Tiles::TileCollisionParams params;
		// True when it is falling or level, false while it still rises.
		params.Downwards = (_velocity.Y >= 0.0f);
		UpdateMovement(timeMult, params);
		CountDownFrozen(timeMult);
		_timeLeft -= timeMult;
		if (_timeLeft <= 0.0f) {
			// Ends without a collider, so there is nobody to credit.
			Perish(nullptr);
		}
	}
}
