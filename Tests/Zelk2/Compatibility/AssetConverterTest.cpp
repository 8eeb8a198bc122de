/*
 * Runs the two steps of AssetConverter, ConvertLibraries and then ConvertLevels, on legacy files
 * that fixture writers put into temporary folders. The first step turns the animation and data
 * libraries into Source.pak, the second fills the Episodes and Tilesets folders of the same cache.
 * The convertLibraries helper runs the first step and returns its result, version and progress,
 * which the tests compare with the files left behind. Other cases cover refusal, stop requests,
 * FIFOs and an unwritable cache. The last test points the shared ContentResolver at a converted
 * cache, so both steps have to finish before the paks are mounted.
 */
#include "Fixtures/AnimLibraryWriter.h"
#include "Fixtures/ConvertedFileReader.h"
#include "Fixtures/DataLibraryWriter.h"
#include "Fixtures/LegacyLevelWriter.h"
#include "Fixtures/GameReaderCheck.h"
#include "Fixtures/LegacySourceFolder.h"
#include "Fixtures/PakItems.h"

#include <Support/TestSupport.h>

#include <Shared/IO/PakFile.h>
#include <Zelk2/Compatibility/AssetConverter.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/LevelDescriptor.h>
#include <Zelk2/Resources/GenericGraphicResource.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

using Fixtures::AnimLibrary;
using Fixtures::AnimLibraryWriter;
using Haxel::TraceLevel;
using Testing::LogCapture;
using Testing::TempDir;
using Testing::view;
using Zelk2::Compatibility::AssetConverter;
using Zelk2::Compatibility::ConversionProgress;
using Zelk2::Compatibility::LibraryConversionResult;
using Zelk2::Compatibility::ZT2Version;

namespace
{
	/** A base-game library with one sample that the game keeps. */
	AnimLibrary baseLibrary()
	{
		// The tests below expect 109 to be detected as the base game, while a library made with 9
		// is refused as the Plus extension.
		AnimLibrary library = AnimLibraryWriter::Empty(109);
		// Sample 0 of set 0 comes out as Animations/Weapon/shield_water_1.wav. Without it the
		// library has nothing to keep and no pak is written, as NothingToKeepLeavesNoPak shows.
		library.sets[0].samples.resize(1);
		library.sets[0].samples[0].data = "sound";
		return library;
	}

	// What one library conversion gave back. The version starts as Unknown, so a refused library
	// has to leave or set it that way, and the progress values stand in the order they arrived.
	struct ConversionRun
	{
		LibraryConversionResult result;
		ZT2Version version = ZT2Version::Unknown;
		std::vector<float> progress;
	};

	// Writes the library as Anims.qza into the source folder and converts it into the cache. The
	// cache is a plain path, not a TempDir, so that a test can name a folder that does not exist.
	// The write is checked with EXPECT because ASSERT cannot be used in a function that returns a
	// value.
	ConversionRun convertLibraries(const TempDir& source, const std::string& cache, const AnimLibrary& library)
	{
		const std::string path = source.file("Anims.qza");
		EXPECT_TRUE(Testing::WriteFile(path, AnimLibraryWriter::Write(library)));
		ConversionRun run;
		// ConversionProgress is given the address of this function object, so it needs a name and
		// has to live until the conversion returns.
		const ConversionProgress::Callback callback = [&run](float value) { run.progress.push_back(value); };
		// The two numbers are the start and the length of the progress range, not its ends: 0 and
		// 0.25 here, then 0.25 and 0.75 for the levels, which finish at 0.25 + 0.75 = 1.
		run.result = AssetConverter::ConvertLibraries(view(path), view(source.path()), view(cache), run.version, ConversionProgress(&callback, 0.0f, 0.25f));
		return run;
	}
}

