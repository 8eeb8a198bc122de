/*
 * Turns an animation state into a drawable animation and keeps the resources behind it marked as
 * in use. Lookup searches the sorted animation list and, on the first request for a deferred
 * animation, loads its sheet through the stored callback. A failed load is remembered in the
 * deferred entry until that mark is cleared.
 */
#include "Zelk2/Resources/Metadata.h"

#include <algorithm>

namespace Zelk2::Resources
{
	void Metadata::MarkReferenced()
	{
		Flags |= ContentFlags::Referenced;
		for (AnimationEntry& animation : Animations) {
			if (animation.Graphics != nullptr) {
				animation.Graphics->SetFlag(GenericGraphicResourceFlags::Referenced);
			}
		}
		for (auto& sound : Sounds) {
			for (CachedSoundBuffer* buffer : sound.second.Buffers) {
				buffer->Flags |= ContentFlags::Referenced;
			}
		}
	}

	AnimationEntry* Metadata::FindAnimation(AnimState state)
	{
		const std::uint32_t wanted = std::uint32_t(state);
		AnimationEntry* found =
			std::lower_bound(Animations.begin(), Animations.end(), wanted, [](const AnimationEntry& entry, std::uint32_t value) { return entry.State < value; });
		if (found == Animations.end() || found->State != wanted) {
			return nullptr;
		}
		if (found->Graphics == nullptr && found->DeferredIndex != NoDeferredGraphics && found->DeferredIndex < DeferredGraphics.size()) {
			DeferredGraphicsEntry& pending = DeferredGraphics[found->DeferredIndex];
			if (pending.Missing != 0) {
				return nullptr;
			}
			// Without a loader the result is also null, so the entry is marked missing just like
			// after a failed load.
			found->Graphics = (LoadDeferredGraphics != nullptr ? LoadDeferredGraphics(pending.Path, found->PaletteOffset) : nullptr);
			if (found->Graphics == nullptr) {
				// Every frame would ask again: once per loading scope is enough.
				pending.Missing = 1;
				return nullptr;
			}
			found->FrameDuration = (pending.HasFrameRate != 0 ? pending.FrameDuration : found->Graphics->AnimDuration);
			// Without a given count the rest of the sheet is used: 20 frames with offset 12 give
			// 8.
			found->FrameCount = (pending.HasFrameCount != 0 ? pending.FrameCount : found->Graphics->FrameCount - found->FrameOffset);
		}
		return (found->Graphics != nullptr ? found : nullptr);
	}

	void Metadata::ForgetMissingGraphics() noexcept
	{
		for (DeferredGraphicsEntry& pending : DeferredGraphics) {
			pending.Missing = 0;
		}
	}
}
