#pragma once

#include "Shared/Containers/Function.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/IO/Compression/DeflateStream.h"
#include "Shared/IO/Stream.h"
#include "Zelk2/Formats/LevelFile.h"

#include <cstdint>

namespace Zelk2::Formats
{
	/**
		Reads a level file section by section. ReadHeader() checks the raw prefix; the reader then
		inflates the body through a 64 KiB buffer, so that the byte and word reads of the sections
		and of the tile and event maps rarely reach the inflater. Sections must be read in file
		order; the tile map reads each layer with ReadLayerDescription() and ReadLayerTiles(), the
		event map the event layer with ReadEvent() and then ReadOffGridEvents().

		Reads never fail loudly: past the end of the data (or of what the inflater can decode) they
		give zeros and set the failure flag, which the caller checks once the file is read. Every
		count and size from the file is checked before it is used: nothing is allocated beyond the
		data that actually arrives, loops stop once the data has ended, and a negative layer size or
		an oversized embedded tile set also sets the flag. Names of other files inside the level
		(tile sets, music, next levels) that IsSafeContentName() refuses (absolute, climbing out
		with "..", holding a zero byte) are replaced by an empty name, with a warning naming the file.

		The source stream is the caller's and must outlive the reader. Used by one thread at a time.
	*/
	class LevelReader
	{
	public:
		static constexpr std::int32_t BufferSize = 65536;

		/** Receives the index of the chunk's first cell, the cells (u8 flags, u16 tile index each) and their count. */
		using TileCallback = Haxel::Containers::Function<void(std::int64_t firstCell, const std::uint8_t* cells, std::int32_t count)>;

		/**
			Reads the 17-byte raw prefix from `source`; true only for a level file of version 1 with a
			body length of 0 or more. Reads nothing beyond the prefix.
		*/
		static bool ReadHeader(Haxel::IO::Stream& source, LevelFileHeader& header);

		/**
			Starts inflating the body that follows the prefix read by ReadHeader(). `path`, borrowed,
			names the file in the reader's warnings; empty where the level has no file.
		*/
		LevelReader(Haxel::IO::Stream& source, const LevelFileHeader& header, Haxel::Containers::StringView path = {});

		LevelReader(const LevelReader&) = delete;
		LevelReader& operator=(const LevelReader&) = delete;

		std::uint16_t GetLevelFlags() const noexcept
		{
			return _header.LevelFlags;
		}
		/** Data ended early, could not be decoded, or a size was refused. */
		bool IsFailed() const noexcept
		{
			return _failed;
		}

		/** Asked whether the reader is to stop; any thread may be the one that raises the answer. */
		using StopRequest = bool (*)() noexcept;
		/**
			Asks `stop` (null: nothing) before each refill of the buffer, that is every 64 KiB of the body:
			once it answers true the reader acts as if the data had ended, so every loop over the file's
			records ends soon, and IsStopped() tells that the file itself is not to blame.
		*/
		void SetStopRequest(StopRequest stop) noexcept
		{
			_stopRequest = stop;
		}
		bool IsStopped() const noexcept
		{
			return _stopped;
		}

