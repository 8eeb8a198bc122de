#pragma once

// What an actor kind (or a screen) looks and sounds like: its animations, its named sounds and its
// bounding box, read by ContentResolver::RequestMetadata() from "Metadata/<path>.res" and cached.

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Audio/AudioBuffer.h"
#include "Vorn/Base/HashMap.h"
#include "Zelk2/AnimState.h"
#include "Zelk2/Resources/GenericGraphicResource.h"

#include <cstdint>
#include <memory>

namespace Zelk2::Resources
{
	/** Flags of cached metadata and sound buffers. */
	namespace ContentFlags
	{
		/** Requested since the current loading scope began; what lacks it is released when the scope ends. */
		inline constexpr std::uint32_t Referenced = 0x01;
	}

	/** A sample file decoded once and shared by every metadata that names it. */
	struct CachedSoundBuffer
	{
		std::unique_ptr<Vorn::AudioBuffer> Buffer;
		std::uint32_t Flags = 0;
	};

	/** The sample files of one named sound and the buffers found for them. */
	struct SoundEntry
	{
		Haxel::Containers::SmallVector<CachedSoundBuffer*, 1> Buffers;
		Haxel::Containers::SmallVector<Haxel::Containers::String, 1> Paths;
		/** None of the paths gave a buffer: RequestSound() does not try again. */
		bool LoadFailed = false;
	};

	/** One animation state's animation. */
	struct AnimationEntry
	{
		/** Owned by the graphics cache; null for a deferred animation not shown yet. */
		GenericGraphicResource* Graphics = nullptr;
		/** The animation state that selects it. */
		std::uint32_t State = 0;
		/** Seconds per frame; -1 for no frame rate (a single frame is shown). */
		float FrameDuration = 0.0f;
		std::int32_t FrameCount = 0;
		/** The animation's first frame in the sheet. */
		std::int32_t FrameOffset = 0;
		/** 1 repeat, 0 play once. */
		std::uint32_t LoopMode = 1;
		/** The palette offset (row × 256) it is drawn with. */
		std::uint16_t PaletteOffset = 0;
		/** Index into Metadata::DeferredGraphics; NoDeferredGraphics when none. */
		std::uint16_t DeferredIndex = 0xFFFF;
	};
	static_assert(sizeof(AnimationEntry) == 32);

	inline constexpr std::uint16_t NoDeferredGraphics = 0xFFFF;

	/** What a deferred animation needs to request its graphics when it is first shown. */
	struct DeferredGraphicsEntry
	{
		Haxel::Containers::String Path;
		float FrameDuration = 0.0f;
		std::int32_t FrameCount = 0;
		/** Always 1. */
		std::uint8_t KeepIndexed = 1;
		std::uint8_t HasFrameRate = 0;
		std::uint8_t HasFrameCount = 0;
		/** 1 once the graphics were found missing: not looked for again until the next loading scope. */
		std::uint8_t Missing = 0;
	};

	/**
		Loads the sheet of a deferred animation when it is first looked up: the graphics at `path`, drawn
		with `paletteOffset` and kept as palette indices. Null when they cannot be had. Main thread.
	*/
	using DeferredGraphicsLoader = GenericGraphicResource* (*)(Haxel::Containers::StringView path, std::uint16_t paletteOffset);

	/** Main thread; owned by the resolver's metadata cache. */
	struct Metadata
	{
		/** No bounding box was given or found. */
		static constexpr std::int32_t UnsetBoundingBox = 2147483647;

		/** The path as requested. */
		Haxel::Containers::String Path;
		/** The cache key: the path, or the path followed by "*" for a separate instance. */
		Haxel::Containers::String Key;
		std::uint32_t Flags = 0;
		/** Sorted by State. */
		Haxel::Containers::SmallVector<AnimationEntry, 0> Animations;
		/** At most 65535. */
		Haxel::Containers::SmallVector<DeferredGraphicsEntry, 0> DeferredGraphics;
		Vorn::HashMap<Haxel::Containers::String, SoundEntry> Sounds;
		/** Width, height; UnsetBoundingBox in both while unset. */
		Vector2i BoundingBox;
		/** Set by the resolver that read the metadata; without it no deferred animation is shown. */
		DeferredGraphicsLoader LoadDeferredGraphics = nullptr;

		/** Marks the metadata, the graphics of its animations and the buffers of its sounds as requested in this scope. */
		void MarkReferenced();
		/**
			The first animation of `state` (a binary search of the sorted list). A deferred animation's
			graphics are requested at its first lookup, which also fills its frame duration and count
			where the metadata gave none; when they cannot be loaded null is returned, and the graphics
			are not looked for again before ForgetMissingGraphics(). Null when no animation has the
			state. Main thread.
		*/
		AnimationEntry* FindAnimation(AnimState state);
		/** Lets the deferred graphics found missing be looked for (and warned of) again: a new loading scope does it. */
		void ForgetMissingGraphics() noexcept;
	};
}
