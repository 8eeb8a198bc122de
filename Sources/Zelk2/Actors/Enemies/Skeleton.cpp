/*
 * Runs a plain walking enemy on the walker helpers of its base: activation starts the walk, and
 * each unfrozen frame takes one step after the base update. _blockedLastStep is carried from step
 * to step and saved, so a restored skeleton goes on with the same memory. Hits and death add bone
 * debris around the usual handling.
 */
#include "Zelk2/Actors/Enemies/Skeleton.h"

#include "Shared/IO/Stream.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/LevelHandler/CommonContent.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::int32_t BaseHealth = 3;
		constexpr std::uint32_t Score = 200;
		constexpr float WalkSpeed = 0.7f;
		/** It falls apart into 9 to 11 bones and one more. */
		constexpr std::uint32_t HeapMin = 9;
		constexpr std::uint32_t HeapMax = 12;
	}

	Skeleton::Skeleton() : _blockedLastStep(false) {}

	Skeleton::~Skeleton() = default;

	bool Skeleton::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		SetState(ActorState::ShortTileProbe, true);
		StartWalker({.BaseHealth = BaseHealth, .Score = Score, .MetadataPath = Content::MetadataPaths[0], .Walk = Content::Walk, .Speed = WalkSpeed});
		return true;
	}

	void Skeleton::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		// Frozen, it still gets the base update above; only the step is left out.
		if (_freezeFrames <= 0.0f) {
			TakeWalkerStep(WalkSpeed, _blockedLastStep);
		}
	}

	void Skeleton::OnUpdateHitbox()
	{
		UpdateHitbox(30, 30);
	}

	void Skeleton::OnHealthChanged(ActorBase* collider)
	{
		// Even odds of one bone or two.
		CreateSpriteDebris(Content::Bone, 1 + (Vorn::Random().NextBool() ? 1 : 0));
		EnemyBase::OnHealthChanged(collider);
	}

	bool Skeleton::OnPerish(ActorBase* collider)
	{
		CreateParticleDebris(Vorn::Vector2f(0.0f, 0.0f));
		if (_level != nullptr) {
			_level->PlayCommonSfx(CommonContent::Splat, Vorn::Vector3f(_position.X, _position.Y, 0.0f), 1.0f, 1.0f);
		}
		// The upper bound is exclusive, so with the single bone after it the heap has 10 to 12
		// bones. A skeleton killed while frozen leaves none.
		if (_freezeFrames <= 0.0f) {
			CreateSpriteDebris(Content::Bone, std::int32_t(Vorn::Random().Next(HeapMin, HeapMax)));
			CreateSpriteDebris(Content::Bone, 1);
		}
		TryGenerateRandomDrop();
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
		return ActorBase::OnPerish(collider);
	}

	void Skeleton::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		dest.WriteValue<std::uint8_t>(_blockedLastStep ? 1 : 0);
	}

	void Skeleton::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		const std::uint8_t blocked = src.ReadValue<std::uint8_t>();
		// Only 0 and 1 are ever written. Anything else, such as 2, leaves the current flag in
		// place; the byte has been consumed either way.
		if (blocked > 1) {
			WarnRefusedState("skeleton");
			return;
		}
		_blockedLastStep = (blocked != 0);
	}
}
