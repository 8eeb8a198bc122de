/*
 * Runs a touch-driven kiss on top of a timed idle animation, both sharing the actor's transition
 * slot. OnUpdate leaves the idle timer alone while a transition plays, and OnHandleCollision
 * starts the kiss, whose callback morphs the player and then chains the closing animation.
 */
#include "Zelk2/Actors/Environment/Ovia.h"

#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Player/Player.h"

#include <memory>

namespace Zelk2::Actors::Environment
{
	namespace
	{
		constexpr float KissGain = 0.8f;
		/** The kissed zivo waits this long without control. */
		constexpr float KissWait = 160.0f;
		constexpr float IdleMin = 160.0f;
		constexpr float IdleMax = 200.0f;
		/** The player's standing animation. */
		constexpr AnimState PlayerIdle = AnimState(0);
	}

	Ovia::Ovia() : _idleTime(0.0f) {}

	bool Ovia::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		SetState(ActorState::Gravity, false);
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::IdleAnimation);
		return true;
	}

	void Ovia::OnUpdate(float timeMult)
	{
		ActorBase::OnUpdate(timeMult);
		if (_transition != nullptr) {
			return;
		}
		// Starts at zero, so the first update without a transition animates at once; afterwards
		// 160 to 200 frames are counted from the end of a transition.
		if (_idleTime > 0.0f) {
			_idleTime -= timeMult;
		} else {
			SetTransition(Content::IdleTransition, true);
			_idleTime = Vorn::Random().NextFloatRange(IdleMin, IdleMax);
		}
	}

	bool Ovia::OnHandleCollision(ActorBase* other)
	{
		if (other == nullptr) {
			return false;
		}
		Player* player = other->As<Player>();
		if (player == nullptr) {
			if (GetState(ActorState::Freezable)) {
				HandleFreezeCollision(other);
			}
			return false;
		}
		// Clearing `_controllable` below also makes this test reject further touches, so a running
		// kiss is not restarted.
		if (player->_playerType != PlayerType::Zivo || !player->_controllable) {
			return true;
		}
		player->_controllable = false;
		player->_controllableTimeout = KissWait;
		player->SetAnimation(PlayerIdle);
		// The player outlives the kiss in every level, but the callback does not count on it.
		std::weak_ptr<ActorBase> kissed = player->shared_from_this();
		SetUncancellableTransition(Content::KissTransition, [this, kissed]() {
			if (std::shared_ptr<ActorBase> actor = kissed.lock()) {
				Player* zivo = actor->As<Player>();
				zivo->MorphTo(zivo->_playerTypeOriginal);
			}
			// Outside the lock test: sound and closing animation follow even if the player is
			// gone.
			PlaySfxAtPosition(Content::KissSound, KissGain);
			SetUncancellableTransition(Content::AfterKissTransition);
		});
		return true;
	}
}
