/*
 * Runs a floating boss that has no physics of its own: each frame steps the open and closed
 * rhythm, moves the boss on a circle around a drifting anchor, then sets the shields on a ring
 * around the boss. That order matters, because the ring is built from the boss's new position and
 * the same _orbitAngle. _hasShields ties the parts together, deciding whether it can be hurt while
 * open, how fast it drifts and how often crabs come. The shields are actors of their own; the boss
 * reads their health and fall time to see which to place, which to leave falling and which to
 * release.
 */
#include "Zelk2/Actors/Bosses/Uterus.h"

#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Bosses/NearestPlayer.h"
#include "Zelk2/Actors/Enemies/Crab.h"
#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Weapons/ShotBase.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <cmath>

namespace Zelk2::Actors::Bosses
{
	namespace
	{
		constexpr std::uint32_t Score = 3000;
		constexpr std::int32_t BaseHealth = 50;
		constexpr float FirstPhaseFrames = 240.0f;
		// Counted only while open: the first open phase uses up about 240 of these frames, so the
		// first crab comes some 260 frames into the second one.
		constexpr float FirstCrabFrames = 500.0f;
		constexpr float CrabPush = 15.0f;
		constexpr float TwoPi = 6.2831855f;
		constexpr float HalfPi = 1.5707964f;
		/** The point it drifts to lies this far above the player; nearer than this it stays. */
		constexpr float HoverHeight = 100.0f;
		// Measured from the anchor, not from the circling boss.
		constexpr float DriftDeadZone = 40.0f;
		constexpr float ShieldedDriftSpeed = 0.8f;
		constexpr float BareDriftSpeed = 2.0f;
		constexpr float OrbitSpeed = 0.02f;
		constexpr float OrbitRadius = 60.0f;
		constexpr float ShieldRadius = 50.0f;
		constexpr std::int32_t ShieldHealth = 3;
		constexpr float ShieldRestitution = 0.3f;
		// Set together when a shield is knocked loose and cleared together when it is back on the
		// ring, so it falls and meets tiles only in between.
		constexpr ActorState LooseBits = ActorState::Gravity | ActorState::BlockedBySolids | ActorState::TileCollisions;
	}

	Uterus::Uterus()
		: _fightState(BeforeFight), _stateTime(0.0f), _endTextId(0), _originPos(), _anchorPos(), _crabTime(0.0f), _orbitAngle(0.0f), _hasShields(false)
	{
	}

	Uterus::~Uterus()
	{
		for (std::shared_ptr<Shield>& shield : _shields) {
			if (shield != nullptr) {
				// The level holds the shields as well, so they have to be marked; dropping these
				// pointers alone would leave them in the level.
				shield->SetState(ActorState::Destroyed, true);
				shield.reset();
			}
		}
	}

