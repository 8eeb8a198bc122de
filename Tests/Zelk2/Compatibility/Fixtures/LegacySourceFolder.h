#pragma once

// A legacy data folder as the user would fill it, written by the fixture writers: levels of known
// and unknown names (one with its extension data file and an extra tile set, one broken), a level
// script, tile sets in other letter cases, episodes (one of them the user levels' "home").

#include "LegacyEpisodeWriter.h"
#include "LegacyLevelWriter.h"
#include "LegacyTilesetWriter.h"
#include "MlleWriter.h"

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <string>

namespace Fixtures
{
	inline LegacyLevel level(const std::string& tileset, const std::string& music = "")
	{
		LegacyLevel legacy = LegacyLevelWriter::Simple(4, 3);
		legacy.tileset = tileset;
		legacy.music = music;
		return legacy;
	}

	/** A level of nine layers whose ninth lies in its extension data file, with an extra tile set. */
	inline void writeLevelWithDataFile(const Testing::TempDir& source)
	{
		MlleStream stream;
		stream.layers = MlleWriter::LegacyOrder({0, 1, 2, 3, 4, 5, 6, 7});
		Fixtures::MlleLayer extra;
		extra.index = -1;
		extra.name = "Extra";
		stream.layers.push_back(extra);
		Fixtures::MlleTileset tiles;
		tiles.name = "Extra.qzt";
		tiles.tileCount = 1;
		stream.tilesets.push_back(tiles);
		LegacyLevel legacy = LegacyLevelWriter::Simple(4, 3, 8);
		legacy.tileset = "castle1.qzt";
		legacy.trailer = MlleWriter::Trailer(stream);
		LegacyLevelWriter::WriteFile(source.file("Layered.qzl"), legacy);

		LegacyLevel data = LegacyLevelWriter::Simple(2, 2, 8);
		LegacyLevelWriter::WriteFile(source.file("Layered-MLLE-Data-1.qzl"), data);
	}

	/** The legacy folder of the tests: levels known and unknown, episodes, tile sets, a script. */
	inline void writeSource(const Testing::TempDir& source)
	{
		LegacyLevelWriter::WriteFile(source.file("castle1.qzl"), level("Castle1.qzt", "castle"));
		LegacyLevelWriter::WriteFile(source.file("TRAINER.QZL"), level("castle1.qzt"));
		LegacyLevelWriter::WriteFile(source.file("garglair.qzl"), level("medivo.qzt"));
		LegacyLevelWriter::WriteFile(source.file("tube3.qzl"), level("medivo.qzt"));
		LegacyLevelWriter::WriteFile(source.file("MyLevel.qzl"), level("missing.qzt", "boss.mod"));
		ASSERT_TRUE(Testing::WriteFile(source.file("MYLEVEL.QZAS"), "void onLevelBegin() {}"));
		writeLevelWithDataFile(source);
		LegacyLevelWriter::WriteBytes(source.file("broken.qzl"), "not a level at all");

		ASSERT_TRUE(Testing::WriteFile(source.file("CASTLE1.QZT"), LegacyTilesetWriter::Write(LegacyTilesetWriter::Indexed(5))));
		ASSERT_TRUE(Testing::WriteFile(source.file("medivo.qzt"), LegacyTilesetWriter::Write(LegacyTilesetWriter::Indexed(3))));
		ASSERT_TRUE(Testing::WriteFile(source.file("extra.qzt"), LegacyTilesetWriter::Write(LegacyTilesetWriter::Indexed(1))));

		LegacyEpisode prince;
		prince.firstLevel = "castle1";
		prince.displayName = "Formerly a Prince";
		ASSERT_TRUE(Testing::WriteFile(source.file("Prince.qze"), LegacyEpisodeWriter::Write(prince)));
		LegacyEpisode home;
		home.firstLevel = "mylevel";
		ASSERT_TRUE(Testing::WriteFile(source.file("home.qzpe"), LegacyEpisodeWriter::Write(home)));
		LegacyEpisode user;
		user.position = -1;
		user.firstLevel = "mylevel.qzl";
		ASSERT_TRUE(Testing::WriteFile(source.file("user.qze"), LegacyEpisodeWriter::Write(user)));
		ASSERT_TRUE(Testing::WriteFile(source.file("readme.txt"), "not converted"));
	}

}