TEST(AssetConverterTest, CompletePakReplacesTheOldOne)
{
	TempDir source;
	TempDir cache;
	const std::string pak = cache.file("Source.pak");
	// With a file already at the final path, the test shows a replacement and not just a first
	// write.
	ASSERT_TRUE(Testing::WriteFile(pak, "an older pak"));
	const ConversionRun run = convertLibraries(source, cache.path(), baseLibrary());
	EXPECT_EQ(LibraryConversionResult::Success, run.result);
	EXPECT_EQ(ZT2Version::BaseGame, run.version);
	EXPECT_FALSE(Testing::PathExists(pak + ".part"));
	// The old file was plain text, so opening the pak and finding the sample in it shows that new
	// content took its place.
	Haxel::IO::PakFile archive(view(pak));
	ASSERT_TRUE(archive.IsValid());
	EXPECT_NE(nullptr, archive.OpenFile("Animations/Weapon/shield_water_1.wav", 4096));
	// The last value has to be the full 0.25. The one before it is 95 % of the range, 0.25 * 0.95
	// = 0.2375.
	ASSERT_FALSE(run.progress.empty());
	EXPECT_FLOAT_EQ(0.25f, run.progress.back());
	for (float value : run.progress) {
		EXPECT_LE(value, 0.25f);
	}
	// The samples end where the conversion keeps its last 5 % for the data library.
	EXPECT_FLOAT_EQ(0.2375f, run.progress[run.progress.size() - 2]);
}

// Both libraries give the same result, UnsupportedVersion, so only the log tells a refused version
// from a damaged file.
TEST(AssetConverterTest, RefusedOrDamagedLibrariesLeaveNoPak)
{
	AnimLibrary damaged = baseLibrary();
	damaged.magic = "ALIC";
	const struct
	{
		const char* name;
		AnimLibrary library;
		std::string reason;
		/** The reason names no file, so the file is named once beside it. */
		bool namesTheFile;
	} cases[] = {
		{"Plus extension", AnimLibraryWriter::Empty(9), "Detected Zelk Tervane 2 Plus extension - This version is not supported!", false},
		{"damaged", damaged, "Invalid magic number", true},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// Each case gets its own folders, so no pak or log from the first can satisfy the second.
		TempDir source;
		TempDir cache;
		const std::string pak = cache.file("Source.pak");
		ASSERT_TRUE(Testing::WriteFile(pak, "an older pak"));
		// Capturing starts right before the conversion, so the error count below covers this run
		// alone.
		LogCapture log;
		const ConversionRun run = convertLibraries(source, cache.path(), c.library);
		EXPECT_EQ(LibraryConversionResult::UnsupportedVersion, run.result);
		EXPECT_TRUE(log.contains(c.reason));
		// Comparing with the flag checks both directions: the warning with the path has to be
		// there for the damaged library and has to be absent for the Plus extension, whose message
		// is enough by itself.
		EXPECT_EQ(log.contains(TraceLevel::Warning, "\"" + source.file("Anims.qza") + "\" was not converted"), c.namesTheFile);
		// The caller says what to do about it; nothing here adds an error of its own.
		EXPECT_EQ(log.count(TraceLevel::Error) + log.count(TraceLevel::Assert), 1u);
		EXPECT_EQ(ZT2Version::Unknown, run.version);
		// A refused conversion replaces the old pak with what it imported: nothing here.
		EXPECT_FALSE(Testing::PathExists(pak));
		EXPECT_FALSE(Testing::PathExists(pak + ".part"));
	}
}

// The flag is raised from inside the progress callback, which makes the moment of the stop the
// same in each run without a second thread or a delay.
TEST(AssetConverterTest, AStopRequestEndsEitherStepBetweenItsFiles)
{
	TempDir source;
	TempDir cache;
	Fixtures::writeSource(source);
	const std::string pak = cache.file("Source.pak");
	ASSERT_TRUE(Testing::WriteFile(pak, "an older pak"));
	std::atomic<bool> stop{false};
	std::vector<float> progress;
	// Asked to stop as soon as the first progress arrives, as a quitting program does.
	const ConversionProgress::Callback callback = [&](float value) {
		progress.push_back(value);
		stop = true;
	};

	AnimLibrary library = baseLibrary();
	// The carrot animation joins the sample, so there is still work left when the first progress
	// value asks for the stop.
	Fixtures::AddCarrot(library);
	ASSERT_TRUE(Testing::WriteFile(source.file("Anims.qza"), AnimLibraryWriter::Write(library)));
	ZT2Version version;
	EXPECT_EQ(LibraryConversionResult::Stopped, AssetConverter::ConvertLibraries(view(source.file("Anims.qza")), view(source.path()),
		view(cache.path()), version, ConversionProgress(&callback, 0.0f, 0.25f, &stop)));
	// One value means that no further progress was reported after the request.
	EXPECT_EQ(progress.size(), 1u);
	// A stopped conversion keeps the older pak, unlike a refused one, which removes it.
	EXPECT_EQ(Testing::ReadFile(pak), "an older pak");
	EXPECT_FALSE(Testing::PathExists(pak + ".part"));

	// The levels: the file whose progress raised the request is the last one begun (an episode is
	// converted, a level stops inside), no other file and no tile set; nothing is left half written.
	stop = false;
	// The callback left the flag raised by the first step. It has to be lowered for the second
	// step to begin a file at all, and the old value has to go for the count below to hold.
	progress.clear();
	AssetConverter::ConvertLevels(view(source.path()), view(cache.path()), true, {}, ConversionProgress(&callback, 0.25f, 0.75f, &stop));
	EXPECT_EQ(progress.size(), 1u);
	std::size_t converted = 0;
	// The iterator throws if the folder does not exist, so this also relies on Episodes being
	// created before the stop takes effect.
	for (const auto& entry : std::filesystem::recursive_directory_iterator(cache.file("Episodes"))) {
		converted += (entry.is_regular_file() ? 1 : 0);
		EXPECT_NE(entry.path().extension(), ".part") << entry.path();
	}
	EXPECT_LE(converted, 1u) << "an episode";
	// The stop may come before the tile set folder is created or just after, so an absent folder
	// and an empty one are both accepted.
	EXPECT_TRUE(!std::filesystem::exists(cache.file("Tilesets")) || std::filesystem::is_empty(cache.file("Tilesets")));
}

