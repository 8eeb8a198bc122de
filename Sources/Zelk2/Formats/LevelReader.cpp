/*
 * Decodes a level file front to back: `ReadHeader` takes the uncompressed prefix, then a
 * `LevelReader` inflates the body through one buffer from which the section methods draw. The body
 * has no section index, so a caller must read or skip every section in file order, and each
 * skipping method must consume exactly what its reading counterpart does. Running out of data sets
 * `_failed`, which stays set, and the missing bytes read as zeros; callers therefore check for
 * failure after a group of reads instead of after each one.
 */
#include "Zelk2/Formats/LevelReader.h"

#include "Shared/Base/Log.h"
#include "Zelk2/ContentFileHeader.h"
#include "Zelk2/ContentNames.h"

#include <algorithm>
#include <cstring>

using Haxel::Containers::SmallVector;
using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::Stream;

namespace Zelk2::Formats
{
	namespace
	{
		/** Embedded tile sets grow by this much as their bytes arrive, so that a forged length allocates nothing. */
		constexpr std::uint32_t EmbeddedChunk = 65536;
	}

	// Leaves `source` at the first compressed byte, where the constructor's inflater takes over.
	// `header` is filled in even when the result is false.
	bool LevelReader::ReadHeader(Stream& source, LevelFileHeader& header)
	{
		const ContentFileHeader lead = ContentFileHeader::Read(source);
		header.Version = lead.Version;
		// The level's own fields are checked for arriving whole, so that a prefix cut short is refused
		// even where its missing bytes would read as a plausible size.
		constexpr std::int64_t FieldsSize = LevelFilePrefixSize - std::int64_t(ContentFileHeader::Size);
		// Six bytes remain of the 17-byte prefix after the 11-byte content header: the level flags
		// at offset 0 and the body length at offset 2.
		std::uint8_t fields[FieldsSize] = {};
		const std::int64_t read = source.ReadFully(fields, FieldsSize);
		std::memcpy(&header.LevelFlags, fields, 2);
		std::memcpy(&header.CompressedSize, fields + 2, 4);
		return lead.Matches(ContentType::Level) && read == FieldsSize && header.CompressedSize >= 0;
	}

	// Position and fill start equal, so the buffer counts as empty and the first read refills it.
	// A negative size is raised to 0, since the highscores reader passes -1 to the same stream
	// type for a body without a stored length.
	LevelReader::LevelReader(Stream& source, const LevelFileHeader& header, StringView path)
		: _header(header), _path(path), _inflater(source, std::max(header.CompressedSize, 0), true), _position(0), _fill(0), _failed(false), _ended(false),
		  _stopRequest(nullptr), _stopped(false)
	{
	}

	// Serves a read in pieces across refills: with 300 bytes buffered, a read of 1024 copies those
	// 300, refills, and goes on with the remaining 724.
	void LevelReader::ReadSlow(void* destination, std::int64_t size)
	{
		std::uint8_t* target = static_cast<std::uint8_t*>(destination);
		while (size > 0) {
			const std::int64_t available = std::min<std::int64_t>(size, _fill - _position);
			if (available > 0) {
				std::memcpy(target, _buffer + _position, std::size_t(available));
				_position += std::int32_t(available);
				target += available;
				size -= available;
				continue;
			}
			if (!Refill()) {
				// Bytes that did arrive are kept and the rest is cleared, so callers such as
				// `ReadShortString` may pass uninitialized memory.
				std::memset(target, 0, std::size_t(size));
				_failed = true;
				return;
			}
		}
	}

	// Moves the unread bytes to the front and tops up the buffer behind them; true only when at
	// least one new byte arrived. Callers need some free room: with a full buffer of unread bytes
	// nothing could be added, and that would be taken for the end of the data.
	bool LevelReader::Refill()
	{
		const std::int32_t kept = _fill - _position;
		if (kept > 0 && _position > 0) {
			std::memmove(_buffer, _buffer + _position, std::size_t(kept));
		}
		_position = 0;
		_fill = kept;
		if (_ended) {
			return false;
		}
		// The stop request is polled once per refill, not per read. To the section methods a stop
		// looks like the end of the data; `_stopped` tells the two apart.
		if (_stopRequest != nullptr && _stopRequest()) {
			_stopped = true;
			_ended = true;
			return false;
		}
		const std::int32_t before = _fill;
		// One inflater call may deliver less than asked. If it fails after some bytes, those are
		// still served, and the end is noticed at the next refill.
		while (_fill < BufferSize) {
			const std::int64_t read = _inflater.Read(_buffer + _fill, BufferSize - _fill);
			if (read <= 0) {
				break;
			}
			_fill += std::int32_t(read);
		}
		if (_fill == before) {
			_ended = true;
			return false;
		}
		return true;
	}

