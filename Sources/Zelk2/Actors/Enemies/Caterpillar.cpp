/*
 * Cycles a stationary enemy through inhaling, puffing a bout of smoke rings and idling, with a
 * flinch that breaks in when a shot hits. Most steps of the cycle are taken in transition
 * callbacks, while `OnUpdate` only starts the next transition when one is due. The rings are
 * actors of their own: they drift, shrink and vanish without the caterpillar, and make a player
 * they touch dizzy.
 */
#include "Zelk2/Actors/Enemies/Caterpillar.h"

#include "Shared/IO/Stream.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Enemies/EnemySpawning.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Weapons/ShotBase.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

#include <climits>
#include <cmath>
#include <iterator>

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		/** 6 to 11 rings a bout, 8 to 12 flinches a shot. */
		constexpr std::uint32_t FewestRings = 6;
		constexpr std::uint32_t RingChoices = 6;
		constexpr std::uint32_t FewestFlinches = 8;
		constexpr std::uint32_t FlinchChoices = 5;
		/** A ring leaves the mouth this far to the left of and above the caterpillar. */
		constexpr std::int32_t RingLeft = 26;
		constexpr std::int32_t RingAbove = 18;
		constexpr std::int32_t RingLayerAbove = 20;
	}

	Caterpillar::Caterpillar() : _puffState(State::Idle), _ringsLeft(0), _ringTime(0.0f), _flinchesLeft(0) {}

	Caterpillar::~Caterpillar() = default;

	bool Caterpillar::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		SetState(ActorState::Freezable, false);
		SetState(ActorState::Invulnerable, true);
		// `SpawnRing` places the ring at a fixed offset to the left, which fits only this facing.
		FaceLeft();
		_canHurtPlayer = false;
		// Nothing wears it down: no difficulty scaling either.
		_hitPoints = INT_MAX;
		_maxHitPoints = INT_MAX;
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Idle);
		return true;
	}

	void Caterpillar::Inhale(std::size_t step)
	{
		// Each callback starts the next step, so the inhaling animations play in order. The state
		// stays `Idle` throughout, and the running transition is what keeps `OnUpdate` from
		// starting over. Only the last step draws the ring count and begins the bout.
		SetTransition(Content::Inhale[step], true, [this, step]() {
			if (step + 1 < std::size(Content::Inhale)) {
				Inhale(step + 1);
			} else {
				_puffState = State::Puffing;
				_ringsLeft = std::int32_t(Vorn::Random().Next(FewestRings, FewestRings + RingChoices));
			}
		});
	}

	void Caterpillar::OnUpdate(float timeMult)
	{
		if (_freezeFrames > 0.0f) {
			return;
		}
		switch (_puffState) {
			case State::Idle:
				if (_transition == nullptr) {
					Inhale(0);
				}
				break;
			case State::Puffing:
				// Runs down only while puffing, so what is left of the wait after the last ring
				// carries over into the next bout.
				if (_ringTime > 0.0f) {
					_ringTime -= timeMult;
				} else {
					_ringTime = RingFrames;
					SetAnimation(Content::Puffing);
					SetTransition(Content::Puff, true, [this]() {
						SpawnRing();
						_ringsLeft--;
						// With 6 rings drawn, the sixth callback brings the count to 0 and ends
						// the bout. A restored count of 0 still gives one ring.
						if (_ringsLeft < 1) {
							_puffState = State::Idle;
							SetAnimation(Content::Idle);
						}
					});
				}
				break;
			case State::Flinching:
				break;
		}
	}

	bool Caterpillar::OnHandleCollision(ActorBase* other)
	{
		if (other == nullptr || other->As<Weapons::ShotBase>() == nullptr || _puffState == State::Flinching) {
			return false;
		}
		// What it was doing ends unfinished: no ring leaves a flinching caterpillar, no inhaling resumes under the flinch.
		DiscardTransition();
		// The upper bound is exclusive: `Next(8, 13)` gives 8 to 12. Further shots during the
		// flinch are turned away above, so they cannot lengthen it.
		_flinchesLeft = std::int32_t(Vorn::Random().Next(FewestFlinches, FewestFlinches + FlinchChoices));
		_puffState = State::Flinching;
		_ringsLeft = 0;
		_ringTime = 0.0f;
		PlayFlinch();
		return false;
	}

	void Caterpillar::PlayFlinch()
	{
		SetUncancellableTransition(Content::Flinch, [this]() {
			// Counted after each play, so a draw of 8 shows the animation exactly 8 times.
			_flinchesLeft--;
			if (_flinchesLeft > 0) {
				PlayFlinch();
			} else {
				_puffState = State::Idle;
				SetAnimation(Content::Idle);
			}
		});
	}

	void Caterpillar::SpawnRing()
	{
		// From position (300, 200) the ring starts at (274, 182), 20 layers above the
		// caterpillar's own.
		SpawnIntoLevel<Smoke>(_level,
			Vorn::Vector3i(WholePixels(_position.X) - RingLeft, WholePixels(_position.Y) - RingAbove, std::int32_t(_renderer.GetLayer()) + RingLayerAbove),
			EventType::Empty, nullptr);
	}

	void Caterpillar::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		// The state is saved as its number, so reordering the `State` values would change the
		// meaning of existing records.
		dest.WriteVariableInt32(std::int32_t(_puffState));
		dest.WriteVariableInt32(_ringsLeft);
		dest.WriteValue<float>(_ringTime);
	}

	void Caterpillar::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		const std::int32_t state = src.ReadVariableInt32();
		const std::int32_t ringsLeft = src.ReadVariableInt32();
		const float ringTime = src.ReadValue<float>();
		bool applied = ApplyStoredFloat(_ringTime, ringTime);
		// A count below 0 is no count of rings: counting it down would overflow.
		if (state >= std::int32_t(State::Idle) && state <= std::int32_t(State::Flinching) && ringsLeft >= 0) {
			// State and count are taken together or not at all: a valid state with -1 rings
			// changes neither.
			_ringsLeft = ringsLeft;
			_puffState = State(state);
			if (_puffState == State::Flinching) {
				// The flinches were not kept: it is idle again.
				_puffState = State::Idle;
				SetAnimation(Content::Idle);
			}
		} else {
			applied = false;
		}
		if (!applied) {
			WarnRefusedState("caterpillar");
		}
	}

	Caterpillar::Smoke::Smoke() : _lifeTime(0.0f) {}

	Caterpillar::Smoke::~Smoke() = default;

	bool Caterpillar::Smoke::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		_hitPoints = INT_MAX;
		_maxHitPoints = INT_MAX;
		SetState(ActorState::Gravity | ActorState::TileCollisions | ActorState::Freezable, false);
		SetState(ActorState::BoxOnlyCollisions | ActorState::Invulnerable, true);
		_isWeaponTarget = false;
		_canHurtPlayer = false;
		// Always drifting left and up; x is drawn first.
		Vorn::RandomGenerator& random = Vorn::Random();
		// The sway in `OnUpdate` adds at most 0.5 to either component, so even the slowest draw of
		// -0.8 still moves at -0.3, left and up.
		_baseSpeed.X = random.NextFloatRange(-1.4f, -0.8f);
		_baseSpeed.Y = random.NextFloatRange(-1.6f, -0.8f);
		_lifeTime = LifeFrames;
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Ring);
		return true;
	}

	void Caterpillar::Smoke::OnUpdate(float timeMult)
	{
		// Derived from the remaining life, so the sway starts at age 0 and follows the time step,
		// not the number of updates.
		const float age = LifeFrames - _lifeTime;
		_velocity = _baseSpeed + Vorn::Vector2f(0.5f * std::cos(0.09f * age), 0.5f * std::sin(0.05f * age));
		// Through walls: no test at all.
		MoveBy(_velocity * timeMult);
		const Vorn::Vector2f scale = _renderer.GetScale();
		_renderer.SetScale(Vorn::Vector2f(scale.X - Shrinking * timeMult, scale.Y - Shrinking * timeMult));
		if (_lifeTime <= 0.0f) {
			Perish();
		} else {
			_lifeTime -= timeMult;
		}
	}

	bool Caterpillar::Smoke::OnHandleCollision(ActorBase* other)
	{
		if (other == nullptr) {
			return false;
		}
		if (Player* player = other->As<Player>()) {
			// Only a player who was not dizzy hears it; one who was has the 180 frames back all the same.
			if (player->SetDizzyTime(DizzyFrames)) {
				PlaySfxAtPosition(Content::Dizzy, 1.0f);
			}
		}
		// The ring is not used up by the touch: it drifts on until its life runs out and can make
		// other players dizzy too.
		return false;
	}
}