TEST(AssetConverterTest, AStopRequestEndsTheConversionOfALevelOfMillionsOfEvents)
{
	// A legacy level of 512 x 512 events, whose conversion was begun just before the request: it went
	// on to the end, its events converted and written, however many there were.
	TempDir source;
	TempDir cache;
	Fixtures::LegacyLevel level = Fixtures::LegacyLevelWriter::Simple(512, 512);
	// Layer 3 is the one the last test compares with the game's sprite layer. It keeps its size
	// but has each tile set to 0.
	level.layers[3].tiles.assign(level.layers[3].tiles.size(), 0);
	// Each of the 512 * 512 = 262144 cells gets an event, so the stop has to take effect inside
	// this one level.
	level.events.assign(512 * 512, 1);
	Fixtures::LegacyLevelWriter::WriteFile(source.file("flood.qzl"), level);
	std::atomic<bool> stop{false};
	// The first progress report raises the flag, whatever its value. The levels step runs here
	// without the library step before it.
	const ConversionProgress::Callback callback = [&](float) { stop = true; };
	LogCapture log;
	AssetConverter::ConvertLevels(view(source.path()), view(cache.path()), true, {}, ConversionProgress(&callback, 0.25f, 0.75f, &stop));
	// Stopping is logged as information and not as an error, and this message shows that the level
	// was begun and then left.
	EXPECT_TRUE(log.contains(TraceLevel::Info, "Conversion of level \"flood\" stopped"));
	EXPECT_EQ(log.count(TraceLevel::Error), 0u);
	// Folders may remain, but no file. The single source file is a level, so the one converted
	// episode that the previous test allows cannot occur here.
	for (const auto& entry : std::filesystem::recursive_directory_iterator(cache.file("Episodes"))) {
		EXPECT_FALSE(entry.is_regular_file()) << entry.path();
	}
}

TEST(AssetConverterTest, FifosNamedLikeLegacyFilesNeverHoldTheConversion)
{
	// Opening a FIFO for reading waits until someone writes to it: the conversion would never end.
	TempDir source;
	TempDir cache;
	Fixtures::writeSource(source);
	// The list covers the data library, a level's extension data, a tile set, a level and an
	// episode. mkfifo fails on an existing path, so the regular file is removed first; remove does
	// not mind a name that is not there.
	for (const char* name : {"DATA.QZD", "Layered-MLLE-Data-1.qzl", "CASTLE1.QZT", "waiting.qzl", "waiting.qze"}) {
		std::filesystem::remove(source.file(name));
		ASSERT_EQ(::mkfifo(source.file(name).c_str(), 0600), 0) << name;
	}
	ASSERT_TRUE(Testing::WriteFile(source.file("Anims.qza"), AnimLibraryWriter::Write(baseLibrary())));

	// A blocked open would hold the child process and not the test itself.
	const Testing::ChildResult result = Testing::RunInChild(
		[&]() {
			ZT2Version version;
			// The child answers through its exit code: 1 if the library step did not succeed, 0
			// once both steps have returned.
			if (AssetConverter::ConvertLibraries(view(source.file("Anims.qza")), view(source.path()), view(cache.path()), version, {}) !=
				LibraryConversionResult::Success) {
				return 1;
			}
			AssetConverter::ConvertLevels(view(source.path()), view(cache.path()), true, {}, {});
			return 0;
		},
		Testing::ChildOptions{{}, {}, 60});
	ASSERT_TRUE(result.exited) << result.err;
	EXPECT_EQ(result.exitCode, 0) << result.err;
	// The ordinary files beside the FIFOs are still converted, also the layered level whose
	// extension data is now a FIFO. The FIFOs themselves leave no output.
	EXPECT_TRUE(Testing::PathExists(cache.file("Source.pak")));
	EXPECT_TRUE(Testing::PathExists(cache.file("Episodes/unknown/layered.qzl")));
	EXPECT_TRUE(Testing::PathExists(cache.file("Tilesets/medivo.qzt")));
	EXPECT_FALSE(Testing::PathExists(cache.file("Tilesets/castle1.qzt")));
	EXPECT_FALSE(Testing::PathExists(cache.file("Episodes/unknown/waiting.qzl")));
}

