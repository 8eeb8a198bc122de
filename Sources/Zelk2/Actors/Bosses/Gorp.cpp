/*
 * Drives a boss that drifts through walls, with a head and a chain made as separate actors.
 * OnActivated builds the pieces, and OnActivatedBoss sets the health and the first target. From
 * then on OnUpdate moves Gorp, steps the fight state, places the head, drops lost chain pieces and
 * lays out the rest, in that order. The states share one timer, _stateTime: Drifting leads to
 * DriftingOn or to Charging, Charging to Volley, and Volley back to DriftingOn, which picks a new
 * target. Rockets get their direction through the renderer's rotation and then fly on their own.
 */
#include "Zelk2/Actors/Bosses/Gorp.h"

#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Bosses/NearestPlayer.h"
#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <climits>
#include <cmath>

namespace Zelk2::Actors::Bosses
{
	namespace
	{
		constexpr std::uint32_t Score = 3000;
		constexpr std::int32_t BaseHealth = 42;
		constexpr float FirstDriftFrames = 100.0f;
		constexpr float HardDriftSpeed = 0.8f;
		constexpr float DriftSpeed = 0.6f;
		constexpr float ChargeChance = 0.1f;
		constexpr float ChargeFrames = 120.0f;
		constexpr float DriftOnFrames = 50.0f;
		constexpr float AfterVolleyFrames = 100.0f;
		constexpr float RocketInterval = 20.0f;
		/** Rockets leave from this far beside and below Gorp, on the side it turns its back to. */
		constexpr std::int32_t RocketOffset = 10;
		constexpr float NoiseInterval = 120.0f;
		constexpr float NoiseGain = 0.2f;
		constexpr float SwaySpeed = 0.06f;
		/** Each piece further down the chain lags this much behind the sway. */
		constexpr float SwayLag = 0.08f;
		constexpr float SwayReach = 1.2f;
		constexpr float HalfPi = 1.5707964f;
		constexpr float JointSpacing = 14.0f;
		constexpr float LinkSpacing = 7.0f;
		/** Both flags: an offset, and no test (Gorp passes through walls). */
		constexpr std::uint32_t ForcedOffset = 0x01 | 0x02;
		constexpr std::int32_t DeathExplosion = 5;
		constexpr std::int32_t PartExplosion = 3;
		constexpr std::int32_t RocketExplosion = 12;
	}

	Gorp::Gorp()
		: _fightState(BeforeFight), _stateTime(0.0f), _endTextId(0), _originPos(), _noiseTime(0.0f), _rocketsLeft(0), _swayPhase(0.0f), _aimDirection()
	{
	}

	// The pieces were also given to the level, so letting go of the pointers is not enough: each
	// is marked Destroyed first. OnPerish leaves the head and the chain alone, which makes this
	// the place where they go.
	Gorp::~Gorp()
	{
		if (_head != nullptr) {
			_head->SetState(ActorState::Destroyed, true);
			_head.reset();
		}
		for (std::shared_ptr<Part>& piece : _chain) {
			if (piece != nullptr) {
				piece->SetState(ActorState::Destroyed, true);
				piece.reset();
			}
		}
	}

	bool Gorp::OnActivated(const ActorActivationDetails& details)
	{
		_endTextId = (details.EventParams != nullptr ? details.EventParams[1] : 0);
		// Tile collisions and gravity are off because OnUpdate moves Gorp by its velocity alone,
		// straight through walls.
		SetState(ActorState::Gravity | ActorState::BlockedBySolids | ActorState::TileCollisions | ActorState::Freezable, false);
		_scoreValue = Score;
		_originPos = _position;
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Idle);

