/*
 * Runs a flying enemy as a small state machine of hovering, dashing and braking. Each update
 * begins with the base step; a frozen enemy then pauses its buzz and does nothing more. Otherwise
 * the frame goes either to Search(), once the cooldown is below zero, or to the step of the
 * current state, the water check and the countdown. Search() starts a dash by setting the
 * direction, the dash time and a longer cooldown together. The flight fields are saved after the
 * base record and read back in the same order.
 */
#include "Zelk2/Actors/Enemies/Dragonfly.h"

#include "Shared/IO/Stream.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Enemies/EnemyAim.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

#include <cmath>
#include <limits>

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::int32_t BaseHealth = 1;
		constexpr std::uint32_t Score = 200;
		constexpr float FirstSearch = 60.0f;
		constexpr float SearchFrames = 40.0f;
		constexpr float DashPush = 0.14f;
		constexpr float Braking = 0.88f;
		constexpr float StillSpeed = 0.01f;
		constexpr float HoverFrames = 20.0f;
		constexpr float HoverDamping = 0.2f;
		constexpr float WaterPush = -0.4f;
		constexpr float BuzzGain = 0.6f;
	}

	Dragonfly::Dragonfly() : _flightState(State::Hovering), _stateTime(0.0f), _searchCooldown(FirstSearch) {}

	Dragonfly::~Dragonfly() = default;

	bool Dragonfly::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		SetState(ActorState::Gravity, false);
		SetHealthByDifficulty(BaseHealth);
		_scoreValue = Score;
		RequestMetadata(Content::MetadataPaths[0]);
		SetFacingLeft(Vorn::Random().NextBool());
		SetAnimation(Content::Idle);
		return true;
	}

	void Dragonfly::Search()
	{
		// Set before any early exit, so a search that finds nobody is repeated after 40 frames; a
		// dash replaces it with a longer wait.
		_searchCooldown = SearchFrames;
		if (_level == nullptr) {
			return;
		}
		const float waterLevel = _level->GetWaterLevel();
		for (Player* player : _level->GetPlayers()) {
			// A player under water is out of its reach.
			if (player == nullptr || player->_hitPoints < 1 || DistanceBetween(_position, player->_position) >= SearchRange ||
				!(player->_position.Y < waterLevel)) {
				continue;
			}
			// Sitting on the player, the dash has no direction: it keeps the speed it has.
			if (UnitVectorOf(player->_position - _position, _direction)) {
				// The old speed is dropped so that the dash runs straight along the new unit
				// vector.
				_velocity = Vorn::Vector2f();
				SetFacingLeft(_direction.X < 0.0f);
			} else {
				_direction = Vorn::Vector2f();
			}
			_flightState = State::Dashing;
			Vorn::RandomGenerator& random = Vorn::Random();
			_stateTime = random.NextFloatRange(40.0f, 60.0f);
			// At 130 frames or more against a dash of at most 60, the next search cannot cut into
			// the dash.
			_searchCooldown = random.NextFloatRange(130.0f, 200.0f);
			_buzz.Start(*this, Content::Noise, BuzzGain, 1.0f, false);
			return;
		}
	}

	void Dragonfly::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		if (_freezeFrames > 0.0f) {
			_buzz.Pause();
			return;
		}
		SetState(ActorState::Grounded, false);

		// A search uses up the whole frame: the push, the water check and the countdown wait for
		// the next one.
		if (_searchCooldown < 0.0f) {
			Search();
			_buzz.Play();
			return;
		}

		switch (_flightState) {
			case State::Dashing:
				if (_stateTime < 0.0f) {
					_flightState = State::Braking;
					_buzz.Stop();
				} else {
					_stateTime -= timeMult;
					// The speed builds up steadily: 50 frames at a `timeMult` of 1 add 50 × 0.14 =
					// 7 pixels per frame.
					_velocity = _velocity + _direction * (DashPush * timeMult);
				}
				break;
			case State::Braking:
				// The power keeps braking independent of the frame rate: two half steps slow it as
				// much as one whole step.
				_velocity = _velocity * std::pow(Braking, timeMult);
				if (std::fabs(_velocity.X) < StillSpeed && std::fabs(_velocity.Y) < StillSpeed) {
					_flightState = State::Hovering;
				}
				break;
			case State::Hovering:
				if (_stateTime < 0.0f) {
					_stateTime = HoverFrames;
					Vorn::RandomGenerator& random = Vorn::Random();
					const float driftX = random.NextFloatRange(-0.4f, 0.4f);
					const float driftY = random.NextFloatRange(-2.0f, 2.0f);
					// Damping covers the old speed as well as the drift, so drifts do not pile up:
					// from rest, a drift of -2 gives -0.4.
					_velocity = (_velocity + Vorn::Vector2f(driftX, driftY)) * HoverDamping;
				} else {
					_stateTime -= timeMult;
				}
				break;
		}

		// Without a level the surface lies at the largest float, so the test below never holds.
		const float waterLevel = (_level != nullptr ? _level->GetWaterLevel() : std::numeric_limits<float>::max());
		if (_position.Y > waterLevel - AboveWater) {
			_velocity.Y = WaterPush;
			// This also ends a dash early; what is left of its time then runs down as the hover's
			// wait.
			_flightState = State::Hovering;
			_buzz.Stop();
		}

		_searchCooldown -= timeMult;
		_buzz.Play();
	}

	bool Dragonfly::OnPerish(ActorBase* collider)
	{
		_buzz.Stop();
		return PerishAsEnemy(collider);
	}

	void Dragonfly::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		dest.WriteVariableInt32(std::int32_t(_flightState));
		dest.WriteValue<float>(_stateTime);
		dest.WriteValue<float>(_searchCooldown);
		dest.WriteValue<float>(_direction.X);
		dest.WriteValue<float>(_direction.Y);
	}

	void Dragonfly::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		// Every field is read before one is judged, so a refused value does not shift the reads
		// after it.
		const std::int32_t state = src.ReadVariableInt32();
		const float stateTime = src.ReadValue<float>();
		const float searchCooldown = src.ReadValue<float>();
		const float directionX = src.ReadValue<float>();
		const float directionY = src.ReadValue<float>();
		bool applied = ApplyStoredFloat(_stateTime, stateTime);
		// The call stands left of `&&` so that the cooldown is stored even when the state time was
		// refused.
		applied = ApplyStoredFloat(_searchCooldown, searchCooldown) && applied;
		if (std::isfinite(directionX) && std::isfinite(directionY)) {
			_direction = Vorn::Vector2f(directionX, directionY);
		} else {
			applied = false;
		}
		if (state >= std::int32_t(State::Hovering) && state <= std::int32_t(State::Braking)) {
			_flightState = State(state);
		} else {
			applied = false;
		}
		if (!applied) {
			WarnRefusedState("dragonfly");
		}
	}
}