// An empty library is a success and not a refusal. The source folder holds no data library either,
// so nothing could fill the pak.
TEST(AssetConverterTest, NothingToKeepLeavesNoPak)
{
	TempDir source;
	TempDir cache;
	const ConversionRun run = convertLibraries(source, cache.path(), AnimLibraryWriter::Empty(109));
	EXPECT_EQ(LibraryConversionResult::Success, run.result);
	EXPECT_FALSE(Testing::PathExists(cache.file("Source.pak")));
	EXPECT_FALSE(Testing::PathExists(cache.file("Source.pak.part")));
}

TEST(AssetConverterTest, UnwritableCacheIsReported)
{
	TempDir source;
	TempDir cache;
	// The cache path names a folder below the temporary one that was never created. The converter
	// has to report this and must not create the folder itself.
	const ConversionRun missing = convertLibraries(source, cache.file("missing"), baseLibrary());
	EXPECT_EQ(LibraryConversionResult::PakNotWritable, missing.result);
	EXPECT_FALSE(Testing::PathExists(cache.file("missing")));
}

TEST(AssetConverterTest, FirstStartConvertsTheWholeSourceFolder)
{
	TempDir source;
	TempDir cache;
	Fixtures::writeSource(source);
	// One animation at the place of "Pickup/carrot" and the data library's pictures and a list.
	AnimLibrary library = baseLibrary();
	Fixtures::AddCarrot(library);
	Fixtures::DataLibrary data;
	// A picture of 16 x 16 with one byte per pixel takes 256 bytes. It becomes
	// Animations/UI/menu16.aura, and the list below becomes Cinematics/ending.qzsfx.
	data.items.push_back({"Menu.Texture.16x16", 0, std::string(256, '\x05')});
	data.items.push_back({"SoundFXList.Ending", 0, Fixtures::DataLibraryWriter::SfxList({{1, 1, 64, 32}})});
	// The library step reads DATA.QZD from the source folder, so the file has to be there before
	// convertLibraries runs.
	ASSERT_TRUE(Testing::WriteFile(source.file("DATA.QZD"), Fixtures::DataLibraryWriter::Write(data)));

	const ConversionRun run = convertLibraries(source, cache.path(), library);
	ASSERT_EQ(LibraryConversionResult::Success, run.result);
	std::vector<float> progress;
	const ConversionProgress::Callback callback = [&progress](float value) { progress.push_back(value); };
	AssetConverter::ConvertLevels(view(source.path()), view(cache.path()), true, {}, ConversionProgress(&callback, 0.25f, 0.75f));

	const std::string pak = cache.file("Source.pak");
	Fixtures::SpriteSheet sheet;
	ASSERT_TRUE(Fixtures::ReadSpriteSheet(Fixtures::ReadPakItem(pak, "Animations/Pickup/carrot.aura"), sheet));
	EXPECT_EQ(5, sheet.pixels[0]);
	EXPECT_EQ(6, sheet.pixels[1]);
	ASSERT_TRUE(Fixtures::ReadSpriteSheet(Fixtures::ReadPakItem(pak, "Animations/UI/menu16.aura"), sheet));
	// The test takes the text "(missing)" as the reader's answer for an item that is not in the
	// pak.
	EXPECT_NE("(missing)", Fixtures::ReadPakItem(pak, "Cinematics/ending.qzsfx"));
	EXPECT_NE("(missing)", Fixtures::ReadPakItem(pak, "Animations/Weapon/shield_water_1.wav"));
	// The expected names are in lower case, levels sit in a folder per episode, and those without
	// a known one go to "unknown".
	for (const char* file : {"Episodes/prince/01_castle1.qzl", "Episodes/unknown/layered.qzl", "Episodes/unknown/mylevel.qzas", "Episodes/home.qze",
			 "Tilesets/castle1.qzt", "Tilesets/extra.qzt"}) {
		EXPECT_TRUE(Testing::PathExists(cache.file(file))) << file;
	}
	// The two steps fill 0 to 1 between them, each value once in order.
	ASSERT_FALSE(progress.empty());
	EXPECT_FLOAT_EQ(0.25f, run.progress.back());
	EXPECT_FLOAT_EQ(1.0f, progress.back());
	EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
	EXPECT_GE(progress.front(), 0.25f);
}

