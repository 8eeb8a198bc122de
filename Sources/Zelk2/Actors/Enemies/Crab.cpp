/*
 * Runs a ground walker that switches between walking and falling. Activation hands its health,
 * score and speed to the shared walker start; each update then compares the ground state with
 * `_wasOnGround` to notice a landing or a fall, and takes steps and plays sounds only on the
 * ground. The state record adds the two flags to the base's data but not the sound timers.
 */
#include "Zelk2/Actors/Enemies/Crab.h"
#include "Zelk2/LevelHandler/CommonContent.h"

#include "Shared/IO/Stream.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

#include <algorithm>

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::int32_t BaseHealth = 3;
		constexpr std::uint32_t Score = 300;
		constexpr float WalkSpeed = 0.7f;
		constexpr std::uint8_t WasOnGroundBit = 0x01;
		constexpr std::uint8_t StuckBit = 0x02;
		constexpr std::int32_t DeathExplosion = Explosion::SmallLight;
	}

	Crab::Crab() : _noiseTime(80.0f), _stepTime(8.0f), _wasOnGround(false), _stuck(false) {}

	Crab::~Crab() = default;

	bool Crab::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		StartWalker({.BaseHealth = BaseHealth, .Score = Score, .MetadataPath = Content::MetadataPaths[0], .Walk = Content::Walk, .Speed = WalkSpeed});
		// Settling moves it but does not touch the ground bit.
		_wasOnGround = GetState(ActorState::Grounded);
		return true;
	}

	void Crab::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		if (_freezeFrames > 0.0f) {
			return;
		}
		if (GetState(ActorState::Grounded)) {
			// Passes only on the update that touches down, so the landing plays once; Walk is set
			// beneath it as the lasting animation.
			if (!_wasOnGround) {
				_wasOnGround = true;
				SetAnimation(Content::Walk);
				SetUncancellableTransition(Content::Landing);
			}
			TakeWalkerStep(WalkSpeed, _stuck);
			if (_noiseTime <= 0.0f) {
				_noiseTime = Vorn::Random().NextFloatRange(60.0f, 160.0f);
				PlaySfxAtPosition(Content::Noise, 0.3f);
			} else {
				_noiseTime -= timeMult;
			}
			// Counting from 8 at a `timeMult` of 1, eight grounded updates run the time down and
			// the ninth plays the step. In the air or frozen, the count stands still.
			if (_stepTime <= 0.0f) {
				_stepTime = Vorn::Random().NextFloatRange(7.0f, 10.0f);
				PlaySfxAtPosition(Content::Step, 0.08f);
			} else {
				_stepTime -= timeMult;
			}
		} else if (_wasOnGround) {
			_wasOnGround = false;
			SetAnimation(Content::Fall);
		}
	}

	void Crab::OnUpdateHitbox()
	{
		UpdateHitbox(26, 20);
	}

	bool Crab::OnPerish(ActorBase* collider)
	{
		CreatePerishDebris(collider);
		if (_level != nullptr) {
			_level->PlayCommonSfx(CommonContent::Splat, Vorn::Vector3f(_position.X, _position.Y, 0.0f), 1.0f, 1.0f);
		}
		Explosion::CreateDefault(_level, Vorn::Vector3i(WholePixels(_position.X), WholePixels(_position.Y), std::int32_t(_renderer.GetLayer()) - 2),
			DeathExplosion);
		TryGenerateRandomDrop();
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
		// Goes straight to ActorBase, since debris, drop and score are already dealt with above.
		return ActorBase::OnPerish(collider);
	}

	void Crab::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		dest.WriteValue<std::uint8_t>(std::uint8_t((_wasOnGround ? WasOnGroundBit : 0) | (_stuck ? StuckBit : 0)));
	}

	void Crab::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		const std::uint8_t bits = src.ReadValue<std::uint8_t>();
		// A bit outside the two known ones refuses the whole byte: 0x05 leaves 0x04 after the
		// mask, and both flags keep their values.
		if ((bits & ~(WasOnGroundBit | StuckBit)) != 0) {
			WarnRefusedState("crab");
			return;
		}
		_wasOnGround = (bits & WasOnGroundBit) != 0;
		_stuck = (bits & StuckBit) != 0;
	}
}
