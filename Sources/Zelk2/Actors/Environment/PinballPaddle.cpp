#include "Zelk2/Actors/Environment/PinballPaddle.h"

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Player/PlayerAnimationStates.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/PlayerAction.h"
#include "Zelk2/Resources/GenericGraphicResource.h"
#include "Zelk2/Resources/Metadata.h"

#include <algorithm>
#include <cmath>

namespace Zelk2::Actors::Environment
{
	namespace
	{
		constexpr float HitGain = 0.6f;
		constexpr float HitPitch = 0.4f;
		constexpr std::int32_t FlipScore = 500;
		/** The blade turns about a pivot this far behind the position; it reaches this far from it. */
		constexpr float PivotBehind = 16.0f;
		constexpr float BladeReach = 60.0f;
		/** The blade's top drops by this much per pixel beyond the pivot's own 16. */
		constexpr float BladeSlope = 0.3f;
		/** A player's feet count as on the blade from this far above its top to this far below. */
		constexpr float StandAbove = 4.0f;
		constexpr float StandBelow = 32.0f;
		/** Frames the character shows itself on a paddle after being carried. */
		constexpr float CarriedFrames = 6.0f;
		constexpr float LockFrames = 10.0f;
		/** Reforged: the throw's force grows with the share of the blade out to the player, between these. */
		constexpr float ThrowShareScale = 1.6f;
		constexpr float ThrowShareBase = 0.2f;
		constexpr float ThrowShareLeast = 0.4f;
		constexpr float ThrowForce = 1.9f;
		constexpr float ReforgedLift = -1.0f;
		/** Legacy: the 70 Hz speeds of the throw, in 60 Hz frames. */
		constexpr float LegacyScale = 1.1666666f;
		constexpr float LegacyLeastLift = -4.6666665f;
	}

	PinballPaddle::PinballPaddle() : _cooldown(0.0f) {}

	PinballPaddle::~PinballPaddle() = default;

	bool PinballPaddle::OnActivated(const ActorActivationDetails& details)
	{
		SetState(ActorState::Solid | ActorState::Gravity | ActorState::TileCollisions | ActorState::Freezable, false);
		RequestMetadata(Content::MetadataPaths[0]);
		SetFacingLeft(details.EventParams != nullptr && details.EventParams[0] != 0);
		SetAnimation(Content::Resting);
		return true;
	}

	void PinballPaddle::OnUpdateHitbox()
	{
		const Resources::GenericGraphicResource* graphics = (_animation != nullptr ? _animation->Graphics : nullptr);
		const float w = (graphics != nullptr ? float(graphics->FrameSize.X) : 0.0f);
		const float h = (graphics != nullptr ? float(graphics->FrameSize.Y) : 0.0f);
		if (IsFacingLeft()) {
			_hitbox = Vorn::AABBf(_position.X - 0.6f * w, _position.Y - 0.1f * h, _position.X + 0.3f * w, _position.Y + 0.3f * h);
		} else {
			_hitbox = Vorn::AABBf(_position.X - 0.3f * w, _position.Y - 0.1f * h, _position.X + 0.6f * w, _position.Y + 0.3f * h);
		}
	}

	void PinballPaddle::OnUpdate(float timeMult)
	{
		// A player on the blade is carried every frame; only the flip waits for the cooldown.
		if (_level != nullptr) {
			_level->ForEachActorInRadius(_position.X, _position.Y, Reach, [this](ActorBase* actor) {
				if (Player* player = actor->As<Player>()) {
					Carry(*player);
				}
				return true;
			});
		}
		if (_cooldown > 0.0f) {
			_cooldown -= timeMult;
		}
	}

	void PinballPaddle::Carry(Player& player)
	{
		const float pivot = _position.X + (IsFacingLeft() ? PivotBehind : -PivotBehind);
		const float a = std::fabs(player._position.X - pivot);
		if (!(a <= BladeReach)) {
			return;
		}
		const float surface = _position.Y + BladeSlope * std::max(0.0f, a - PivotBehind);
		const float bottom = player._hitbox.B;
		if (bottom < surface - StandAbove || bottom > surface + StandBelow) {
			return;
		}
		player.TryMoveBy(Vorn::Vector2f(0.0f, surface - bottom));
		player._velocity.Y = 0.0f;
		player._pinballPaddleTime = CarriedFrames;

		if (_cooldown > 0.0f || _level == nullptr || !_level->IsActionPressed(&player, PlayerAction::Jump, true)) {
			return;
		}

		_cooldown = FlipCooldown;
		SetUncancellableTransition(Content::Flip);
		PlaySfxAtPositionEx(Content::Hit, 0, HitGain, HitPitch);
		if (player._currentSpecialMove != SpecialMoveType::None) {
			player.EndSpecialMove();
		}
		player._isJumpCut = false;

		const bool free = (player._activeModifier == Player::Modifier::None);
		if (_level->IsReforged()) {
			player._velocity = Vorn::Vector2f(0.0f, ReforgedLift);
			if (free) {
				const Resources::GenericGraphicResource* graphics = (_animation != nullptr ? _animation->Graphics : nullptr);
				const float width = (graphics != nullptr ? float(graphics->FrameSize.X) : 0.0f);
				// Without a frame the paddle has no length to measure along: the throw is the gentlest.
				float r = (width > 0.0f ? (player._position.X - _position.X) / width : 0.0f);
				if (IsFacingLeft()) {
					r = 1.0f - r;
				}
				const float f = std::clamp(r * ThrowShareScale + ThrowShareBase, ThrowShareLeast, 1.0f);
				player._copterFramesLeft = std::min(player._copterFramesLeft, 1.0f);
				player._pinballLockTime = LockFrames;
				player.SetState(ActorState::Grounded, false);
				player._pushForce.Y -= f * ThrowForce;
			}
		} else {
			const float beyond = a - PivotBehind;
			player._velocity.Y = (beyond > 4.0f ? -beyond * LegacyScale : LegacyLeastLift);
			const float m = std::max(0.5f, (a - 8.0f) / 32.0f);
			player._velocity.X = m * LegacyScale * (IsFacingLeft() ? -1.0f : 1.0f);
			if (free) {
				player._copterFramesLeft = 0.0f;
				if (player._animation != nullptr && (player._animation->State & PlayerAnimationStates::StateCopter) != 0) {
					player.SetAnimation(AnimState(player._animation->State & ~PlayerAnimationStates::StateCopter));
				}
				player._pinballLockTime = LockFrames;
				player.SetState(ActorState::Grounded, false);
				player.SetState(ActorState::Gravity, true);
			}
		}

		player.AddScore(FlipScore);
		_level->HandlePlayerPushed(&player);
	}
}
