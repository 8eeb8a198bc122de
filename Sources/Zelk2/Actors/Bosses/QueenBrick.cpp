/*
 * Gives the falling brick its state on activation and then counts its lifetime down. A brick that
 * times out perishes without a collider, so it leaves no debris, while one broken by another actor
 * does.
 */
#include "Zelk2/Actors/Bosses/QueenBrick.h"

namespace Zelk2::Actors::Bosses
{
	namespace
	{
		constexpr float FallSoundGain = 0.3f;
	}

	Queen::Brick::Brick() : _timeLeft(Lifetime) {}

	bool Queen::Brick::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		_timeLeft = Lifetime;
		// It falls through the tiles.
		SetState(ActorState::TileCollisions, false);
		SetState(ActorState::Invulnerable | ActorState::BoxOnlyCollisions, true);
		RequestMetadata(Queen::Content::MetadataPaths[0]);
		SetAnimation(Queen::Content::BrickFalling);
		PlaySfxAtPosition(Queen::Content::BrickSound, FallSoundGain);
		return true;
	}

	void Queen::Brick::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		// The test comes before the subtraction: at a timeMult of 1 the counter reaches 0 in the
		// 50th update and the brick perishes in the 51st.
		if (_timeLeft <= 0.0f) {
			Perish(nullptr);
		} else {
			_timeLeft -= timeMult;
		}
	}

	bool Queen::Brick::OnPerish(ActorBase* collider)
	{
		if (collider != nullptr) {
			CreatePerishDebris(collider);
		}
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
		return ActorBase::OnPerish(collider);
	}
}
