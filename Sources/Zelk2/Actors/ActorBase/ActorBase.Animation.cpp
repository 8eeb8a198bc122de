// The animation an actor shows and the transitions played over it: choosing them from the
// metadata, running their callbacks exactly once (but when discarded), and handing the record shown
// to the renderer. A callback is always taken out of the actor before it runs, so that it may start
// the next transition.

#include "Zelk2/Actors/ActorBase.h"

#include "Shared/Base/Log.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/Resources/Metadata.h"

#include <algorithm>

namespace Zelk2::Actors
{
	namespace
	{
		/** Runs `callback` after taking it out of its holder. */
		void runTakenOut(Haxel::Containers::Function<void()>& holder)
		{
			if (holder) {
				Haxel::Containers::Function<void()> callback = std::move(holder);
				holder = nullptr;
				callback();
			}
		}
	}

	bool ActorBase::SetAnimation(AnimState state, bool startAtEnd)
	{
		if (_metadata == nullptr) {
			LOGE("No metadata loaded");
			return false;
		}
		if (_animation != nullptr && _animation->State == std::uint32_t(state)) {
			return true;
		}
		Resources::AnimationEntry* record = _metadata->FindAnimation(state);
		if (record == nullptr) {
			return false;
		}
		if (_transition != nullptr) {
			if (!_transitionCancellable) {
				// The transition keeps playing; the new animation shows when it ends.
				_animation = record;
				return true;
			}
			_transition = nullptr;
			runTakenOut(_transitionCallback);
		}
		_animation = record;
		RefreshAnimation(startAtEnd);
		return true;
	}

	bool ActorBase::SetTransition(AnimState state, bool cancellable, Haxel::Containers::Function<void()>&& callback)
	{
		Resources::AnimationEntry* record = (_metadata != nullptr ? _metadata->FindAnimation(state) : nullptr);
		if (record == nullptr) {
			// Code waiting for the transition goes on as if it had ended.
			if (callback) {
				callback();
			}
			return false;
		}
		// A transition still running counts as ended.
		runTakenOut(_transitionCallback);
		_transition = record;
		_transitionCancellable = cancellable;
		_transitionCallback = std::move(callback);
		RefreshAnimation(false);
		return true;
	}

	bool ActorBase::SetUncancellableTransition(AnimState state, Haxel::Containers::Function<void()>&& callback)
	{
		return SetTransition(state, false, std::move(callback));
	}

	void ActorBase::CancelTransition()
	{
		if (_transition == nullptr || !_transitionCancellable) {
			return;
		}
		runTakenOut(_transitionCallback);
		_transition = nullptr;
		RefreshAnimation(false);
	}

	void ActorBase::DiscardTransition()
	{
		if (_transition == nullptr) {
			return;
		}
		_transition = nullptr;
		_transitionCancellable = true;
		_transitionCallback = nullptr;
		RefreshAnimation(false);
	}

	void ActorBase::ForceCancelTransition()
	{
		_transition = nullptr;
		RefreshAnimation(false);
		runTakenOut(_transitionCallback);
	}

	void ActorBase::OnAnimationFinished()
	{
		if (_transition != nullptr) {
			ForceCancelTransition();
		}
	}

	void ActorBase::RefreshAnimation(bool startAtEnd)
	{
		const Resources::AnimationEntry* shown = (_transition != nullptr ? _transition : _animation);
		if (shown == nullptr || shown->Graphics == nullptr) {
			return;
		}
		Resources::GenericGraphicResource* graphics = shown->Graphics;
		ActorRenderer& r = _renderer;
		r._frameColumns = graphics->FrameConfiguration.X;
		r._frameRows = graphics->FrameConfiguration.Y;
		r._frameWidth = graphics->FrameSize.X;
		r._frameHeight = graphics->FrameSize.Y;
		r._graphics = graphics;

		const float duration = shown->FrameDuration;
		if (duration < 0.0f) {
			// One random frame of the range, held.
			std::int32_t index = 0;
			if (shown->FrameCount > 1) {
				index = std::int32_t(Vorn::Random().Next(0, std::uint32_t(shown->FrameCount)));
			}
			r._firstFrame = shown->FrameOffset + index;
			r._loopMode = 2;
		} else {
			r._firstFrame = shown->FrameOffset;
			r._loopMode = std::int32_t(shown->LoopMode);
		}
		r._frameCount = shown->FrameCount;
		r._duration = duration;
		r._time = (startAtEnd && duration >= 0.0f && r._loopMode != 2 ? duration : 0.0f);

		r._hotspot = Vorn::Vector2f(float(graphics->Hotspot.X), float(graphics->Hotspot.Y));
		r.SetTexture(graphics->Texture.get());
		r.OnTextureChanged(graphics->Texture.get());

		const bool indexed = graphics->HasFlag(Resources::GenericGraphicResourceFlags::Indexed);
		if ((indexed != r._usesPalette || std::int32_t(shown->PaletteOffset) != r._animPaletteOffset)) {
			r._usesPalette = indexed;
			r._animPaletteOffset = shown->PaletteOffset;
			if (!ContentResolver::Get().IsHeadless()) {
				r.ApplyRendererType(r._rendererType);
			}
		}

		r.UpdateVisibleFrame();
		ReservedHook();
		MarkMoved();
	}

	bool ActorBase::GetShownFrame(ShownFrame& frame) const noexcept
	{
		const Resources::GenericGraphicResource* graphics = _renderer._graphics;
		if (graphics == nullptr) {
			return false;
		}
		const std::int32_t index = _renderer._currentFrame;
		frame.Graphics = graphics;
		frame.Source = graphics->GetFrameRect(std::max(index, 0));
		frame.Trim = Vorn::Vector2i();
		if (!graphics->Frames.empty()) {
			const Resources::FrameEntry& entry = (index >= 0 && std::size_t(index) < graphics->Frames.size() ? graphics->Frames[std::size_t(index)]
																									: graphics->Frames[0]);
			frame.Trim = Vorn::Vector2i(entry.OffsetX, entry.OffsetY);
		}
		frame.FullSize = Vorn::Vector2i(graphics->FrameSize.X, graphics->FrameSize.Y);
		frame.Hotspot = Vorn::Vector2i(graphics->Hotspot.X, graphics->Hotspot.Y);
		return true;
	}
}