	void Uterus::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(Content::MetadataPaths);
		PreloadMetadataPaths(Enemies::Crab::Content::MetadataPaths);
	}

	bool Uterus::OnActivated(const ActorActivationDetails& details)
	{
		_scoreValue = Score;
		_endTextId = (details.EventParams != nullptr ? details.EventParams[1] : 0);
		_originPos = _position;
		_anchorPos = _position;
		SetState(ActorState::Gravity | ActorState::Freezable, false);
		// Invulnerable already here, and it stays so through the first open phase unless all
		// shields are lost, since OnActivatedBoss does not touch the flag.
		SetState(ActorState::Invulnerable | ActorState::BoxOnlyCollisions, true);
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Open);
		_renderer.SetVisitEnabled(false);
		return true;
	}

	bool Uterus::OnActivatedBoss()
	{
		SetHealthByDifficulty(BaseHealth);
		_renderer.SetVisitEnabled(true);
		Tiles::TileCollisionParams params;
		static_cast<void>(TryMoveTo(_originPos, 0x02, params));

		_hasShields = true;
		_fightState = IsOpen;
		_stateTime = FirstPhaseFrames;
		_crabTime = FirstCrabFrames;
		if (_level != nullptr) {
			for (std::int32_t i = 0; i < ShieldCount; i++) {
				std::shared_ptr<Shield> shield = std::make_shared<Shield>();
				// Spreads the shields evenly, a sixth of a turn apart: number 1 gets about 1.05
				// radians, and number 3 gets pi, opposite number 0.
				shield->_orbitOffset = float(i) * TwoPi / float(ShieldCount);
				ActorActivationDetails details;
				details.Level = _level;
				details.Position = Vorn::Vector3i(WholePixels(_position.X), WholePixels(_position.Y), std::int32_t(_renderer.GetLayer()) + 2);
				shield->Initialize(details);
				// Passed as a copy, because the slot below takes over the local pointer; level and
				// boss then share the shield.
				_level->AddActor(shield);
				_shields[i] = std::move(shield);
			}
		}
		return true;
	}

	void Uterus::OnUpdate(float timeMult)
	{
		OnUpdateHitbox();
		CountDownHurtBlink(timeMult);
		UpdateRhythm(timeMult);
		if (_fightState != BeforeFight) {
			Drift(timeMult);
			UpdateShields();
		}
		// Drift has moved the boss since the first call, so the box is fitted again to where it is
		// now.
		OnUpdateHitbox();
	}

	void Uterus::UpdateRhythm(float timeMult)
	{
		if (_fightState == IsOpen) {
			// Busy keeps both branches out until the transition ends. The Invulnerable flag is set
			// only in the callback, so a boss without shields can still be hurt while it closes.
			if (_stateTime <= 0.0f) {
				PlaySfxAtPosition(Content::ClosingSound, 1.0f);
				_fightState = Busy;
				SetAnimation(Content::Closed);
				SetUncancellableTransition(Content::Closing, [this]() {
					_fightState = IsClosed;
					_stateTime = PhaseFrames;
					SetState(ActorState::Invulnerable, true);
				});
			}
			// Also in the frame in which it begins to close.
			if (_crabTime <= 0.0f) {
				SpawnCrab();
			} else {
				_crabTime -= timeMult;
			}
		} else if (_fightState == IsClosed) {
			if (_stateTime <= 0.0f) {
				PlaySfxAtPosition(Content::OpeningSound, 1.0f);
				_fightState = Busy;
				SetAnimation(Content::Open);
				SetUncancellableTransition(Content::Opening, [this]() {
					_fightState = IsOpen;
					_stateTime = PhaseFrames;
					// Read when the opening ends, not when it begins, so shields lost during the
					// transition already count.
					SetState(ActorState::Invulnerable, _hasShields);
				});
			}
		}
		// Runs in every state, Busy too; that does no harm, as each callback sets a fresh phase
		// time.
		_stateTime -= timeMult;
	}

	void Uterus::SpawnCrab()
	{
		const float push = Vorn::Random().NextFloatRange(-CrabPush, CrabPush);
		if (_level != nullptr) {
			std::shared_ptr<Enemies::Crab> crab = std::make_shared<Enemies::Crab>();
			ActorActivationDetails details;
			details.Level = _level;
			details.Position = Vorn::Vector3i(WholePixels(_position.X), WholePixels(_position.Y), std::int32_t(_renderer.GetLayer()) - 4);
			crab->Initialize(details);
			// Added after Initialize, on top of whatever force the crab's activation gave it.
			crab->_pushForce.X += push;
			_level->AddActor(std::move(crab));
		}
		// Crabs come faster once the shields are gone. What is left of the wait when the boss
		// closes is kept for the next open phase: with 200 drawn and 120 spent, 80 remain.
		_crabTime = (_hasShields ? Vorn::Random().NextFloatRange(160.0f, 220.0f) : Vorn::Random().NextFloatRange(120.0f, 200.0f));
	}

	void Uterus::Drift(float timeMult)
	{
		if (Player* player = FindNearestLivingPlayer(_level, _position)) {
			// Aimed from the anchor, so the boss's own circling does not shake the direction. With
			// the player at (500, 400) and the anchor at (500, 100), d is (0, 200).
			const Vorn::Vector2f d(player->_position.X - _anchorPos.X, player->_position.Y - HoverHeight - _anchorPos.Y);
			const float length = std::sqrt(d.X * d.X + d.Y * d.Y);
			if (length > DriftDeadZone) {
				// Only the direction of this sum is used: it is scaled below to a length of speed,
				// so the 0.4 just weighs the pull against _velocity.
				const Vorn::Vector2f v = d * (0.4f / length) + _velocity;
				const float vLength = std::sqrt(v.X * v.X + v.Y * v.Y);
				const std::uint8_t difficulty = (_level != nullptr ? _level->GetDifficulty() : 2);
				// On difficulty 3 without shields the anchor moves 2.0 × 1.1 = 2.2 per frame; on
				// difficulty 1 with shields it moves 0.64. With no level, 2 stands in and leaves
				// the speed as it is.
				const float factor = (difficulty == 1 ? 0.8f : (difficulty == 3 ? 1.1f : 1.0f));
				const float speed = (_hasShields ? ShieldedDriftSpeed : BareDriftSpeed) * timeMult * factor;
				// Pull and velocity can cancel out, and the division needs a length above zero.
				if (vLength > 0.0f) {
					_anchorPos = _anchorPos + v * (speed / vLength);
				}
			}
		}
		// One full circle takes about 314 frames (2 pi / 0.02), for the boss and the ring alike.
		// This runs without a living player too, so the boss keeps circling where it is.
		_orbitAngle += timeMult * OrbitSpeed;
		// Sways by 0.2 radians to either side of a quarter turn.
		_renderer.SetRotation(std::sin(_orbitAngle) * 0.2f + HalfPi);
		SetPosition(_anchorPos + Vorn::Vector2f(std::cos(_orbitAngle), std::sin(_orbitAngle)) * OrbitRadius);
	}

	void Uterus::UpdateShields()
	{
		// Once the last shield has been counted out, this must not run again: it would rewrite the
		// Invulnerable flag that UpdateRhythm manages from then on.
		if (!_hasShields) {
			return;
		}
		bool anyAlive = false;
		for (std::shared_ptr<Shield>& shield : _shields) {
			if (shield == nullptr) {
				continue;
			}
			// A destroyed shield has already ended itself through its own OnPerish; here only the
			// slot is freed.
			if (shield->_hitPoints < 1) {
				shield.reset();
				continue;
			}
			// Set before the fall test, so a loose shield still protects the boss.
			anyAlive = true;
			if (shield->_fallTime <= 0.0f) {
				const float angle = _orbitAngle + shield->_orbitOffset;
				shield->SetPosition(_position + Vorn::Vector2f(std::cos(angle), std::sin(angle)) * ShieldRadius);
				// This is where a shield returns to the ring: when its fall time is spent, the
				// next pass jumps it into place and takes gravity and tile tests away again.
				shield->SetState(LooseBits, false);
				shield->_renderer.SetRotation(angle);
			}
		}
		if (!anyAlive) {
			_hasShields = false;
			// Open, it can be hurt at once; closed or turning, only once it has opened.
			SetState(ActorState::Invulnerable, _fightState != IsOpen);
		}
	}

	void Uterus::OnUpdateHitbox()
	{
		UpdateHitbox(38, 60);
	}

	// Goes straight to ActorBase at the end, so debris and score are handled here. Shields still
	// held are not touched; they go when the boss is destroyed.
	bool Uterus::OnPerish(ActorBase* collider)
	{
		const std::int32_t x = WholePixels(_position.X);
		const std::int32_t y = WholePixels(_position.Y);
		const std::int32_t layer = std::int32_t(_renderer.GetLayer());
		Explosion::CreateDefault(_level, Vorn::Vector3i(x, y, layer + 2), 9);
		Explosion::CreateDefault(_level, Vorn::Vector3i(x, y, layer - 2), 12);
		CreatePerishDebris(collider);
		if (_level != nullptr) {
			_level->PlayCommonSfx("Splat", Vorn::Vector3f(_position.X, _position.Y, 0.0f), 1.0f, 1.0f);
			_level->ShowLevelText(_level->GetLevelText(_endTextId, -1, 0));
		}
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
		return ActorBase::OnPerish(collider);
	}

	Uterus::Shield::Shield() : _orbitOffset(0.0f), _fallTime(0.0f) {}

	bool Uterus::Shield::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		SetState(LooseBits, false);
		_isWeaponTarget = false;
		_restitution = ShieldRestitution;
		// Not scaled by difficulty: a shield takes three shots of strength 1 on every setting.
		_hitPoints = ShieldHealth;
		// It stays freezable and hurts players on contact.
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::ShieldLook);
		return true;
	}

	void Uterus::Shield::OnUpdate(float timeMult)
	{
		CountDownFrozen(timeMult);
		// On the ring it does not move itself, since the boss sets its position each frame; only
		// the frozen and blink times run.
		if (_fallTime > 0.0f) {
			// The standard step counts the frozen time down once more: a loose shield thaws twice as fast.
			EnemyBase::OnUpdate(timeMult);
			_fallTime -= timeMult;
		} else {
			CountDownHurtBlink(timeMult);
		}
	}

	void Uterus::Shield::OnUpdateHitbox()
	{
		UpdateHitbox(6, 6);
	}

	bool Uterus::Shield::OnHandleCollision(ActorBase* other)
	{
		Weapons::ShotBase* shot = (other != nullptr ? other->As<Weapons::ShotBase>() : nullptr);
		if (shot == nullptr) {
			return EnemyBase::OnHandleCollision(other);
		}
		DecreaseHealth(shot->_strength, shot);
		// Each hit starts the full 400 frames again, so a shield hit while falling stays off the
		// ring longer.
		_fallTime = LooseFrames;
		SetState(LooseBits, true);
		if (GetState(ActorState::Freezable)) {
			HandleFreezeCollision(shot);
		}
		// Handled here, the shot's own rule would not run when the shield is met first: the shot would
		// fly on through the shield and hit it again the next frames. It is spent as on any enemy.
		if (!shot->GetState(ActorState::Destroyed)) {
			shot->OnHandleCollision(this);
		}
		return true;
	}

	// Like the boss, it ends through ActorBase directly and so makes its own debris, sound,
	// explosion and score.
	bool Uterus::Shield::OnPerish(ActorBase* collider)
	{
		CreatePerishDebris(collider);
		if (_level != nullptr) {
			_level->PlayCommonSfx("Splat", Vorn::Vector3f(_position.X, _position.Y, 0.0f), 1.0f, 1.0f);
		}
		Explosion::CreateDefault(_level, Vorn::Vector3i(WholePixels(_position.X), WholePixels(_position.Y), std::int32_t(_renderer.GetLayer()) + 2), 0);
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
		return ActorBase::OnPerish(collider);
	}
}