	void LevelReader::Read(void* destination, std::int64_t size)
	{
		if (size > 0) {
			ReadSlow(destination, size);
		}
	}

	// Compressed data cannot be jumped over, so skipped bytes are still inflated, but nothing is
	// copied out or allocated. An oversized length costs no more than inflating what is left.
	void LevelReader::Skip(std::int64_t size)
	{
		while (size > 0) {
			const std::int64_t available = std::min<std::int64_t>(size, _fill - _position);
			if (available > 0) {
				_position += std::int32_t(available);
				size -= available;
				continue;
			}
			if (!Refill()) {
				_failed = true;
				return;
			}
		}
	}

	std::uint32_t LevelReader::ReadVariableUint32()
	{
		// A byte past the end reads as 0 and ends the value; once the data has failed, nothing more is read.
		return Haxel::IO::Implementation::readVariable<std::uint32_t>([this](std::uint8_t& byte) {
			if (_failed) {
				return false;
			}
			byte = ReadUInt8();
			return true;
		});
	}

	void LevelReader::ReadShortString(String& text)
	{
		const std::uint8_t length = ReadUInt8();
		// The string can start uninitialized because `Read` fills or zeroes all of it; a name cut
		// short keeps its declared length, padded with zero bytes.
		text = String(Haxel::Containers::Uninitialized, length);
		Read(text.data(), length);
	}

	// For strings that are later used to find content. A rejected name does not fail the reader:
	// its bytes are already consumed, so the next field still lines up.
	void LevelReader::ReadFileName(String& name, const char* what)
	{
		ReadShortString(name);
		if (!IsSafeContentName(name)) {
			LOGW("Level \"{}\" names the {} \"{}\", which lies outside the content folders; the name is left empty", _path, what, name);
			name = String();
		}
	}

	// Seven strings and ten fixed bytes; a change here needs the same change in
	// `SkipLevelProperties`. The first two strings are display text, so they skip the file name
	// check.
	void LevelReader::ReadLevelProperties(LevelProperties& properties)
	{
		ReadShortString(properties.DisplayName);
		ReadShortString(properties.SecondaryText);
		ReadFileName(properties.NextLevel, "next level");
		ReadFileName(properties.SecretLevel, "secret level");
		ReadFileName(properties.BonusLevel, "bonus level");
		ReadFileName(properties.TileSetName, "tile set");
		ReadFileName(properties.MusicPath, "music");
		properties.AmbientColor = ReadUInt32();
		properties.WeatherType = ReadUInt8();
		properties.WeatherIntensity = ReadUInt8();
		properties.WaterLevel = ReadUInt16();
		properties.SpecialTileIndex = ReadUInt16();
	}

	// True only when the level has its own palette and `colors` was given; otherwise `colors` is
	// left untouched. The named palettes that follow are stepped over in either case, so the next
	// section is reached.
	bool LevelReader::ReadPalette(std::uint32_t* colors)
	{
		bool stored = false;
		if ((_header.LevelFlags & LevelFlags::HasPalette) != 0) {
			if (colors != nullptr) {
				Read(colors, 256 * sizeof(std::uint32_t));
				stored = true;
			} else {
				Skip(256 * sizeof(std::uint32_t));
			}
		}
		// Named palettes are for level scripts, which this version does not run.
		const std::int32_t count = ReadUInt8();
		for (std::int32_t i = 0; i < count && !_failed; i++) {
			// The inner read consumes the length byte before the skip passes over the name itself.
			Skip(ReadUInt8());
			Skip(256 * sizeof(std::uint32_t));
		}
		return stored;
	}

	void LevelReader::SkipLevelProperties()
	{
		// The seven short strings, then the ambient colour, the weather type and intensity, the water
		// level and the special tile index.
		for (std::int32_t i = 0; i < 7 && !_failed; i++) {
			Skip(ReadUInt8());
		}
		Skip(4 + 1 + 1 + 2 + 2);
	}

	void LevelReader::ReadTileSetList(SmallVector<TileSetRecord, 0>& tileSets)
	{
		ReadTileSets(&tileSets);
	}

	void LevelReader::SkipTileSetList()
	{
		ReadTileSets(nullptr);
	}