		void ReadLevelProperties(LevelProperties& properties);
		/** Steps over the level properties without interpreting them (no warnings about the names). */
		void SkipLevelProperties();
		/**
			The palette block. With the level-palette flag the 256 colours go to `colors` (skipped when
			null); the named palettes are skipped. True when a palette was present and stored.
		*/
		bool ReadPalette(std::uint32_t* colors);
		/** Appends the extra tile sets. */
		void ReadTileSetList(Haxel::Containers::SmallVector<TileSetRecord, 0>& tileSets);
		/** Steps over the extra tile sets, embedded ones included, without allocating. */
		void SkipTileSetList();
		/** Appends the tile image or mask overrides to `overrides`; skips them when it is null. */
		void ReadTileOverrides(Haxel::Containers::SmallVector<TileOverride, 0>* overrides);
		/** Appends the level texts. */
		void ReadTextEntries(Haxel::Containers::SmallVector<Haxel::Containers::String, 0>& texts);
		void SkipTextEntries();
		/** The first animated tile index and the definitions (appended). */
		void ReadAnimatedTiles(std::uint16_t& offset, Haxel::Containers::SmallVector<AnimatedTileDefinition, 0>& definitions);
		void SkipAnimatedTiles();
		/** One layer description. A negative width or height reads as 0 x 0 and sets the failure flag. */
		void ReadLayerDescription(LayerDescription& layer);
		/**
			The width x height cells of the layer just described, to `callback` in chunks of at most 512
			cells, row by row; skipped without a callback. When the data ends inside the layer the flag
			is set and no more cells are delivered: a consumer starts from empty cells.
		*/
		void ReadLayerTiles(std::int32_t width, std::int32_t height, const TileCallback& callback);
		/** One event record of the event layer (or of an off-grid event): the parameters are zero when the record stores none. */
		void ReadEvent(EventRecord& event);
		/** Appends the events placed off the grid. */
		void ReadOffGridEvents(Haxel::Containers::SmallVector<OffGridEvent, 0>& events);
		/** Steps over `count` event records of the event layer; stops where the data ends. */
		void SkipEvents(std::int64_t count);
		/** Steps over the events placed off the grid without keeping them. */
		void SkipOffGridEvents();

		std::uint8_t ReadUInt8()
		{
			if (_position < _fill) {
				return _buffer[_position++];
			}
			std::uint8_t value;
			ReadSlow(&value, 1);
			return value;
		}
		std::uint16_t ReadUInt16()
		{
			return ReadValue<std::uint16_t>();
		}
		std::uint32_t ReadUInt32()
		{
			return ReadValue<std::uint32_t>();
		}
		std::int32_t ReadInt32()
		{
			return std::int32_t(ReadValue<std::uint32_t>());
		}
		float ReadFloat()
		{
			return ReadValue<float>();
		}
		/** 7-bit groups, lowest first; groups beyond 32 bits are consumed and ignored. Stops once the data has ended. */
		std::uint32_t ReadVariableUint32();
		/** `size` bytes to `destination`; zeros for what the data does not hold. */
		void Read(void* destination, std::int64_t size);
		/** Steps over `size` bytes without allocating. */
		void Skip(std::int64_t size);

	private:
		template<class T>
		T ReadValue()
		{
			T value;
			if (_fill - _position >= std::int32_t(sizeof(T))) {
				__builtin_memcpy(&value, _buffer + _position, sizeof(T));
				_position += std::int32_t(sizeof(T));
			} else {
				ReadSlow(&value, sizeof(T));
			}
			return value;
		}

		/** Copies what the buffer holds, refilling it until `size` bytes are there or the data ends (zeros then). */
		void ReadSlow(void* destination, std::int64_t size);
		/** Keeps the unread bytes at the front and fills the rest from the inflater; false when nothing arrived. */
		bool Refill();
		void ReadShortString(Haxel::Containers::String& text);
		/** A short string naming another file: refused (empty, with a warning) when IsSafeContentName() refuses it. */
		void ReadFileName(Haxel::Containers::String& name, const char* what);
		/** The tile set list, appended to `tileSets`, or stepped over when it is null. */
		void ReadTileSets(Haxel::Containers::SmallVector<TileSetRecord, 0>* tileSets);

		LevelFileHeader _header;
		Haxel::Containers::StringView _path;
		Haxel::IO::Compression::DeflateStream _inflater;
		std::int32_t _position;
		std::int32_t _fill;
		bool _failed;
		/** The inflater delivered nothing on a refill: the data has ended. */
		bool _ended;
		StopRequest _stopRequest;
		/** The stop request answered true: the reading ended there. */
		bool _stopped;
		std::uint8_t _buffer[BufferSize];
	};
}
