/*
 * Stores and loads the highscore series as a content header followed by one raw deflate stream.
 * The fields carry no tags or sizes, so `readEntryBody` and the loop in `WriteHighscores` must
 * name the same fields in the same order and encoding. The reader takes each name's length byte
 * itself, because that byte is how it notices the end of the data, and leaves the rest of the
 * entry to `readEntryBody`.
 */
#include "Zelk2/Formats/HighscoresFile.h"

#include "Shared/IO/Compression/DeflateStream.h"
#include "Shared/IO/Stream.h"
#include "Zelk2/ContentFileHeader.h"

#include <algorithm>

using Haxel::IO::Compression::DeflateStream;
using Haxel::IO::Compression::DeflateWriter;

namespace Zelk2::Formats
{
	namespace
	{
		/** The entry after its name's length byte; values past the end of the data read as 0. */
		void readEntryBody(Haxel::IO::Stream& body, std::uint8_t nameLength, HighscoreEntry& entry)
		{
			// A one-byte length is at most 255, so the name fits whatever the file says.
			char name[256];
			const std::int64_t nameRead = body.ReadFully(name, nameLength);
			// A failed read may report a negative count, which would turn into a huge size if cast
			// directly; it gives an empty name instead.
			entry.Name = Haxel::Containers::String(name, std::size_t(std::max<std::int64_t>(nameRead, 0)));
			entry.UserId = body.ReadVariableUint64();
			// Only the low eight bits are kept: a stored 0x104 becomes 0x04.
			entry.Flags = std::uint8_t(body.ReadVariableUint32());
			entry.PlayerType = body.ReadValue<std::uint8_t>();
			entry.Difficulty = body.ReadValue<std::uint8_t>();
			entry.Lives = body.ReadVariableInt32();
			entry.Score = body.ReadVariableInt32();
			for (std::int32_t& gems : entry.Gems) {
				gems = body.ReadVariableInt32();
			}
			entry.Timestamp = body.ReadVariableInt64();
			entry.ElapsedMilliseconds = body.ReadVariableUint64();
		}
	}

	bool ReadHighscores(Haxel::IO::Stream& stream, HighscoreSeries (&series)[HighscoreSeriesCount])
	{
		if (!ContentFileHeader::Read(stream).Matches(ContentType::Highscores)) {
			return false;
		}

		DeflateStream body(stream, -1, true);
		// The clamp keeps `series[i]` inside the array; a file with fewer series leaves the
		// remaining ones untouched.
		const std::uint32_t seriesCount = std::min(body.ReadVariableUint32(), std::uint32_t(HighscoreSeriesCount));
		for (std::uint32_t i = 0; i < seriesCount; i++) {
			const std::uint32_t entryCount = body.ReadVariableUint32();
			for (std::uint32_t j = 0; j < entryCount; j++) {
				// A damaged count cannot make the reader run past the data: every entry begins with a byte.
				std::uint8_t nameLength;
				if (body.Read(&nameLength, 1) != 1) {
					return true;
				}
				// Entries vary in length and store no size, so one beyond the limit must still be
				// decoded to find the next: of 12 entries, the last two are parsed and dropped.
				HighscoreEntry entry;
				readEntryBody(body, nameLength, entry);
				if (series[i].size() < MaxHighscoreEntries) {
					series[i].push_back(std::move(entry));
				}
			}
		}
		return true;
	}

	bool WriteHighscores(Haxel::IO::Stream& stream, const HighscoreSeries (&series)[HighscoreSeriesCount])
	{
		if (!ContentFileHeader::Write(stream, ContentType::Highscores, HighscoresFileVersion)) {
			return false;
		}

		DeflateWriter body(stream, 9, true);
		body.WriteVariableUint32(std::uint32_t(HighscoreSeriesCount));
		for (const HighscoreSeries& entries : series) {
			const std::size_t count = std::min(entries.size(), std::size_t(MaxHighscoreEntries));
			// This must be the number of entries written below, or the reader would take entry
			// bytes for the next series' count.
			body.WriteVariableUint32(std::uint32_t(count));
			for (std::size_t i = 0; i < count; i++) {
				const HighscoreEntry& entry = entries[i];
				// The length is one byte: a longer name (never entered here) keeps its first 255 bytes.
				const std::uint8_t nameLength = std::uint8_t(std::min(entry.Name.size(), std::size_t(255)));
				body.WriteValue<std::uint8_t>(nameLength);
				body.Write(entry.Name.data(), nameLength);
				body.WriteVariableUint64(entry.UserId);
				body.WriteVariableUint32(entry.Flags);
				body.WriteValue<std::uint8_t>(entry.PlayerType);
				body.WriteValue<std::uint8_t>(entry.Difficulty);
				body.WriteVariableInt32(entry.Lives);
				body.WriteVariableInt32(entry.Score);
				for (std::int32_t gems : entry.Gems) {
					body.WriteVariableInt32(gems);
				}
				body.WriteVariableInt64(entry.Timestamp);
				body.WriteVariableUint64(entry.ElapsedMilliseconds);
			}
		}
		// Ending the stream can still write compressed bytes, so the result is asked for only
		// afterwards.
		body.Dispose();
		return body.IsValid();
	}
}
