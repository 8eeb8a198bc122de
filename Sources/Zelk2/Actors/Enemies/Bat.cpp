/*
 * Steers a flying enemy by two things, the `_flying` flag and the animation shown. The animation
 * picks the search range, the flag chooses between taking off, chasing and going home, and a
 * transition callback sets the flag once the take-off has played. `_timer` is shared by the noises
 * of a chase and the fidgets otherwise, so take-off and landing both set it anew.
 */
#include "Zelk2/Actors/Enemies/Bat.h"

#include "Shared/IO/Stream.h"
#include "Zelk2/Actors/Enemies/EnemyAim.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Resources/Metadata.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::int32_t BaseHealth = 1;
		constexpr std::uint32_t Score = 100;
		/** Within this of its aim the bat keeps its speed (it overshoots and turns back). */
		constexpr float AimReach = 20.0f;
		/** Within this of the perch it lands. */
		constexpr float LandingReach = 2.0f;
		constexpr float NoiseFrames = 60.0f;
		constexpr float FidgetFrames = 210.0f;
	}

	Bat::Bat() : _flying(false), _timer(0.0f) {}

	Bat::~Bat() = default;

	bool Bat::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		SetState(ActorState::Gravity | ActorState::TileCollisions, false);
		SetHealthByDifficulty(BaseHealth);
		_scoreValue = Score;
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Hanging);
		_home = _position;
		return true;
	}

	std::uint32_t Bat::ShownState() const noexcept
	{
		return (_animation != nullptr ? _animation->State : 0);
	}

	void Bat::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		if (_freezeFrames > 0.0f) {
			return;
		}
		SetState(ActorState::Grounded, false);

		// The animation decides, not `_flying`, so the wider range holds as soon as take-off
		// starts: a player 200 pixels from the perch does not wake a hanging bat, but an awake one
		// keeps chasing it.
		const float range = (ShownState() != std::uint32_t(Content::Hanging) ? ChaseRange : WakeRange);
		// Measured from the perch: a bat far from it gives up however close the player is to the bat.
		Player* prey = FirstLivingPlayerWithin(_level, _home, range);
		if (prey != nullptr) {
			if (_flying) {
				const float waterLevel = (_level != nullptr ? _level->GetWaterLevel() : std::numeric_limits<float>::max());
				// Y grows downwards: with water at 500 and the player at 495, the aim is 480.
				const Vorn::Vector2f aim(prey->_position.X, std::min(prey->_position.Y, waterLevel - AboveWater));
				const Vorn::Vector2f d = _position - aim;
				const float length = std::sqrt(d.X * d.X + d.Y * d.Y);
				if (length > AimReach) {
					// A unit vector, so the speed is the same at any distance; the reach test also
					// keeps the division away from zero.
					_velocity = Vorn::Vector2f(-d.X / length, -d.Y / length);
					SetFacingLeft(d.X / length > 0.0f);
				}
				if (_timer > 0.0f) {
					_timer -= timeMult;
				} else {
					_timer = NoiseFrames;
					PlaySfxAtPosition(Content::Noise, 1.0f);
				}
			} else if (_transition == nullptr) {
				_velocity = Vorn::Vector2f();
				_timer = 0.0f;
				SetAnimation(Content::Flying);
				// Until the callback sets `_flying`, the transition check above keeps the take-off
				// from being started again.
				SetUncancellableTransition(Content::TakeOff, [this]() {
					_flying = true;
					SetUncancellableTransition(Content::TakeOffEnd);
				});
			}
			return;
		}

		if (_flying && _transition == nullptr) {
			const Vorn::Vector2f d = _position - _home;
			const float length = std::sqrt(d.X * d.X + d.Y * d.Y);
			if (length < LandingReach) {
				_flying = false;
				// Closes the last gap of under 2 pixels, so the bat hangs exactly where its ranges
				// are measured from.
				SetPosition(_home);
				_velocity = Vorn::Vector2f();
				_timer = FidgetFrames;
				SetAnimation(Content::Hanging);
				SetUncancellableTransition(Content::Landing);
			} else {
				_velocity = Vorn::Vector2f(-d.X / length, -d.Y / length);
				SetFacingLeft(d.X / length > 0.0f);
			}
		} else if (_timer > 0.0f) {
			_timer -= timeMult;
		} else {
			_timer = FidgetFrames;
			SetTransition(Content::Fidget, true);
		}
	}

	void Bat::OnUpdateHitbox()
	{
		UpdateHitbox(24, 24);
	}

	bool Bat::OnPerish(ActorBase* collider)
	{
		return PerishAsEnemy(collider);
	}

	void Bat::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		dest.WriteValue<std::uint8_t>(_flying ? 1 : 0);
		dest.WriteValue<float>(_timer);
	}

	void Bat::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		// Both values are read before either is judged, so refusing one does not shift the stream
		// for the other.
		const std::uint8_t flying = src.ReadValue<std::uint8_t>();
		const float timer = src.ReadValue<float>();
		bool applied = ApplyStoredFloat(_timer, timer);
		if (flying <= 1) {
			// The record's animation was restored before: a bat shown off its perch is in the air.
			_flying = (flying != 0 || ShownState() != std::uint32_t(Content::Hanging));
		} else {
			applied = false;
		}
		if (!applied) {
			WarnRefusedState("bat");
		}
	}
}
