#pragma once

// Writes the game's sound-effect lists (".qzsfx", content type 6), which the cinematics player
// reads: the 11-byte content header (magic, type 6, version 1), the u16 sample count with each
// sample's path below "Animations" as a u8 length and its bytes (empty for a sample nothing
// resolves), then the u16 event count with each event's frame number as a var-int (seven bits per
// byte, lowest first), its u16 sample index, u8 gain and i8 pan. Every field can be forged. Written
// from the format alone, for the cinematics player's tests and the converter's cross-checks.

#include "../../Compatibility/Fixtures/BlockWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Fixtures
{
	struct SfxEvent
	{
		std::uint32_t frame = 0;
		std::uint16_t sample = 0;
		/** 0 to 255: gain × 255. */
		std::uint8_t gain = 255;
		/** -127 to 127: pan × 127. */
		std::int8_t pan = 0;
	};

	struct SfxListFile
	{
		std::uint64_t magic = 0x2095A59FF0BFBBEF;
		std::uint8_t contentType = 6;
		std::uint16_t version = 1;
		/** Paths below "Animations", e.g. "Common/Jump.wav"; empty for an unresolved sample. */
		std::vector<std::string> samples;
		std::vector<SfxEvent> events;
		/** Written instead of the counts (the entries are still written as they are). */
		std::optional<std::uint16_t> sampleCount;
		std::optional<std::uint16_t> eventCount;
	};

	class SfxListWriter
	{
	public:
		static std::string Write(const SfxListFile& list)
		{
			BlockWriter w;
			w.Raw(&list.magic, 8).U8(list.contentType).U16(list.version);
			w.U16(list.sampleCount.value_or(std::uint16_t(list.samples.size())));
			for (const std::string& path : list.samples) {
				if (path.size() > 255) {
					Fail("sample path longer than 255 bytes");
				}
				w.U8(std::uint8_t(path.size()));
				w.Append(path);
			}
			w.U16(list.eventCount.value_or(std::uint16_t(list.events.size())));
			for (const SfxEvent& event : list.events) {
				for (std::uint32_t value = event.frame;; value >>= 7) {
					if (value <= 0x7F) {
						w.U8(std::uint8_t(value));
						break;
					}
					w.U8(std::uint8_t(value | 0x80));
				}
				w.U16(event.sample).U8(event.gain).I8(event.pan);
			}
			return w.Data();
		}
	};
}
