/*
 * Settles a note once on activation, then alternates between a visible run of its animation and a
 * hidden wait. OnAnimationFinished hides it and loads _appearDelay; OnUpdate counts that down and
 * restarts the animation and sound. OnUpdate leaves out the base step, so the place found in
 * OnActivated stays as it is.
 */
#include "Zelk2/Actors/Environment/SteamNote.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/Stream.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <cmath>

namespace Zelk2::Actors::Environment
{
	namespace
	{
		constexpr float MoveLeft = 10.0f;
		constexpr float AppearGain = 0.4f;
		constexpr std::int32_t HitboxSize = 6;
		/** It settles by 4-pixel steps, then by single pixels, at most 40 pixels in all. */
		constexpr std::int32_t SettleSteps = 10;
		constexpr float SettleStep = 4.0f;
		/** A note that came down hangs this much lower again, over what it settled on. */
		constexpr float SettledDrop = 18.0f;
	}

	SteamNote::SteamNote() : _appearDelay(0.0f) {}

	SteamNote::~SteamNote() = default;

	bool SteamNote::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		_position.X -= MoveLeft;
		SetState(ActorState::Gravity | ActorState::ActorCollisions | ActorState::Freezable, false);
		SetState(ActorState::BoxOnlyCollisions, true);
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Puff);
		PlaySfxAtPosition(Content::Appear, AppearGain);
		// The settling below starts from this box, so it must already reflect the shift to the
		// left.
		OnUpdateHitbox();

		if (_level != nullptr) {
			Tiles::TileCollisionParams params;
			params.Downwards = (_velocity.Y >= 0.0f);
			// Tries the box dy lower and commits box and position together only if that place is
			// empty; a refused step changes neither.
			const auto step = [&](float dy) {
				const Vorn::AABBf box(_hitbox.L, _hitbox.T + dy, _hitbox.R, _hitbox.B + dy);
				if (!_level->IsPositionEmpty(this, box, params, nullptr)) {
					return false;
				}
				_hitbox = box;
				_position.Y += dy;
				return true;
			};
			bool moved = false;
			for (std::int32_t i = 0; i < SettleSteps; i++) {
				if (!step(SettleStep)) {
					// Takes up the steps the coarse loop left. With two 4-pixel steps done and
					// three single pixels free, the note falls 11 pixels, and the final drop makes
					// it 29.
					for (std::int32_t j = i; j < SettleSteps && step(1.0f); j++) {
						moved = true;
					}
					break;
				}
				moved = true;
			}
			// A note that could not move at all keeps its height. The extra drop is applied
			// without another test for obstacles.
			if (moved) {
				_position.Y += SettledDrop;
				_hitbox = Vorn::AABBf(_hitbox.L, _hitbox.T + SettledDrop, _hitbox.R, _hitbox.B + SettledDrop);
			}
		}
		return true;
	}

	void SteamNote::OnUpdateHitbox()
	{
		if (_animation != nullptr && _animation->Graphics != nullptr) {
			UpdateHitbox(HitboxSize, HitboxSize);
		} else {
			// Without a frame there is no base point: the box hangs under the position.
			_hitbox = Vorn::AABBf(_position.X - float(HitboxSize) * 0.5f, _position.Y - float(HitboxSize), _position.X + float(HitboxSize) * 0.5f,
				_position.Y);
		}
	}

	void SteamNote::OnAnimationFinished()
	{
		_renderer._paused = true;
		_renderer.SetVisitEnabled(false);
		_appearDelay = HiddenFrames;
	}

	void SteamNote::OnUpdate(float timeMult)
	{
		// Returning here while the note shows makes the reappearance below happen once per wait.
		if (_appearDelay <= 0.0f) {
			return;
		}
		_appearDelay -= timeMult;
		if (_appearDelay <= 0.0f) {
			// Rewound before the frame is refreshed and drawing is enabled, so the note returns on
			// the start of its animation.
			_renderer._time = 0.0f;
			_renderer._paused = false;
			_renderer.UpdateVisibleFrame();
			_renderer.SetVisitEnabled(true);
			PlaySfxAtPosition(Content::Appear, AppearGain);
		}
	}

	void SteamNote::OnSerialize(Haxel::IO::Stream& dest)
	{
		ActorBase::OnSerialize(dest);
		dest.WriteValue<float>(_appearDelay);
	}

	void SteamNote::OnDeserialize(Haxel::IO::Stream& src)
	{
		ActorBase::OnDeserialize(src);
		const float appearDelay = src.ReadValue<float>();
		// Zero and negative delays are accepted, as they mean the note is showing.
		if (std::isfinite(appearDelay) && appearDelay <= HiddenFrames) {
			_appearDelay = appearDelay;
		} else {
			LOGW("The state of a steam note holds a delay of {} frames, which is no number or longer than it ever waits; it was left as it was",
				appearDelay);
		}
	}
}
