/*
 * Steers a moth with the counter `_flyTime` and the Grounded state. A player's touch sets the
 * counter, a random direction and a small starting speed. While the counter is above 0, OnUpdate
 * pulls `_pushForce` towards a swinging target; afterwards it lets the moth sink, or lays it to
 * rest once it is grounded. Landing zeroes the counter early, and the animation is unpaused at
 * take-off and paused again at rest.
 */
#include "Zelk2/Actors/Environment/Moth.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/Stream.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

#include <algorithm>
#include <cmath>

namespace Zelk2::Actors::Environment
{
	namespace
	{
		constexpr std::int32_t LayerAbove = 20;
		/** A moth touched again takes off for 100 frames less a fifth of what it had left. */
		constexpr float RemainingShare = 0.2f;
		constexpr float LeastTakeOffSpeedX = -1.4f;
		constexpr float LeastTakeOffSpeedY = -0.4f;
		/** The loops: the sideways force swings with this reach and period, the lift fades with the square of the time left. */
		constexpr float LoopForce = 4.0f;
		constexpr float LoopPeriod = 6.0f;
		constexpr float LiftFactor = -0.00005f;
		/** The share of the way to the wanted force that is kept each frame. */
		constexpr float ForceLag = 0.4f;
		/** Sinking, it holds up four fifths of its weight. */
		constexpr float Hover = -0.8f;
	}

	Moth::Moth() : _flyTime(0.0f), _flyDirection(1) {}

	Moth::~Moth() = default;

	bool Moth::OnActivated(const ActorActivationDetails& details)
	{
		// Capped before the cast, which would otherwise wrap: 65530 + 20 gives 65535, not 14.
		_renderer.SetLayer(std::uint16_t(std::min(std::int32_t(_renderer.GetLayer()) + LayerAbove, 0xFFFF)));
		SetState(ActorState::Freezable, false);
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(AnimState(details.EventParams != nullptr ? details.EventParams[0] : 0));
		_renderer._paused = true;
		return true;
	}

	bool Moth::OnHandleCollision(ActorBase* other)
	{
		if (other == nullptr || other->As<Player>() == nullptr) {
			return false;
		}
		if (_flyTime > RestlessFrames) {
			return true;
		}
		// OnUpdate takes a grounded moth for one that has landed, so a state left set would end
		// the new flight.
		SetState(ActorState::Grounded, false);
		// From rest, 0 left gives the full 100 frames; a moth touched with 40 left gets 100 - 8 =
		// 92.
		_flyTime = FlightFrames - _flyTime * RemainingShare;
		Vorn::RandomGenerator& random = Vorn::Random();
		_flyDirection = (random.NextBool() ? -1 : 1);
		_velocity.X = float(_flyDirection) * random.NextFloatRange(LeastTakeOffSpeedX, 0.0f);
		_velocity.Y = random.NextFloatRange(LeastTakeOffSpeedY, 0.0f);
		_renderer._paused = false;
		return true;
	}

	void Moth::OnUpdate(float timeMult)
	{
		ActorBase::OnUpdate(timeMult);
		if (_flyTime > 0.0f) {
			if (GetState(ActorState::Grounded)) {
				// This update still returns below; the resting branch takes over on the next one.
				_flyTime = 0.0f;
			} else {
				_flyTime -= timeMult;
				// The power makes the pull independent of the frame rate: one full step closes 60%
				// of the gap, and two half steps close the same 60%.
				const float f = 1.0f - std::pow(ForceLag, timeMult);
				// The sine starts at 0 on a full flight, peaks after about 9 frames and repeats
				// about every 38.
				const float wantedX = float(_flyDirection) * LoopForce * std::sin((FlightFrames - _flyTime) / LoopPeriod);
				// Negative is upwards: the lift is -0.5 with 100 frames left and -0.125 with 50.
				const float wantedY = LiftFactor * _flyTime * _flyTime;
				_pushForce.X += (wantedX - _pushForce.X) * f;
				_pushForce.Y += (wantedY - _pushForce.Y) * f;
				if (_velocity.X != 0.0f) {
					SetFacingLeft(_velocity.X < 0.0f);
				}
			}
			return;
		}
		if (GetState(ActorState::Grounded)) {
			_velocity.X = 0.0f;
			_pushForce = Vorn::Vector2f(0.0f, 0.0f);
			_renderer._time = 0.0f;
			_renderer._paused = true;
		} else if (GetState(ActorState::Gravity) && _level != nullptr) {
			_pushForce.Y = Hover * _level->GetGravity();
		}
	}

	void Moth::OnSerialize(Haxel::IO::Stream& dest)
	{
		ActorBase::OnSerialize(dest);
		dest.WriteValue<float>(_flyTime);
		dest.WriteVariableInt32(_flyDirection);
	}

	void Moth::OnDeserialize(Haxel::IO::Stream& src)
	{
		ActorBase::OnDeserialize(src);
		const float flyTime = src.ReadValue<float>();
		const std::int32_t flyDirection = src.ReadVariableInt32();
		bool applied = true;
		// Values below 0 are accepted, because the countdown in OnUpdate can step past 0.
		if (std::isfinite(flyTime) && flyTime <= FlightFrames) {
			_flyTime = flyTime;
		} else {
			applied = false;
		}
		if (flyDirection == -1 || flyDirection == 1) {
			_flyDirection = flyDirection;
		} else {
			applied = false;
		}
		if (!applied) {
			LOGW("The state of a moth holds flight frames or a direction out of reach; they were left as they were");
		}
	}
}
