/*
 * Runs an enemy that waits on the spot, watches for a player and leaps now and then. An unfrozen
 * update picks the facing and, when one is due, the speeds of a leap before the base update runs,
 * so the base finds them in the same frame. The leap's transition stops the horizontal motion at
 * its end, and `_attackCooldown` spaces the leaps.
 */
#include "Zelk2/Actors/Enemies/Fencer.h"

#include "Shared/IO/Stream.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::int32_t BaseHealth = 3;
		constexpr std::uint32_t Score = 400;
		constexpr float SightDistance = 100.0f;
		/** The chance of a leap towards the opponent; otherwise it leaps away. */
		constexpr float TowardsChance = 0.3f;
		constexpr float TowardsSpeed = 1.8f;
		constexpr float AwaySpeed = 1.2f;
		constexpr float ReforgedLeap = -3.0f;
		constexpr float LegacyLeap = -2.0f;
		constexpr float LeapLift = -0.5f;
	}

	Fencer::Fencer() : _attackCooldown(0.0f) {}

	Fencer::~Fencer() = default;

	bool Fencer::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		SetHealthByDifficulty(BaseHealth);
		_scoreValue = Score;
		RequestMetadata(Content::MetadataPaths[0]);
		SetFacingLeft(true);
		SetAnimation(Content::Idle);
		_velocity.X = 0.0f;
		if (GetState(ActorState::Gravity) && GetState(ActorState::TileCollisions)) {
			PlaceOnGround();
		}
		return true;
	}

	void Fencer::OnUpdate(float timeMult)
	{
		// A frozen fencer neither turns nor counts its cooldown down.
		if (_freezeFrames > 0.0f) {
			EnemyBase::OnUpdate(timeMult);
			return;
		}
		if (Player* opponent = FindFirstLivingPlayer(-1.0f, SightDistance, false)) {
			SetFacingLeft(_position.X > opponent->_position.X);
			// The cooldown runs only while a player is in sight. It starts at 0, so a new fencer
			// leaps as soon as it sees one.
			if (_attackCooldown > 0.0f) {
				_attackCooldown -= timeMult;
			} else {
				const float r = Vorn::Random().NextFloat();
				// The facing is already towards the opponent, so the sign decides: r = 0.2 gives
				// 1.8 towards it, r = 0.5 gives 1.2 away from it, still facing it.
				_velocity.X = (r < TowardsChance ? ByFacing(TowardsSpeed) : ByFacing(-AwaySpeed));
				TryMoveBy(Vorn::Vector2f(0.0f, -4.0f));
				_liftForce = LeapLift;
				_velocity.Y = (_level != nullptr && _level->IsReforged() ? ReforgedLeap : LegacyLeap);
				PlaySfxAtPosition(Content::Attack, 1.0f);
				SetUncancellableTransition(Content::Leap, [this]() { _velocity.X = 0.0f; });
				_attackCooldown = Vorn::Random().NextFloatRange(160.0f, 300.0f);
			}
		}
		EnemyBase::OnUpdate(timeMult);
	}

	bool Fencer::OnPerish(ActorBase* collider)
	{
		return PerishAsEnemy(collider);
	}

	void Fencer::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		dest.WriteValue<float>(_attackCooldown);
		dest.WriteValue<std::uint8_t>(_transition != nullptr ? 1 : 0);
	}

	void Fencer::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		const float attackCooldown = src.ReadValue<float>();
		const std::uint8_t leaping = src.ReadValue<std::uint8_t>();
		bool applied = ApplyStoredFloat(_attackCooldown, attackCooldown);
		// Only 0 and 1 are valid. This byte and the cooldown are judged apart, so refusing one
		// does not undo the other.
		if (leaping > 1) {
			applied = false;
		} else if (leaping != 0) {
			_velocity.X = 0.0f;
		}
		if (!applied) {
			WarnRefusedState("fencer");
		}
	}
}
