#pragma once

// The sound-effect list of a cinematic (".qzsfx", beside the video in "Cinematics"): the common
// content header (type 6, versions 0 and 1), the sounds as paths below "Animations" (a byte of
// length, then the bytes; an empty path names no sound), then the events: the video frame as a
// variable-length integer, the sound's index, a gain byte (0 to 255) and a signed pan byte. The
// converter writes these lists from the legacy data; the cinematics player reads them.

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"

#include <cstdint>

namespace Haxel::IO
{
	class Stream;
}

namespace Zelk2::Formats
{
	/** A list is at least this long... */
	inline constexpr std::int64_t MinSfxListSize = 17;
	/** ...and at most this long. */
	inline constexpr std::int64_t MaxSfxListSize = 0x3FFFFFF;

	/** One timed sound of a list. */
	struct SfxListEvent
	{
		/** The video frame (counted from 0) at which it starts. */
		std::uint32_t Frame = 0;
		/** Index into the list's sounds. */
		std::uint16_t Sound = 0;
		/** 0 to 255 for silent to full. */
		std::uint8_t Gain = 0;
		/** -128 to 127; -127 is fully left, 127 fully right. */
		std::int8_t Pan = 0;
	};

	struct SfxListContent
	{
		/** Paths below "Animations" in file order; empty for no sound. */
		Haxel::Containers::SmallVector<Haxel::Containers::String, 6> Sounds;
		Haxel::Containers::SmallVector<SfxListEvent, 2> Events;
	};

	/**
		Reads the list `s` (`size` bytes, positioned at its start) of the video `name` into `content`.
		False, logged, for a size out of range ("Unexpected file size") and a header of another kind
		or a version of 2 or more ("Invalid signature"). A list cut short reads zeros for what is
		missing (empty paths, frame 0, index 0). A path that could leave the content folders (".."
		anywhere, a backslash, an absolute path) is logged and kept empty, so its events stay silent.
	*/
	[[nodiscard]] bool ReadSfxList(Haxel::IO::Stream& s, std::int64_t size, Haxel::Containers::StringView name, SfxListContent& content);
}
