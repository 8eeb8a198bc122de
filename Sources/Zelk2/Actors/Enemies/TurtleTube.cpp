/*
 * Floats an enemy on the water and lets it fall when there is none beneath it. _floating chooses
 * between the two: it goes with gravity being off, and OnUpdate compares the height with the
 * current surface each time, so a moving water level is followed.
 */
#include "Zelk2/Actors/Enemies/TurtleTube.h"

#include "Shared/IO/Stream.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

#include <cmath>
#include <limits>

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::int32_t BaseHealth = 2;
		constexpr std::uint32_t Score = 200;
		constexpr float DriftRate = 0.02f;
	}

	TurtleTube::TurtleTube() : _floating(false), _phase(0.0f) {}

	TurtleTube::~TurtleTube() = default;

	float TurtleTube::SurfaceHeight() const
	{
		// Without a level the surface lies out of reach below, so the turtle keeps falling.
		return (_level != nullptr ? _level->GetWaterLevel() - AboveWater : std::numeric_limits<float>::max());
	}

	void TurtleTube::KeepOnSurface(float surface)
	{
		_position.Y = surface;
		// The frame position moves along, so that it does not keep the height from before the
		// correction.
		_framePosition = Vorn::Vector2f(_position.X, surface);
	}

	bool TurtleTube::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		SetHealthByDifficulty(BaseHealth);
		_scoreValue = Score;
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Idle);
		const float surface = SurfaceHeight();
		// Y grows downwards: a turtle placed under water is lifted to the surface at once.
		if (_position.Y >= surface) {
			SetState(ActorState::Gravity, false);
			_floating = true;
			_position.Y = surface;
		} else {
			// Falling towards the water, it does not paddle.
			_renderer._paused = true;
		}
		return true;
	}

	void TurtleTube::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		const float surface = SurfaceHeight();
		if (_floating) {
			// The speed swings between -1 and 1; a full swing takes 2π / 0.02, about 314 frames.
			_velocity.X = std::sin(_phase);
			_phase += DriftRate * timeMult;
			// Risen water lifts the turtle to exactly the surface, so the falling test below does
			// not fire in the same step.
			if (_position.Y > surface) {
				KeepOnSurface(surface);
			}
			if (_position.Y < surface) {
				// The water went down: it falls after it.
				SetState(ActorState::Gravity, true);
				_velocity = Vorn::Vector2f();
				_floating = false;
			}
		} else if (_position.Y >= surface) {
			SetState(ActorState::Gravity, false);
			_floating = true;
			_renderer._paused = false;
			KeepOnSurface(surface);
		} else {
			_renderer._paused = true;
		}
	}

	bool TurtleTube::OnPerish(ActorBase* collider)
	{
		return PerishAsEnemy(collider);
	}

	void TurtleTube::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		dest.WriteValue<std::uint8_t>(_floating ? 1 : 0);
		dest.WriteValue<float>(_phase);
	}

	void TurtleTube::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		_floating = (src.ReadValue<std::uint8_t>() != 0);
		const float phase = src.ReadValue<float>();
		if (!ApplyStoredFloat(_phase, phase)) {
			WarnRefusedState("turtle tube");
		}
	}
}
