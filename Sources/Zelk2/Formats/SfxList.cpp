/*
 * Loads a cinematic's sound list, refusing it as a whole only for its size or its header. The
 * sounds come first and the events then refer to them by position, so a sound that cannot be used
 * stays in the list as an empty path.
 */
#include "Zelk2/Formats/SfxList.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/Stream.h"
#include "Zelk2/ContentFileHeader.h"
#include "Zelk2/ContentNames.h"

using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Zelk2::Formats
{
	namespace
	{
		/** A path read from the list may be joined below "Animations" only when it stays there; the game's own paths use forward slashes. */
		bool isAcceptedSoundPath(StringView path)
		{
			return IsSafeContentName(path) && !path.contains('\\');
		}
	}

	bool ReadSfxList(Haxel::IO::Stream& s, std::int64_t size, StringView name, SfxListContent& content)
	{
		// Cleared before the checks, so a refused list leaves nothing of an earlier one behind.
		content.Sounds.clear();
		content.Events.clear();
		if (size < MinSfxListSize || size > MaxSfxListSize) {
			LOGE("Cannot load SFX playlist for \"{}.qzv\" - Unexpected file size", name);
			return false;
		}
		if (!ContentFileHeader::Read(s).Matches(ContentType::SfxList)) {
			LOGE("Cannot load SFX playlist for \"{}.qzv\" - Invalid signature", name);
			return false;
		}

		const std::uint16_t soundCount = s.ReadValue<std::uint16_t>();
		// The 16-bit count bounds this reservation to 65535 entries, whatever the file claims.
		content.Sounds.reserve(soundCount);
		for (std::uint32_t i = 0; i < soundCount; i++) {
			const std::uint8_t length = s.ReadValue<std::uint8_t>();
			char bytes[256];
			// Added before the path is checked, to keep the numbering: if the second of three
			// sounds is refused, index 2 still means the third.
			String& path = content.Sounds.emplace_back();
			if (length == 0 || s.ReadFully(bytes, length) != length) {
				continue;
			}
			const StringView read(bytes, length);
			if (!isAcceptedSoundPath(read)) {
				LOGW("SFX playlist for \"{}.qzv\" names the sound \"{}\", which lies outside the content folders; its events stay silent", name, read);
				continue;
			}
			path = read;
		}

		const std::uint16_t eventCount = s.ReadValue<std::uint16_t>();
		content.Events.reserve(eventCount);
		for (std::uint32_t i = 0; i < eventCount; i++) {
			SfxListEvent& event = content.Events.emplace_back();
			// The fields must be read in this order; an event takes at least five bytes, one of
			// them for a frame below 128.
			event.Frame = s.ReadVariableUint32();
			event.Sound = s.ReadValue<std::uint16_t>();
			event.Gain = s.ReadValue<std::uint8_t>();
			event.Pan = s.ReadValue<std::int8_t>();
		}
		return true;
	}
}