		// Outside a level (a state record read alone) it has no pieces.
		if (_level == nullptr) {
			return true;
		}
		const std::int32_t layer = std::int32_t(_renderer.GetLayer());
		_head = MakePart(Part::HeadKind, layer + 2);
		// Both lengths must stay multiples of three. The last index is then 14 or 17, a joint, and
		// UpdateChainLoss relies on the chain being made of groups of two links and a joint.
		const std::int32_t length = (_level->GetDifficulty() >= 3 ? MaxChainLength : ChainLength);
		for (std::int32_t i = 0; i < length; i++) {
			// Every third piece is a joint: the chain ends with one.
			const bool joint = (i % 3 == 2);
			_chain[i] = MakePart(joint ? Part::JointKind : Part::LinkKind, layer + (joint ? -2 : -4));
		}
		return true;
	}

	std::shared_ptr<Gorp::Part> Gorp::MakePart(std::uint8_t kind, std::int32_t layer)
	{
		// The kind travels as parameter byte 0, which Part::OnActivated reads. The array is local,
		// so details.EventParams points to valid data just until this method returns.
		const std::uint8_t params[EventParameterSize] = {kind};
		std::shared_ptr<Part> piece = std::make_shared<Part>();
		ActorActivationDetails details;
		details.Level = _level;
		details.Position = Vorn::Vector3i(WholePixels(_position.X), WholePixels(_position.Y), layer);
		details.EventParams = params;
		piece->Initialize(details);
		_level->AddActor(piece);
		return piece;
	}

	bool Gorp::OnActivatedBoss()
	{
		SetHealthByDifficulty(BaseHealth);
		// The position is restored before the aim is taken, since TargetNearestPlayer measures
		// from where Gorp stands.
		SetPosition(_originPos);
		TargetNearestPlayer(FirstDriftFrames);
		return true;
	}

	Vorn::Vector2f Gorp::AimAlong(const Vorn::Vector2f& offset, const Vorn::Vector2f& fallback)
	{
		const float length = std::sqrt(offset.X * offset.X + offset.Y * offset.Y);
		// Written as a negated test so that a NaN length also takes the fallback; the second test
		// catches a length that overflowed to infinity. An offset of (3, 4) has length 5 and gives
		// (0.6, 0.8).
		if (!(length > 0.0f) || !std::isfinite(length)) {
			return fallback;
		}
		return offset * (1.0f / length);
	}

	Vorn::Vector2f Gorp::FacingDirection() const
	{
		return Vorn::Vector2f(IsFacingLeft() ? -1.0f : 1.0f, 0.0f);
	}

	void Gorp::TargetNearestPlayer(float time)
	{
		Player* player = FindNearestLivingPlayer(_level, _position);
		// State, timer and velocity stay as they were. In DriftingOn the timer is still run out,
		// so the search is repeated on the next update until a living player is found.
		if (player == nullptr) {
			return;
		}
		_stateTime = time;
		_fightState = Drifting;
		// Y grows downwards, so the aim lies between 100 above the player and 20 below, mostly
		// above.
		const float spread = Vorn::Random().FastFloatRange(-100.0f, 20.0f);
		// The facing must be set before the fallback is worked out, because FacingDirection reads
		// it.
		SetFacingLeft(player->_position.X < _position.X);
		// Standing exactly on the point it aims at, it drifts on the way it went.
		const Vorn::Vector2f fallback = (_aimDirection.X != 0.0f || _aimDirection.Y != 0.0f ? _aimDirection : FacingDirection());
		_aimDirection = AimAlong(Vorn::Vector2f(player->_position.X - _position.X, player->_position.Y + spread - _position.Y), fallback);
		const bool hard = (_level != nullptr && _level->GetDifficulty() >= 3);
		// The direction has length 1, so Gorp moves at 0.8 per frame on difficulty 3 and up and at
		// 0.6 otherwise, however far the player is.
		_velocity = _aimDirection * (hard ? HardDriftSpeed : DriftSpeed);
	}

	void Gorp::FireRocket()
	{
		// OnUpdate calls this on each update of the volley, and the timer lets it through once
		// every 20 frames. Five passes bring _rocketsLeft from 5 to 0; the sixth finds it below 1
		// and ends the volley.
		if (_stateTime > 0.0f) {
			return;
		}
		if (_rocketsLeft < 1) {
			// The velocity is still zero from the start of the charge, so Gorp hangs still for
			// these 100 frames until DriftingOn picks a new target.
			_fightState = DriftingOn;
			_stateTime = AfterVolleyFrames;
			PlaySfxAtPosition(Content::PostAttackSound, 1.0f);
			return;
		}
		_stateTime = RocketInterval;
		if (Player* player = FindNearestLivingPlayer(_level, _position); player != nullptr && _level != nullptr) {
			// A player exactly at Gorp's place gets a rocket fired the way Gorp faces.
			const Vorn::Vector2f dir = AimAlong(player->_position - _position, FacingDirection());
			std::shared_ptr<Rocket> rocket = std::make_shared<Rocket>();
			ActorActivationDetails details;
			details.Level = _level;
			details.Position = Vorn::Vector3i(WholePixels(_position.X) + (IsFacingLeft() ? RocketOffset : -RocketOffset), WholePixels(_position.Y) + RocketOffset,
				std::int32_t(_renderer.GetLayer()) - 4);
			rocket->Initialize(details);
			// The rotation is what aims the rocket: its OnUpdate accelerates along this angle. A
			// direction of (0, 1) gives half pi, straight down.
			rocket->_renderer.SetRotation(std::atan2(dir.Y, dir.X));
			_level->AddActor(std::move(rocket));
		}
		// Without a player the volley still counts down and ends.
		_rocketsLeft--;
		PlaySfxAtPosition(Content::AttackSound, 1.0f);
	}

	void Gorp::OnUpdate(float timeMult)
	{
		CountDownHurtBlink(timeMult);
		Tiles::TileCollisionParams params;
		// The result is ignored because the move is forced and has no failure to handle.
		static_cast<void>(TryMoveTo(_velocity * timeMult, ForcedOffset, params));

		switch (_fightState) {
			case Drifting:
				if (_stateTime <= 0.0f) {
					// One draw in ten starts a charge. Otherwise Gorp keeps its course for 50 more
					// frames, then aims again and returns here for another draw.
					if (Vorn::Random().NextFloat() < ChargeChance) {
						// Nothing sets a speed again before the next targeting, so Gorp stands
						// still through both the charge and the volley.
						_velocity = Vorn::Vector2f();
						_fightState = Charging;
						_stateTime = ChargeFrames;
					} else {
						_fightState = DriftingOn;
						_stateTime = DriftOnFrames;
					}
				}
				break;
			case DriftingOn:
				if (_stateTime <= 0.0f) {
					// A time of 1 makes Drifting run out at once: at a time multiplier of 1 it is
					// down to 0 by the end of this update, and the next one draws for a charge.
					TargetNearestPlayer(1.0f);
				}
				break;
			case Charging:
				if (_stateTime <= 0.0f) {
					_rocketsLeft = RocketsPerVolley;
					_fightState = Volley;
					_stateTime = RocketInterval;
					PlaySfxAtPosition(Content::PreAttackSound, 1.0f);
				}
				break;
			case Volley:
				FireRocket();
				break;
			default:
				break;
		}

		if (_head != nullptr) {
			// Gorp has already moved in this update, so the head is put one further step ahead,
			// using the velocity the state machine may just have changed.
			_head->SetPosition(_position + _velocity * timeMult);
			_head->SetFacingLeft(IsFacingLeft());
		}
		// Losses come before the layout, so that pieces dropped in this update are not placed
		// again.
		UpdateChainLoss();
		LayOutChain();

		if (_noiseTime > 0.0f) {
			_noiseTime -= timeMult;
		} else {
			_noiseTime = NoiseInterval;
			PlaySfxAtPosition(Content::NoiseSound, NoiseGain);
		}

		// Counted down after the switch, so a state entered in this update already loses this
		// update's time.
		_stateTime -= timeMult;
		_swayPhase += timeMult * SwaySpeed;
	}

	void Gorp::UpdateChainLoss()
	{
		// Finds the lowest piece still held. With 15 pieces, slots 15 to 17 are null and the
		// search stops at 14. Once that joint is shot, slots 14, 13 and 12 are emptied, and the
		// next update stops at 11, the next joint.
		std::int32_t last = MaxChainLength - 1;
		while (last >= 0 && _chain[last] == nullptr) {
			last--;
		}
		if (last < 0) {
			return;
		}
		if (!_chain[last]->GetState(ActorState::Destroyed)) {
			// Pieces are made invulnerable, and this is where the lowest one loses that
			// protection. Repeating it on later updates changes nothing.
			_chain[last]->SetState(ActorState::Invulnerable, false);
			return;
		}
		// The joint shot off takes the two links above it along.
		for (std::int32_t i = last; i >= 0 && i >= last - 2; i--) {
			// The lowest piece has perished already; only the links above it still need their own
			// explosion and debris.
			if (i != last && _chain[i] != nullptr) {
				_chain[i]->Perish(this);
			}
			_chain[i].reset();
		}
	}

	void Gorp::LayOutChain()
	{
		// A piece hangs at its own angle around Gorp, at a distance that adds up the spacings of
		// the pieces before it. The first four lie at 30, 37, 44 and 58: a link adds 7, a joint
		// 14.
		float distance = ChainTop;
		for (std::int32_t i = 0; i < MaxChainLength; i++) {
			Part* piece = _chain[i].get();
			if (piece == nullptr) {
				continue;
			}
			// Half pi points straight down, and the sine swings the piece up to 1.2 radians to
			// either side. Because the lag grows with the index, the chain bends like a whip and
			// does not swing as a stiff rod.
			const float angle = std::sin(_swayPhase - SwayLag * float(i)) * SwayReach + HalfPi;
			piece->SetPosition(_position + Vorn::Vector2f(std::cos(angle), std::sin(angle)) * distance);
			distance += piece->_spacing;
		}
	}

	bool Gorp::OnPerish(ActorBase* collider)
	{
		Explosion::CreateDefault(_level, Vorn::Vector3i(WholePixels(_position.X), WholePixels(_position.Y), std::int32_t(_renderer.GetLayer()) + 2),
			DeathExplosion);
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

	// The spacing stays 0 for the kinds that are not part of the chain.
	Gorp::Part::Part() : _spacing(0.0f) {}

	bool Gorp::Part::OnActivated(const ActorActivationDetails& details)
	{
		const std::uint8_t kind = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		SetState(ActorState::Freezable | ActorState::Gravity | ActorState::BlockedBySolids | ActorState::TileCollisions, false);
		SetState(ActorState::Invulnerable, true);
		switch (kind) {
			case HeadKind:
				_isWeaponTarget = true;
				_hitPoints = INT_MAX;
				// Players can stand on it.
				SetState(ActorState::ActorCollisions, false);
				SetState(ActorState::Solid, true);
				break;
			case PlateKind:
				_isWeaponTarget = false;
				_hitPoints = INT_MAX;
				SetState(ActorState::ActorCollisions, false);
				break;
			case JointKind:
				// The one piece that can be shot, once it is the last.
				_isWeaponTarget = true;
				// One point of damage is enough, but it cannot land while the Invulnerable flag
				// set above is on; UpdateChainLoss clears it.
				_hitPoints = 1;
				_spacing = JointSpacing;
				break;
			case LinkKind:
				_isWeaponTarget = false;
				_hitPoints = INT_MAX;
				_spacing = LinkSpacing;
				break;
			default:
				break;
		}
		RequestMetadata(Content::MetadataPaths[0]);
		// The kind is used directly as the animation number, so the values in Kind and in Content
		// must be changed together.
		SetAnimation(AnimState(kind));
		return true;
	}

	void Gorp::Part::OnUpdate(float timeMult)
	{
		static_cast<void>(timeMult);
	}

	bool Gorp::Part::OnPerish(ActorBase* collider)
	{
		Explosion::CreateDefault(_level, Vorn::Vector3i(WholePixels(_position.X), WholePixels(_position.Y), std::int32_t(_renderer.GetLayer()) + 2),
			PartExplosion);
		CreatePerishDebris(collider);
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
		return ActorBase::OnPerish(collider);
	}

	Gorp::Rocket::Rocket() : _timeLeft(0.0f) {}

	bool Gorp::Rocket::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		_isWeaponTarget = false;
		// No velocity is set here: the rocket starts at rest, and FireRocket gives it its rotation
		// right after this.
		_timeLeft = LifeFrames;
		_hitPoints = INT_MAX;
		SetState(ActorState::Gravity | ActorState::Freezable, false);
		SetState(ActorState::Invulnerable, true);
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Rocket);
		return true;
	}

	void Gorp::Rocket::OnUpdate(float timeMult)
	{
		const float angle = GetAngle();
		// The speed grows by 0.14 per frame with no upper limit: after 60 frames at a time
		// multiplier of 1 it is 8.4.
		_velocity = _velocity + Vorn::Vector2f(std::cos(angle), std::sin(angle)) * (Acceleration * timeMult);
		Tiles::TileCollisionParams params;
		params.Downwards = (_velocity.Y >= 0.0f);
		UpdateMovement(timeMult, params);
		// The movement can call a hit handler, which bursts the rocket. Going on from there could
		// let the timer below make it perish a second time.
		if (GetState(ActorState::Destroyed)) {
			return;
		}
		OnUpdateHitbox();
		CountDownFrozen(timeMult);
		CountDownHurtBlink(timeMult);
		if (_timeLeft <= 0.0f) {
			Perish(nullptr);
		} else {
			_timeLeft -= timeMult;
		}
	}

	void Gorp::Rocket::OnUpdateHitbox()
	{
		UpdateHitbox(20, 20);
	}

	void Gorp::Rocket::OnHitFloor(float timeMult)
	{
		static_cast<void>(timeMult);
		Burst();
	}

	void Gorp::Rocket::OnHitCeiling(float timeMult)
	{
		static_cast<void>(timeMult);
		Burst();
	}

	void Gorp::Rocket::OnHitWall(float timeMult)
	{
		static_cast<void>(timeMult);
		Burst();
	}

	void Gorp::Rocket::Burst()
	{
		// One movement step may meet a floor and a wall: the rocket bursts once.
		if (GetState(ActorState::Destroyed)) {
			return;
		}
		_hitPoints = 0;
		OnPerish(nullptr);
	}

	bool Gorp::Rocket::OnHandleCollision(ActorBase* other)
	{
		if (other != nullptr && other->As<Player>() != nullptr && !GetState(ActorState::Destroyed)) {
			Perish(nullptr);
		}
		if (other != nullptr && GetState(ActorState::Freezable)) {
			HandleFreezeCollision(other);
		}
		// A burst on a player is not reported as handled, which leaves the harm to the player's
		// own handler.
		return false;
	}

	bool Gorp::Rocket::OnPerish(ActorBase* collider)
	{
		Explosion::CreateDefault(_level, Vorn::Vector3i(WholePixels(_position.X), WholePixels(_position.Y), std::int32_t(_renderer.GetLayer()) + 2),
			RocketExplosion);
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
		return ActorBase::OnPerish(collider);
	}

	void Gorp::Rocket::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		lights.push_back(LightEmitter{_position, 0.8f, 0.8f, 3.0f, 12.0f, 0.0f});
	}
}