	// Reads and skips with one routine, so the record layout is kept in one place; a null list
	// means skip.
	void LevelReader::ReadTileSets(SmallVector<TileSetRecord, 0>* tileSets)
	{
		const std::int32_t count = ReadUInt8();
		// When skipping, this one record takes the fields of every tile set in turn, so no list
		// grows.
		TileSetRecord skipped;
		// Records past the end of the data are still handed out (as zeros) when read, as level loading expects.
		for (std::int32_t i = 0; i < count && (tileSets != nullptr || !_failed); i++) {
			TileSetRecord& record = (tileSets != nullptr ? tileSets->emplace_back() : skipped);
			record.Flags = ReadUInt8();
			if (tileSets != nullptr) {
				ReadFileName(record.Name, "tile set");
			} else {
				Skip(ReadUInt8());
			}
			record.Offset = ReadUInt16();
			record.Count = ReadUInt16();
			if ((record.Flags & TileSetRecordFlags::HasRemapping) != 0) {
				// Flags 1 store 256 bytes and flags 3 a single byte, which leaves the other 255 as
				// they were.
				Read(record.Remapping, (record.Flags & TileSetRecordFlags::SingleByteRemapping) != 0 ? 1 : 256);
			}
			if ((record.Flags & TileSetRecordFlags::Embedded) != 0) {
				const std::uint32_t size = ReadVariableUint32();
				// A size above 512 MiB fails the whole reader, since without a believable length
				// the start of the next record is unknown.
				if (size > MaxEmbeddedTileSetSize) {
					_failed = true;
					return;
				}
				if (tileSets == nullptr) {
					Skip(size);
					continue;
				}
				// A size of 150000 arrives as 65536, 65536 and 18928 bytes. When the data ends,
				// the loop stops after the chunk that failed, so at most one chunk is allocated in
				// vain.
				for (std::uint32_t left = size; left > 0 && !_failed;) {
					const std::uint32_t chunk = std::min(left, EmbeddedChunk);
					const std::size_t at = record.Embedded.size();
					record.Embedded.resize(at + chunk);
					Read(record.Embedded.data() + at, chunk);
					left -= chunk;
				}
			}
		}
	}

	// The body holds two such lists in a row, images and then masks, so this is called twice. The
	// count is a full 32-bit value; checking `_failed` ends the loop soon after the data does,
	// though a partly zeroed last record may stay in the list.
	void LevelReader::ReadTileOverrides(SmallVector<TileOverride, 0>* overrides)
	{
		const std::uint32_t count = ReadVariableUint32();
		for (std::uint32_t i = 0; i < count && !_failed; i++) {
			if (overrides != nullptr) {
				TileOverride& tile = overrides->emplace_back();
				tile.TileIndex = ReadUInt16();
				Read(tile.Data, TileOverrideSize);
			} else {
				Skip(2 + TileOverrideSize);
			}
		}
	}

	void LevelReader::ReadTextEntries(SmallVector<String, 0>& texts)
	{
		const std::int32_t count = ReadUInt8();
		// The count is at most 255, so the loop needs no failure check, and `texts` gains as many
		// entries as the file declares even when the data ends early.
		for (std::int32_t i = 0; i < count; i++) {
			const std::uint16_t length = ReadUInt16();
			String& text = texts.emplace_back(Haxel::Containers::Uninitialized, length);
			Read(text.data(), length);
		}
	}

	void LevelReader::SkipTextEntries()
	{
		const std::int32_t count = ReadUInt8();
		for (std::int32_t i = 0; i < count && !_failed; i++) {
			Skip(ReadUInt16());
		}
	}

	void LevelReader::ReadAnimatedTiles(std::uint16_t& offset, SmallVector<AnimatedTileDefinition, 0>& definitions)
	{
		offset = ReadUInt16();
		const std::int32_t count = ReadUInt16();
		for (std::int32_t i = 0; i < count && !_failed; i++) {
			AnimatedTileDefinition& definition = definitions.emplace_back();
			// The frame count is stored ahead of the timing fields, while the frames themselves
			// come after them.
			const std::int32_t frameCount = ReadUInt8();
			definition.FrameDuration = ReadUInt16();
			definition.Delay = ReadUInt16();
			definition.DelayJitter = ReadUInt16();
			definition.PingPong = ReadUInt8();
			definition.ReverseDelay = ReadUInt16();
			definition.Frames.reserve(std::size_t(frameCount));
			for (std::int32_t f = 0; f < frameCount; f++) {
				AnimatedTileFrame& frame = definition.Frames.emplace_back();
				frame.Flags = ReadUInt8();
				frame.TileIndex = ReadUInt16();
			}
		}
	}

	void LevelReader::SkipAnimatedTiles()
	{
		ReadUInt16();
		const std::int32_t count = ReadUInt16();
		for (std::int32_t i = 0; i < count && !_failed; i++) {
			// With 4 frames the rest of the definition is 9 + 12 = 21 bytes.
			const std::int32_t frameCount = ReadUInt8();
			// Frame duration, delay, jitter, ping-pong and reverse delay, then three bytes a frame.
			Skip(2 + 2 + 2 + 1 + 2 + std::int64_t(frameCount) * 3);
		}
	}

