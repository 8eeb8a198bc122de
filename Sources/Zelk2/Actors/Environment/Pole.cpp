#include "Zelk2/Actors/Environment/Pole.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/Stream.h"
#include "Zelk2/Actors/Weapons/ShotBase.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Zelk2::Actors::Environment
{
	namespace
	{
		/** The tree is not solid while it stands. */
		constexpr std::uint8_t TreeKind = 2;
		constexpr float FallStartGain = 0.6f;
		constexpr float FallEndGain = 0.8f;
		constexpr std::int32_t LayerBelow = 20;

		constexpr float AngularAcceleration = 0.0036f;
		constexpr std::int32_t Bounces = 3;
		/** Each rebound keeps a fifth of the first impact's speed per bounce left: 40%, then 20%, then none. */
		constexpr float ReboundFactor = -0.2f;
		/** A pole that lies still this early lay against a wall: it is not solid. */
		constexpr float WallFallFrames = 10.0f;
		/** The tip's probes count only after this long, so that the pole leaves the ground it stands on. */
		constexpr float TipProbeFrames = 20.0f;
		constexpr float TwoPi = 2.0f * std::numbers::pi_v<float>;
	}

	Pole::Pole() : _fallState(std::int32_t(FallState::Standing)), _angularSpeed(0.0f), _impactSpeed(0.0f), _fallTime(0.0f), _bouncesLeft(Bounces) {}

	void Pole::Preload(const ActorActivationDetails& details)
	{
		PreloadKindMetadata(details, 0, Content::MetadataPaths, Content::FallbackPath);
	}

	bool Pole::OnActivated(const ActorActivationDetails& details)
	{
		static const std::uint8_t none[EventParameterSize] = {};
		const std::uint8_t* p = (details.EventParams != nullptr ? details.EventParams : none);
		const std::int16_t dx = std::int16_t(p[1] | (p[2] << 8));
		const std::int16_t dy = std::int16_t(p[3] | (p[4] << 8));
		MoveBy(Vorn::Vector2f(float(dx), float(dy)));
		_renderer.SetLayer(std::uint16_t(std::max(std::int32_t(_renderer.GetLayer()) - LayerBelow, 0)));
		SetState(ActorState::Gravity | ActorState::Freezable, false);

		RequestMetadata(FindKindMetadata(Content::MetadataPaths, p[0], Content::FallbackPath));
		if (p[0] != TreeKind) {
			SetState(ActorState::Solid, true);
		}
		SetAnimation(Content::IdleState);
		return true;
	}

	bool Pole::IsWeaponTarget(ActorBase* attacker)
	{
		if (_level != nullptr && _level->IsReforged()) {
			return true;
		}
		return attacker != nullptr && attacker->CastTo(TypeIds::TNT) != nullptr;
	}

	bool Pole::OnHandleCollision(ActorBase* other)
	{
		if (other == nullptr) {
			return false;
		}
		const bool standing = (_fallState == std::int32_t(FallState::Standing));
		if (Weapons::ShotBase* shot = other->As<Weapons::ShotBase>()) {
			if (shot->_strength <= 0) {
				if (shot->CastTo(TypeIds::FreezerShot) != nullptr) {
					shot->Perish();
					return true;
				}
				return false;
			}
			if (standing) {
				// The beam topples the pole away from where it comes from; a shot, the way it flies.
				const bool towardsLeft = (shot->CastTo(TypeIds::ThunderboltShot) != nullptr ? shot->_position.X > _position.X : shot->_velocity.X < 0.0f);
				StartFall(towardsLeft ? FallState::FallingLeft : FallState::FallingRight);
			}
			shot->DecreaseHealth(1);
			return true;
		}
		if (other->CastTo(TypeIds::TNT) != nullptr) {
			if (standing) {
				StartFall(other->_position.X > _position.X ? FallState::FallingLeft : FallState::FallingRight);
			}
			return true;
		}
		return false;
	}

	void Pole::StartFall(FallState direction)
	{
		_fallState = std::int32_t(direction);
		SetState(ActorState::Solid | ActorState::Invulnerable, true);
		PlaySfxAtPosition(Content::FallStartSound, FallStartGain);
		if (_level != nullptr) {
			const std::uint8_t call[] = {std::uint8_t(direction)};
			_level->SendPacket(this, call);
		}
	}

	void Pole::OnRpcReceived(Haxel::IO::Stream& src)
	{
		const std::uint8_t direction = src.ReadValue<std::uint8_t>();
		// Only a fall to one side starts one: a 0 would "start" a fall that never moves and that every
		// peer passes on again without end, a 3 would fell the pole at once.
		if (direction != std::uint8_t(FallState::FallingRight) && direction != std::uint8_t(FallState::FallingLeft)) {
			LOGW("A pole's fall start names the direction {}, which is neither 1 nor 2; it is ignored", unsigned(direction));
			return;
		}
		if (_fallState == std::int32_t(FallState::Standing)) {
			StartFall(FallState(direction));
		}
	}

	void Pole::OnUpdate(float timeMult)
	{
		ActorBase::OnUpdate(timeMult);
		if (_fallState != std::int32_t(FallState::FallingRight) && _fallState != std::int32_t(FallState::FallingLeft)) {
			return;
		}
		_fallTime += timeMult;
		const bool right = (_fallState == std::int32_t(FallState::FallingRight));
		const bool turningDown = (right ? _angularSpeed > 0.0f : _angularSpeed < 0.0f);
		if (turningDown && TouchesGround()) {
			OnImpact();
			return;
		}
		_angularSpeed += (right ? AngularAcceleration : -AngularAcceleration) * timeMult;
		float angle = GetAngle() + _angularSpeed * timeMult;
		if (angle >= TwoPi || angle <= -TwoPi) {
			angle = std::fmod(angle, TwoPi);
		}
		_renderer.SetRotation(angle);
		if (!GetState(ActorState::NoTreeProxy)) {
			SetState(ActorState::Moved, true);
		}
	}

	bool Pole::TouchesGround()
	{
		if (_level == nullptr) {
			return false;
		}
		const float a = GetAngle() - 0.5f * std::numbers::pi_v<float>;
		const Vorn::Vector2f along(std::cos(a), std::sin(a));
		ShownFrame frame;
		const float length = (GetShownFrame(frame) ? float(frame.FullSize.Y) : 0.0f);
		const auto blocked = [&](float share) {
			const Vorn::Vector2f q = _position + along * (share * length);
			Tiles::TileCollisionParams params;
			params.Downwards = true;
			return !_level->IsPositionEmpty(this, Vorn::AABBf(q.X - 3.0f, q.Y - 3.0f, q.X + 7.0f, q.Y + 7.0f), params, nullptr);
		};
		if (_fallTime > TipProbeFrames && (blocked(0.96f) || blocked(0.8f))) {
			return true;
		}
		return blocked(0.6f) || blocked(0.3f);
	}

	void Pole::OnImpact()
	{
		if (_bouncesLeft == Bounces) {
			_impactSpeed = _angularSpeed;
			PlaySfxAtPosition(Content::FallEndSound, FallEndGain);
		}
		if (_bouncesLeft >= 1) {
			_bouncesLeft--;
			_angularSpeed = float(_bouncesLeft) * ReboundFactor * _impactSpeed;
			return;
		}
		_fallState = std::int32_t(FallState::Fallen);
		if (_fallTime < WallFallFrames) {
			SetState(ActorState::Solid, false);
		}
	}

	void Pole::OnSerialize(Haxel::IO::Stream& dest)
	{
		ActorBase::OnSerialize(dest);
		dest.WriteValue<std::uint8_t>(std::uint8_t(_fallState));
		dest.WriteValue<float>(_angularSpeed);
		dest.WriteValue<float>(_impactSpeed);
		dest.WriteValue<float>(_fallTime);
		dest.WriteVariableInt32(_bouncesLeft);
	}

	void Pole::OnDeserialize(Haxel::IO::Stream& src)
	{
		ActorBase::OnDeserialize(src);
		const std::uint8_t fallState = src.ReadValue<std::uint8_t>();
		const float angularSpeed = src.ReadValue<float>();
		const float impactSpeed = src.ReadValue<float>();
		const float fallTime = src.ReadValue<float>();
		const std::int32_t bouncesLeft = src.ReadVariableInt32();
		// A record from elsewhere may hold anything: an unknown state leaves the pole lying still, speeds
		// that are not numbers stop it, and it never bounces more often than a fall can.
		_fallState = std::int32_t(fallState <= std::uint8_t(FallState::Fallen) ? FallState(fallState) : FallState::Fallen);
		_angularSpeed = (std::isfinite(angularSpeed) ? angularSpeed : 0.0f);
		_impactSpeed = (std::isfinite(impactSpeed) ? impactSpeed : 0.0f);
		_fallTime = (std::isfinite(fallTime) ? fallTime : 0.0f);
		_bouncesLeft = std::clamp(bouncesLeft, 0, Bounces);
	}
}
