/*
 * Holds a pole that switches from waiting to reached on the first contact with a player. The flag
 * `_activated` drives it: OnActivated takes it from the event parameters, contact sets it, and the
 * stream record can set it but not clear it. Contact also rewrites the event tile with the same
 * parameter layout that OnActivated reads, so a later spawn starts out reached, and then gives the
 * level the player and the pole's position.
 */
#include "Zelk2/Actors/Environment/Checkpoint.h"

#include "Shared/IO/Stream.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Events/EventMap.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

#include <algorithm>

namespace Zelk2::Actors::Environment
{
	namespace
	{

		constexpr std::int32_t LayerBelow = 40;
		constexpr std::int32_t HitboxSize = 20;
		/** A checkpoint with gravity settles by 4-pixel steps, then by single pixels, at most 40 pixels in all. */
		constexpr std::int32_t SettleSteps = 10;
		constexpr float SettleStep = 4.0f;
	}

	Checkpoint::Checkpoint() : _theme(0), _activated(false) {}

	void Checkpoint::Preload(const ActorActivationDetails& details)
	{
		PreloadKindMetadata(details, 0, Content::MetadataPaths, Content::FallbackPath);
	}

	bool Checkpoint::OnActivated(const ActorActivationDetails& details)
	{
		static const std::uint8_t none[EventParameterSize] = {};
		const std::uint8_t* p = (details.EventParams != nullptr ? details.EventParams : none);
		SetState(ActorState::Freezable, false);
		_theme = p[0];
		_activated = (p[1] != 0);
		RequestMetadata(FindKindMetadata(Content::MetadataPaths, _theme, Content::FallbackPath));
		// Worked out in int32 and floored at 0, because a plain uint16 subtraction would wrap:
		// layer 25 gives 0, not 65521.
		_renderer.SetLayer(std::uint16_t(std::max(std::int32_t(_renderer.GetLayer()) - LayerBelow, 0)));
		SetAnimation(_activated ? Content::ReachedAnimation : Content::WaitingAnimation);

		if (GetState(ActorState::Gravity)) {
			OnUpdateHitbox();
			for (std::int32_t i = 0; i < SettleSteps; i++) {
				if (!TryMoveBy(Vorn::Vector2f(0.0f, SettleStep))) {
					// The single pixels use up the steps that remain: blocked at i = 3, the pole
					// has dropped 12 pixels and can drop at most 7 more.
					for (std::int32_t j = i; j < SettleSteps && TryMoveBy(Vorn::Vector2f(0.0f, 1.0f)); j++) {
					}
					break;
				}
			}
		}
		return true;
	}

	void Checkpoint::OnUpdateHitbox()
	{
		UpdateHitbox(HitboxSize, HitboxSize);
	}

	bool Checkpoint::OnHandleCollision(ActorBase* other)
	{
		if (_activated) {
			return true;
		}
		Player* player = (other != nullptr ? other->As<Player>() : nullptr);
		if (player == nullptr) {
			return false;
		}
		_activated = true;
		SetAnimation(Content::ReachedAnimation);
		SetUncancellableTransition(Content::ActivateTransition);
		PlaySfxAtPosition(Content::ActivateSound, 1.0f);
		if (_level != nullptr) {
			// The tile spawns the checkpoint reached from now on, also after a return to a checkpoint.
			if (Events::EventMap* events = _level->GetEventMap()) {
				// Byte 0 keeps the look and byte 1 is the flag OnActivated tests.
				std::uint8_t params[EventParameterSize] = {_theme, 1};
				events->WriteEventTile(_eventTile.X, _eventTile.Y, EventType::Checkpoint, ActorState::None, params);
			}
			_level->ActivateCheckpoint(player, _position);
		}
		return true;
	}

	void Checkpoint::OnSerialize(Haxel::IO::Stream& dest)
	{
		ActorBase::OnSerialize(dest);
		dest.WriteValue<std::uint8_t>(_activated ? 1 : 0);
	}

	// The byte is read before `_activated` is tested, so it is consumed even by a pole already
	// reached and the stream stays aligned.
	void Checkpoint::OnDeserialize(Haxel::IO::Stream& src)
	{
		ActorBase::OnDeserialize(src);
		// A record never takes back a checkpoint reached here.
		if (src.ReadValue<std::uint8_t>() != 0 && !_activated) {
			_activated = true;
			SetAnimation(Content::ReachedAnimation);
		}
	}
}
