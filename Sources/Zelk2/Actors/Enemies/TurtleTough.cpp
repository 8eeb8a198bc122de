#include "Zelk2/Actors/Enemies/TurtleTough.h"

#include "Shared/IO/Stream.h"
#include "Vorn/Base/Random.h"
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
		SetHealthByDifficulty(BaseHealth);
		SetState(ActorState::ShortTileProbe, true);
		_scoreValue = Score;
		RequestMetadata(Content::MetadataPaths[0]);
		SetFacingLeft(Vorn::Random().NextBool());
		SetAnimation(Content::Walk);
		_velocity.X = ByFacing(WalkSpeed);
		if (GetState(ActorState::Gravity) && GetState(ActorState::TileCollisions)) {
			PlaceOnGround();
		}
		return true;
	}

	void TurtleTough::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		if (_freezeFrames > 0.0f || !GetState(ActorState::Grounded)) {
			return;
		}
		if (IsWalkerStepBlocked(_blockedLastStep)) {
			SetFacingLeft(!IsFacingLeft());
			_velocity.X = ByFacing(WalkSpeed);
			_blockedLastStep = true;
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
		if (collider == nullptr || collider->As<Solid::PushBox>() == nullptr) {
			Explosion::CreateDefault(_level, Vorn::Vector3i(WholePixels(_position.X), WholePixels(_position.Y), std::int32_t(_renderer.GetLayer()) - 2),
				Explosion::SmallLight);
		}
		TryGenerateRandomDrop();
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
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