TEST(AssetConverterTest, TheGameReadsTheConvertedCache)
{
	TempDir source;
	TempDir cache;
	// This folder stays empty, so nothing in it can hide a gap in the converted cache.
	TempDir content;
	Fixtures::writeSource(source);
	AnimLibrary library = baseLibrary();
	Fixtures::AddCarrot(library);
	Fixtures::DataLibrary data;
	data.items.push_back({"Menu.Texture.16x16", 0, std::string(256, '\x05')});
	ASSERT_TRUE(Testing::WriteFile(source.file("DATA.QZD"), Fixtures::DataLibraryWriter::Write(data)));
	ASSERT_EQ(LibraryConversionResult::Success, convertLibraries(source, cache.path(), library).result);
	AssetConverter::ConvertLevels(view(source.path()), view(cache.path()), true, {}, ConversionProgress());

	// The resolver as the dedicated server has it: everything but textures and sounds.
	Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
	// The resolver is shared by the whole process, so the flag is put back at the end of the test.
	resolver.SetHeadless(true);
	resolver.SetContentRoots("", view(content.path()), view(cache.path()), view(source.path()));
	resolver.RemountPaks();

	// A sprite sheet from the pak, as actors request it.
	Fixtures::SpriteSheet sheet;
	// The test's own reader parses the same sheet, which gives expected values that do not depend
	// on the game's loader.
	ASSERT_TRUE(Fixtures::ReadSpriteSheet(Fixtures::ReadPakItem(cache.file("Source.pak"), "Animations/Pickup/carrot.aura"), sheet));
	Zelk2::Resources::GenericGraphicResource* graphics = resolver.RequestGraphics("Pickup/carrot.aura", 0, true);
	ASSERT_NE(nullptr, graphics);
	EXPECT_EQ(sheet.cellWidth, graphics->FrameSize.X);
	EXPECT_EQ(sheet.cellHeight, graphics->FrameSize.Y);
	EXPECT_EQ(sheet.frameCount, graphics->FrameCount);
	EXPECT_EQ(sheet.width, graphics->SheetWidth);
	// The file stores the duration in 256ths: a stored 128 would be read as 0.5.
	EXPECT_FLOAT_EQ(float(sheet.duration) / 256.0f, graphics->AnimDuration);
	EXPECT_NE(nullptr, graphics->Mask);
	// A menu picture: true colour, and its flag 0x02 means no collision mask to the game.
	Zelk2::Resources::GenericGraphicResource* menu = resolver.RequestGraphics("UI/menu16.aura", 0, true);
	ASSERT_NE(nullptr, menu);
	EXPECT_FALSE(menu->HasFlag(Zelk2::Resources::GenericGraphicResourceFlags::Indexed));
	EXPECT_EQ(nullptr, menu->Mask);
	EXPECT_EQ(16, menu->FrameSize.X);

	// Episodes with their level chains in the game's names.
	std::optional<Zelk2::Episode> prince = resolver.GetEpisode("prince");
	ASSERT_TRUE(prince.has_value());
	EXPECT_EQ("Formerly a Prince", Testing::str(prince->DisplayName));
	// The name has to match the converted file, Episodes/prince/01_castle1.qzl, and not the legacy
	// one, or the episode could not start.
	EXPECT_EQ("01_castle1", Testing::str(prince->FirstLevel));
	EXPECT_EQ("rescue", Testing::str(prince->NextEpisode));
	std::optional<Zelk2::Episode> home = resolver.GetEpisode("home");
	ASSERT_TRUE(home.has_value());
	EXPECT_EQ(":custom-levels", Testing::str(home->FirstLevel));
	EXPECT_EQ(65535, home->Position);
	std::optional<Zelk2::Episode> user = resolver.GetEpisode("user");
	ASSERT_TRUE(user.has_value());
	EXPECT_EQ(65534, user->Position);

	// Levels load with their tile sets, also an extension data file's extra one.
	struct Case
	{
		const char* level;
		const char* tileSet;
		// The number of tile sets the level uses. Only the layered level has two, the second being
		// a set with a single tile.
		std::size_t tileSets;
		// The number of tiles in the first tile set alone.
		std::int32_t tileCount;
		// The expected path includes the extension; three of the four levels expect the bare
		// extension.
		const char* music;
	};
	for (const Case c : {Case{"prince/01_castle1", "castle1", 1, 5, "castle.qzb"}, Case{"prince/trainer", "castle1", 1, 5, ".qzb"},
			 Case{"flash/bonus_tube3", "medivo", 1, 3, ".qzb"}, Case{"unknown/layered", "castle1", 2, 5, ".qzb"}}) {
		SCOPED_TRACE(c.level);
		Zelk2::LevelDescriptor descriptor;
		ASSERT_TRUE(resolver.LoadLevel(c.level, {}, descriptor));
		ASSERT_NE(nullptr, descriptor.TileMap);
		EXPECT_EQ(c.tileSet, Testing::str(descriptor.TileMap->GetTileSetPath()));
		EXPECT_EQ(c.music, Testing::str(descriptor.MusicPath));
		const auto& tileSets = descriptor.TileMap->GetTileSets();
		ASSERT_EQ(c.tileSets, tileSets.size());
		ASSERT_NE(nullptr, tileSets[0].Data);
		EXPECT_EQ(c.tileCount, tileSets[0].Data->TileCount);
		if (c.tileSets > 1) {
			ASSERT_NE(nullptr, tileSets[1].Data);
			EXPECT_EQ(1, tileSets[1].Data->TileCount);
		}
		// The sprite layer keeps the legacy tiles cell by cell.
		const std::int32_t spriteLayer = descriptor.TileMap->GetSpriteLayerIndex();
		// The index is cast to an unsigned type below, where a negative one would turn into a huge
		// position.
		ASSERT_GE(spriteLayer, 0);
		const Zelk2::Tiles::TileMapLayer& layer = descriptor.TileMap->GetLayers()[std::size_t(spriteLayer)];
		// The loop reads 4 * 3 = 12 cells by a flat index, so the size has to be certain first.
		ASSERT_EQ(4, layer.Width);
		ASSERT_EQ(3, layer.Height);
		// The four levels are compared with the same freshly built 4 x 3 level, so their fixtures
		// have to keep its tiles in layer 3.
		const Fixtures::LegacyLevel legacy = Fixtures::LegacyLevelWriter::Simple(4, 3);
		for (std::size_t t = 0; t < 12; t++) {
			EXPECT_EQ(legacy.layers[3].tiles[t], descriptor.TileMap->GetTile(spriteLayer, t)->TileId) << t;
		}
	}
	EXPECT_TRUE(resolver.LevelExists("unknown/mylevel"));
	Zelk2::LevelDescriptor missingTileSet;
	// A level can exist and still not load: the file is found by name, but loading it returns
	// false.
	EXPECT_FALSE(resolver.LoadLevel("unknown/mylevel", {}, missingTileSet));

	// The tile set a level uses, read by name as the tile map reads it, and byte for byte as the test reader sees it.
	Fixtures::TilesetFile tileSetFile;
	const std::string tileSetBytes = Testing::ReadFile(cache.file("Tilesets/castle1.qzt"));
	ASSERT_TRUE(Fixtures::ReadTilesetFile(tileSetBytes, tileSetFile));
	std::unique_ptr<Zelk2::Tiles::TileSet> byName = resolver.RequestTileSetByName("castle1", 0, false, nullptr);
	ASSERT_NE(nullptr, byName);
	EXPECT_EQ(std::int32_t(tileSetFile.count), byName->TileCount);
	Fixtures::ExpectTileSetReadByTheGame(tileSetBytes, tileSetFile);
	// Later tests in the same process would otherwise get a resolver that skips textures and
	// sounds.
	resolver.SetHeadless(false);
}
