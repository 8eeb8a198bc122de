/*
 * Runs a plain walker that takes one walker step per update and has no attack of its own. The base
 * update comes first, then the step, which works with _blockedLastStep; that flag goes into the
 * state record after the base's part. Dying is put together here step by step instead of being
 * left to EnemyBase.
 */
#include "Zelk2/Actors/Enemies/TurtleTough.h"

#include "Shared/IO/Stream.h"
#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/Actors/Solid/PushBox.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::int32_t BaseHealth = 4;
		constexpr std::uint32_t Score = 500;
		constexpr float WalkSpeed = 1.0f;
	}

	TurtleTough::TurtleTough() : _blockedLastStep(false) {}

	TurtleTough::~TurtleTough() = default;

	bool TurtleTough::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		SetState(ActorState::ShortTileProbe, true);
		StartWalker({.BaseHealth = BaseHealth, .Score = Score, .MetadataPath = Content::MetadataPaths[0], .Walk = Content::Walk, .Speed = WalkSpeed});
		return true;
	}

	void TurtleTough::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		// A frozen turtle takes no step, so _blockedLastStep waits unchanged.
		if (_freezeFrames <= 0.0f) {
			TakeWalkerStep(WalkSpeed, _blockedLastStep);
		}
	}

	void TurtleTough::OnUpdateHitbox()
	{
		UpdateHitbox(30, 40);
	}

	bool TurtleTough::OnPerish(ActorBase* collider)
	{
		CreatePerishDebris(collider);
		if (_level != nullptr) {
			_level->PlayCommonSfx("Splat", Vorn::Vector3f(_position.X, _position.Y, 0.0f), 1.0f, 1.0f);
		}
		// A death without a collider counts as not crushed and shows the light.
		if (collider == nullptr || collider->As<Solid::PushBox>() == nullptr) {
			Explosion::CreateDefault(_level, Vorn::Vector3i(WholePixels(_position.X), WholePixels(_position.Y), std::int32_t(_renderer.GetLayer()) - 2),
				Explosion::SmallLight);
		}
		TryGenerateRandomDrop();
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
		// Goes straight to ActorBase, because the debris, drop and score above stand in for
		// EnemyBase's dying.
		return ActorBase::OnPerish(collider);
	}

	void TurtleTough::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		dest.WriteValue<std::uint8_t>(_blockedLastStep ? 1 : 0);
	}

	void TurtleTough::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		// Any value but 0 is set, as the record's writers have it.
		_blockedLastStep = (src.ReadValue<std::uint8_t>() != 0);
	}
}
