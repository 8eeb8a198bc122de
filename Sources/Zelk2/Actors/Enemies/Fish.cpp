/*
 * Moves a swimmer through a cycle: drifting in Idle, Dashing, Braking, SwimmingHome and Idle
 * again. `Search` starts the dash, the callback of its transition starts the braking, and
 * `OnUpdate` makes the other changes. An update first holds the fish below the surface, then lets
 * the current state set `_velocity` for the next base update to find. `_home`, taken on
 * activation, is where the cycle ends.
 */
#include "Zelk2/Actors/Enemies/Fish.h"

#include "Shared/IO/Stream.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Enemies/EnemyAim.h"
#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

#include <cmath>

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::int32_t BaseHealth = 1;
		constexpr std::uint32_t Score = 100;
		constexpr float FirstSearch = 60.0f;
		constexpr float SearchFrames = 60.0f;
		constexpr float RestAtHome = 240.0f;
		constexpr float DashPush = 0.11f;
		constexpr float Braking = 0.96f;
		constexpr float StillSpeed = 0.01f;
		constexpr float HomeReach = 8.0f;
		constexpr float HomeSpeed = 3.0f;
		constexpr float DriftFrames = 20.0f;
		constexpr float DriftDamping = 0.2f;
		constexpr std::int32_t SplashKind = 4;
	}

	Fish::Fish() : _swimState(State::Idle), _stateTime(0.0f), _searchCooldown(FirstSearch) {}

	Fish::~Fish() = default;

	bool Fish::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		SetState(ActorState::Gravity, false);
		if (_level == nullptr || !_level->IsReforged()) {
			// The legacy fish swims through the scenery.
			SetState(ActorState::TileCollisions, false);
		}
		SetHealthByDifficulty(BaseHealth);
		_scoreValue = Score;
		RequestMetadata(Content::MetadataPaths[0]);
		SetFacingLeft(Vorn::Random().NextBool());
		SetAnimation(Content::Idle);
		_home = _position;
		return true;
	}

	bool Fish::Search()
	{
		Player* prey = FirstLivingPlayerWithin(_level, _position, SearchRange);
		if (prey == nullptr) {
			return false;
		}
		// Sitting on the player, the dash has no direction: it keeps the speed it has.
		if (UnitVectorOf(prey->_position - _position, _direction)) {
			// The dash starts from a standstill, so the push alone builds its speed, along
			// `_direction`.
			_velocity = Vorn::Vector2f();
			SetFacingLeft(_direction.X < 0.0f);
		} else {
			_direction = Vorn::Vector2f();
		}
		_swimState = State::Dashing;
		// The dash lasts as long as its animation.
		SetUncancellableTransition(Content::Dash, [this]() { _swimState = State::Braking; });
		return true;
	}

	void Fish::OnUpdate(float timeMult)
	{
		if (_level == nullptr) {
			EnemyBase::OnUpdate(timeMult);
			return;
		}
		const float waterLevel = _level->GetWaterLevel();
		// Y grows downwards. With the surface at 500, a fish at 340 or higher up skips even the
		// base update, while one at 400 is updated and then set to 508.
		if (_position.Y <= waterLevel - StrandedAbove) {
			return;
		}
		EnemyBase::OnUpdate(timeMult);
		// This comes before the freeze check, so a frozen fish is also kept below a sinking
		// surface.
		if (_position.Y < waterLevel + BelowSurface) {
			SetPosition(Vorn::Vector2f(_position.X, waterLevel + BelowSurface));
		}
		if (_freezeFrames > 0.0f) {
			return;
		}
		SetState(ActorState::Grounded, false);

		switch (_swimState) {
			case State::Dashing:
				// The push adds up: 30 frames give a speed of 3.3. With a zero direction it adds
				// nothing and the old speed lasts until the braking.
				_velocity = _velocity + _direction * (DashPush * timeMult);
				break;
			case State::Braking:
				// This equals a factor of 1 - 0.04 × timeMult. At a timeMult of 1, a speed of 3.3
				// takes about 140 frames to fall below 0.01, and both axes must get there.
				_velocity = _velocity + (_velocity * Braking - _velocity) * timeMult;
				if (std::fabs(_velocity.X) < StillSpeed && std::fabs(_velocity.Y) < StillSpeed) {
					_swimState = State::SwimmingHome;
				}
				break;
			case State::SwimmingHome: {
				const Vorn::Vector2f d = _home - _position;
				const float length = std::sqrt(d.X * d.X + d.Y * d.Y);
				// The reach also keeps a length of 0 out of the division below.
				if (length < HomeReach) {
					_swimState = State::Idle;
					// After a dash it waits 240 frames before it looks for a player again, not the
					// usual 60.
					_searchCooldown = RestAtHome;
				} else {
					_velocity = d * (HomeSpeed / length);
					SetFacingLeft(_velocity.X < 0.0f);
				}
				break;
			}
			case State::Idle:
				if (_searchCooldown < 0.0f) {
					_searchCooldown = SearchFrames;
					Search();
				} else if (_stateTime < 0.0f) {
					_stateTime = DriftFrames;
					Vorn::RandomGenerator& random = Vorn::Random();
					// Two named locals fix the order of the draws; as arguments of one call they
					// could be evaluated in either order.
					const float driftX = random.NextFloatRange(-1.4f, 1.4f);
					const float driftY = random.NextFloatRange(-2.0f, 2.0f);
					// The old speed is damped along with the drift: (3, 0) and a draw of (1, -1)
					// give (0.8, -0.2), so what remains of the swim home fades within a few steps.
					_velocity = (_velocity + Vorn::Vector2f(driftX, driftY)) * DriftDamping;
				} else {
					_stateTime -= timeMult;
				}
				_searchCooldown -= timeMult;
				break;
		}
	}

	// Only the speed is dropped, not the state: a dash builds up again from zero, and a swim home
	// sets its speed anew in `OnUpdate`.
	void Fish::OnHitFloor(float timeMult)
	{
		static_cast<void>(timeMult);
		_velocity = Vorn::Vector2f();
	}

	void Fish::OnHitCeiling(float timeMult)
	{
		static_cast<void>(timeMult);
		_velocity = Vorn::Vector2f();
	}

	void Fish::OnHitWall(float timeMult)
	{
		static_cast<void>(timeMult);
		_velocity = Vorn::Vector2f();
	}

	bool Fish::OnPerish(ActorBase* collider)
	{
		CreatePerishDebris(collider);
		if (_level != nullptr) {
			_level->PlayCommonSfx("Splat", Vorn::Vector3f(_position.X, _position.Y, 0.0f), 1.0f, 1.0f);
		}
		// One frame ahead at the current speed: from (100, 200) at a speed of (3, 0) the splash
		// appears at (103, 200).
		const Vorn::Vector2f splash = _position + _velocity;
		Explosion::CreateDefault(_level, Vorn::Vector3i(WholePixels(splash.X), WholePixels(splash.Y), std::int32_t(_renderer.GetLayer()) + 2), SplashKind);
		TryGenerateRandomDrop();
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
		return ActorBase::OnPerish(collider);
	}

	void Fish::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		dest.WriteVariableInt32(std::int32_t(_swimState));
		dest.WriteValue<float>(_stateTime);
		dest.WriteValue<float>(_searchCooldown);
		dest.WriteValue<float>(_direction.X);
		dest.WriteValue<float>(_direction.Y);
	}

	void Fish::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		const std::int32_t state = src.ReadVariableInt32();
		const float stateTime = src.ReadValue<float>();
		const float searchCooldown = src.ReadValue<float>();
		const float directionX = src.ReadValue<float>();
		const float directionY = src.ReadValue<float>();
		bool applied = ApplyStoredFloat(_stateTime, stateTime);
		applied = ApplyStoredFloat(_searchCooldown, searchCooldown) && applied;
		// The pair is taken or refused as a whole. A value that is not finite would spread into
		// `_velocity` with the push of a dash.
		if (std::isfinite(directionX) && std::isfinite(directionY)) {
			_direction = Vorn::Vector2f(directionX, directionY);
		} else {
			applied = false;
		}
		// The number is checked before the cast, so the switch in `OnUpdate` meets named states
		// only: 4 is refused and the present state stays.
		if (state >= std::int32_t(State::Idle) && state <= std::int32_t(State::SwimmingHome)) {
			// The dash's transition was not kept: the fish goes on as at its end.
			_swimState = (State(state) == State::Dashing ? State::Braking : State(state));
		} else {
			applied = false;
		}
		if (!applied) {
			WarnRefusedState("fish");
		}
	}
}