	void LevelReader::ReadLayerDescription(LayerDescription& layer)
	{
		// Starting from the defaults matters for the sprite layer, which does not store the later
		// fields.
		layer = LayerDescription{};
		layer.Type = ReadUInt8();
		layer.Flags = ReadUInt16();
		layer.Width = ReadInt32();
		layer.Height = ReadInt32();
		// Both sides are zeroed, so a caller that multiplies them gets no cells, and the failure
		// ends its loop over the layers.
		if (layer.Width < 0 || layer.Height < 0) {
			layer.Width = 0;
			layer.Height = 0;
			_failed = true;
		}
		// A sprite layer's description ends here after 11 bytes; other layers have 32 more.
		if (layer.Type != SpriteLayerType) {
			layer.SpeedModels = ReadUInt8();
			for (float& value : layer.Values) {
				value = ReadFloat();
			}
			layer.Depth = ReadUInt16();
			layer.Mode = ReadUInt8();
			Read(layer.Color, 4);
		}
	}

	// Passes the callback the index of the first cell, a pointer straight into the buffer and the
	// number of cells. The pointer holds only during the call, because a refill moves the bytes.
	// An empty callback skips the layer.
	void LevelReader::ReadLayerTiles(std::int32_t width, std::int32_t height, const TileCallback& callback)
	{
		if (width <= 0 || height <= 0) {
			return;
		}
		// Widened first, because the product can exceed 32 bits: 70000 x 70000 is 4.9 billion.
		const std::int64_t total = std::int64_t(width) * height;
		std::int64_t done = 0;
		while (done < total) {
			// With 1000 bytes buffered this gives 333 whole cells; the odd byte waits for the next
			// refill.
			const std::int32_t available = (_fill - _position) / TileCellSize;
			if (available == 0) {
				// A cell split by the end of the buffer moves to its front first, so that every chunk is whole cells.
				if (!Refill()) {
					// Drops the partial cell, so that later reads do not take its bytes for the
					// start of the next section. The callback is not told of the missing cells.
					_position = _fill;
					_failed = true;
					return;
				}
				continue;
			}
			// 1200 buffered cells go out as 512, 512 and 176.
			const std::int32_t count = std::int32_t(std::min<std::int64_t>({std::int64_t(available), TileCellChunk, total - done}));
			if (callback) {
				callback(done, _buffer + _position, count);
			}
			_position += count * TileCellSize;
			done += count;
		}
	}

	// An event takes 3 bytes, 2 more for a generator, and the parameters unless the flags say
	// there are none. Every field is set on each path, so the skipping loops can reuse one record
	// without stale values.
	void LevelReader::ReadEvent(EventRecord& event)
	{
		event.Type = EventType(ReadUInt16());
		event.Flags = ReadUInt8();
		if ((event.Flags & EventFlags::Generator) != 0) {
			event.GeneratorFlags = ReadUInt8();
			event.GeneratorDelay = ReadUInt8();
		} else {
			event.GeneratorFlags = 0;
			event.GeneratorDelay = 0;
		}
		if ((event.Flags & EventFlags::NoParameters) == 0) {
			Read(event.Params, EventParameterSize);
		} else {
			std::memset(event.Params, 0, EventParameterSize);
		}
	}

	void LevelReader::ReadOffGridEvents(SmallVector<OffGridEvent, 0>& events)
	{
		const std::uint32_t count = ReadVariableUint32();
		for (std::uint32_t i = 0; i < count && !_failed; i++) {
			OffGridEvent& event = events.emplace_back();
			// The position precedes the event and is of variable length, unlike the events on the
			// grid, whose position follows from their order.
			event.X = ReadVariableUint32();
			event.Y = ReadVariableUint32();
			ReadEvent(event.Event);
		}
	}

	// The body does not store this count: the caller passes the sprite layer's width times height.
	// Each event must be decoded, because its length depends on its flags.
	void LevelReader::SkipEvents(std::int64_t count)
	{
		EventRecord event;
		for (std::int64_t i = 0; i < count && !_failed; i++) {
			ReadEvent(event);
		}
	}

	void LevelReader::SkipOffGridEvents()
	{
		const std::uint32_t count = ReadVariableUint32();
		EventRecord event;
		for (std::uint32_t i = 0; i < count && !_failed; i++) {
			// These two calls step over X and Y, whose lengths show only while decoding. After the
			// last event the reader stands at the optional chunk list.
			ReadVariableUint32();
			ReadVariableUint32();
			ReadEvent(event);
		}
	}
}
