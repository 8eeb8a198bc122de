#pragma once

// The highscores file ("Highscores.list", beside the preferences file): the common content header
// (type Highscores) and one raw deflate stream to the end of the file holding three series of the
// best single-player results. The highscores section owns the file; these read and write its layout.

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"

#include <cstdint>

namespace Haxel::IO
{
	class Stream;
}

namespace Zelk2::Formats
{
	/** The highscores file, in the folder of the preferences file. */
	inline constexpr char HighscoresFileName[] = "Highscores.list";
	/** The layout revision this program writes; every earlier one is read. */
	inline constexpr std::uint16_t HighscoresFileVersion = 1;
	/** The series the file holds: the base game, the shareware demo and the Quiet Archive edition. */
	inline constexpr std::int32_t HighscoreSeriesCount = 3;
	/** Entries a series keeps, in the file and after reading one. */
	inline constexpr std::uint32_t MaxHighscoreEntries = 10;

	/** One result of a single-player game. */
	struct HighscoreEntry
	{
		/** Bits of Flags. */
		static constexpr std::uint8_t FlagBuiltIn = 0x01;
		static constexpr std::uint8_t FlagIsReforged = 0x02;
		static constexpr std::uint8_t FlagCheatsUsed = 0x04;

		/** UTF-8; at most 24 bytes when the player enters it, at most 255 in the file. */
		Haxel::Containers::String Name;
		/** The chat client's user id of the player when one was known, else 0; all ones on built-in entries. */
		std::uint64_t UserId = 0;
		std::uint8_t Flags = 0;
		/** 1 Zelk, 2 Brix, 3 Ivra. */
		std::uint8_t PlayerType = 0;
		/** 1 easy, 2 medium, 3 hard. */
		std::uint8_t Difficulty = 0;
		std::int32_t Lives = 0;
		std::int32_t Score = 0;
		std::int32_t Gems[4] = {};
		/** Milliseconds since 1970-01-01 UTC when the entry was made; 0 on built-in entries. */
		std::int64_t Timestamp = 0;
		std::uint64_t ElapsedMilliseconds = 0;
	};

	/** One series, best first. */
	using HighscoreSeries = Haxel::Containers::SmallVector<HighscoreEntry, 0>;

	/**
		Reads a highscores file from its first byte and appends its entries to `series`, in file order.
		False (nothing appended) when the header is not a highscores file of a revision this program
		reads. Counts beyond the data stop at its end, series past the third are not read, and at most
		MaxHighscoreEntries entries are kept per series (the rest of a longer one is skipped).
	*/
	bool ReadHighscores(Haxel::IO::Stream& stream, HighscoreSeries (&series)[HighscoreSeriesCount]);
	/**
		Writes the header and the three series, each cut to its first MaxHighscoreEntries entries,
		compressed at level 9. False when the stream refused bytes or the compression failed.
	*/
	[[nodiscard]] bool WriteHighscores(Haxel::IO::Stream& stream, const HighscoreSeries (&series)[HighscoreSeriesCount]);
}
