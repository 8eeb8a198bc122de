/*
 * Walks until a shot angers it, then runs and barks until `_attackTime` is used up. The collision
 * handler starts or prolongs the run, and the update counts it down and picks the speed of the
 * step. Parameter byte 0 chooses the metadata and the run's speed factor at activation; apart from
 * those, cat and dog share all the behaviour here.
 */
#include "Zelk2/Actors/Enemies/Doggy.h"

#include "Shared/IO/Stream.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Weapons/ShotBase.h"

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::int32_t BaseHealth = 3;
		constexpr std::uint32_t Score = 200;
		constexpr float WalkSpeed = 1.0f;
		constexpr float AttackFrames = 200.0f;
		constexpr float FirstBark = 45.0f;
	}

	Doggy::Doggy() : _attackSpeed(0.0f), _attackTime(0.0f), _noiseTime(0.0f), _stuck(false) {}

	Doggy::~Doggy() = default;

	Haxel::Containers::StringView Doggy::MetadataPathOf(const std::uint8_t* params) noexcept
	{
		// Index 0 is the cat's path. Missing parameters or another kind give the dog, just as in
		// OnActivated, so the preloaded path is the one used later.
		return Content::MetadataPaths[params != nullptr && params[0] == CatKind ? 0 : 1];
	}

	void Doggy::Preload(const ActorActivationDetails& details)
	{
		PreloadMetadata(MetadataPathOf(details.EventParams));
	}

	bool Doggy::OnActivated(const ActorActivationDetails& details)
	{
		const bool cat = (details.EventParams != nullptr && details.EventParams[0] == CatKind);
		SetState(ActorState::ShortTileProbe, true);
		_attackSpeed = (cat ? CatAttackSpeed : DogAttackSpeed);
		StartWalker({.BaseHealth = BaseHealth,
			.Score = Score,
			.MetadataPath = MetadataPathOf(details.EventParams),
			.Walk = Content::Walk,
			.Speed = WalkSpeed});
		return true;
	}

	bool Doggy::OnHandleCollision(ActorBase* other)
	{
		Weapons::ShotBase* shot = (other != nullptr ? other->As<Weapons::ShotBase>() : nullptr);
		if (shot == nullptr) {
			return false;
		}
		DecreaseHealth(shot->_strength, shot);
		// A killing shot is reported as handled here, before it can freeze or anger the animal.
		if (_hitPoints <= 0) {
			return true;
		}
		HandleFreezeCollision(shot);
		// A freezer shot hurts and may freeze, but does not start or prolong a run.
		if (shot->CastTo(TypeIds::FreezerShot) != nullptr) {
			return false;
		}
		// The sound, speed and animation are set only at the start of a run; another hit during it
		// just restarts the 200 frames and puts the next bark 45 frames off.
		if (_attackTime <= 0.0f) {
			PlaySfxAtPosition(Content::Attack, 1.0f);
			_velocity.X = ByFacing(_attackSpeed);
			SetAnimation(Content::Angry);
		}
		_attackTime = AttackFrames;
		_noiseTime = FirstBark;
		return false;
	}

	void Doggy::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		if (_freezeFrames > 0.0f) {
			return;
		}
		if (_attackTime > 0.0f) {
			_attackTime -= timeMult;
			if (_noiseTime <= 0.0f) {
				_noiseTime = Vorn::Random().NextFloatRange(25.0f, 40.0f);
				PlaySfxAtPosition(Content::Woof, 1.0f);
			} else {
				_noiseTime -= timeMult;
			}
		} else {
			_velocity.X = ByFacing(WalkSpeed);
			SetAnimation(Content::Walk);
			if (_noiseTime <= 0.0f) {
				_noiseTime = Vorn::Random().NextFloatRange(100.0f, 300.0f);
				PlaySfxAtPosition(Content::Noise, 0.4f);
			} else {
				_noiseTime -= timeMult;
			}
		}
		// The time is tested again after the countdown: when it falls from 1 to 0, this step is
		// already at walking speed, while the Angry animation lasts until the next update. A
		// running cat steps at 1.0 * 3.8 = 3.8.
		TakeWalkerStep(_attackTime > 0.0f ? WalkSpeed * _attackSpeed : WalkSpeed, _stuck);
	}

	void Doggy::OnUpdateHitbox()
	{
		UpdateHitbox(50, 30);
	}

	bool Doggy::OnPerish(ActorBase* collider)
	{
		return PerishAsEnemy(collider);
	}

	void Doggy::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		// The speed factor is not written, so a restored run relies on OnActivated having set it.
		dest.WriteValue<float>(_attackTime);
		dest.WriteValue<std::uint8_t>(_stuck ? 1 : 0);
	}

	void Doggy::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		const float attackTime = src.ReadValue<float>();
		const std::uint8_t stuck = src.ReadValue<std::uint8_t>();
		bool applied = ApplyStoredFloat(_attackTime, attackTime);
		if (stuck <= 1) {
			_stuck = (stuck != 0);
		} else {
			applied = false;
		}
		if (!applied) {
			WarnRefusedState("dog");
		}
	}
}
