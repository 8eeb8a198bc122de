// The shipped metadata of the actors against the classes' tables, the mapping source and the legacy
// conversion's names: every path a table names ships a file and no file ships unrequested; every
// sheet and sample a file names is one the conversion writes for some edition; the generator writes
// the same bytes on every run and refuses a mapping that does not fit the tables; and every shipped
// file, loaded over sheets of the conversion's layout, finds each state its classes select with the
// sheet's own frame count and duration. The shipped files are the metadata fuzz target's seeds.

#include <Zelk2/Actors/ActorContentList.h>
#include <Zelk2/Compatibility/AnimSetMapping.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/Resources/GenericGraphicResource.h>
#include <Zelk2/Resources/Metadata.h>

#include "../ContentTestSupport.h"
#include "../Resources/ImageFileTestSupport.h"
#include "ShippedMetadataReading.h"

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

using Zelk2::Actors::ContentState;
using Zelk2::Actors::ContentTable;
using Zelk2::Compatibility::AnimSetMapping;
using Zelk2::Compatibility::ZT2Version;

using ShippedMetadataReading::ShippedAnimation;

namespace
{
	// Actor paths in these tests are relative to this folder and carry no extension, so
	// "Enemy/LabRat" is opened as Enemy/LabRat.res beneath it.
	const std::filesystem::path& ShippedMetadata = ShippedMetadataReading::Folder();

	std::string str(Haxel::Containers::StringView view)
	{
		return Testing::str(view);
	}

	/** The sheets (table 0) or samples (table 1) the conversion writes, over the five editions. */
	std::set<std::string> legacyNames(int table)
	{
		// One set collects the names of all the editions, so a name passes when a single edition
		// writes it, and names shared by several editions collapse into one entry.
		std::set<std::string> names;
		const ZT2Version editions[] = {ZT2Version::BaseGame, ZT2Version::BaseGame | ZT2Version::SharewareDemo, ZT2Version::QuietArchive,
			ZT2Version::WinterLark, ZT2Version::YuleAnnals};
		for (ZT2Version edition : editions) {
			const AnimSetMapping mapping = (table == 0 ? AnimSetMapping::CreateForAnimations(edition) : AnimSetMapping::CreateForSamples(edition));
			for (const auto& pair : mapping) {
				// Entries without a name are skipped; otherwise a bare "Category/" would enter the
				// set and count as a valid sheet or sample.
				if (!pair.second.Name.empty()) {
					names.insert(str(pair.second.Category) + "/" + str(pair.second.Name));
				}
			}
		}
		return names;
	}

	/** Every regular file under `root` with its bytes. */
	std::map<std::string, std::string> filesUnder(const std::filesystem::path& root)
	{
		std::map<std::string, std::string> files;
		// Iterating a folder that does not exist would throw, so a missing root gives an empty map
		// instead.
		if (std::filesystem::exists(root)) {
			for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
				if (entry.is_regular_file()) {
					// The key is relative to the root and uses forward slashes, which lets the
					// maps of two different temporary folders compare equal and lets a key be
					// appended to another root.
					files[std::filesystem::relative(entry.path(), root).generic_string()] = Testing::ReadFile(entry.path().string());
				}
			}
		}
		return files;
	}

	// Runs the generator as a separate program with the mapping file first and the output folder
	// second; callers judge it by its exit code and its error text.
	Testing::ChildResult runGenerator(const std::string& mapping, const std::string& output)
	{
		return Testing::RunProgram({ZELK2_ACTOR_CONTENT_GENERATOR, mapping, output});
	}
}

TEST(ActorMetadataTest, EveryRequestedPathShipsAFileAndNoneShipsUnrequested)
{
	const std::set<std::string> shipped = ShippedMetadataReading::ShippedActorFiles();
	std::set<std::string> requested;
	for (const auto& [path, classes] : ShippedMetadataReading::RequestedPaths()) {
		// The checks in both loops do not stop the test, so one run lists every path that is out
		// of step in either direction.
		EXPECT_TRUE(shipped.contains(path)) << "Content/Metadata/" << path << ".res is requested but not shipped";
		requested.insert(path);
	}
	for (const std::string& path : shipped) {
		EXPECT_TRUE(requested.contains(path)) << "Content/Metadata/" << path << ".res is shipped but no table requests it";
	}
}

TEST(ActorMetadataTest, EverySheetAndSampleIsOneTheConversionWrites)
{
	const std::set<std::string> sheets = legacyNames(0);
	const std::set<std::string> samples = legacyNames(1);
	// Counts sheets and samples together, so that the final check can tell a real pass from loops
	// that had nothing to look at.
	std::size_t named = 0;
	for (const std::string& path : ShippedMetadataReading::ShippedActorFiles()) {
		const std::string text = Testing::ReadFile((ShippedMetadata / (path + ".res")).string());
		// Every shipped file seeds the metadata reader's fuzz target.
		Testing::KeepFuzzSeed("MetadataFuzzer", text);
		for (const ShippedAnimation& animation : ShippedMetadataReading::ShippedAnimations(text)) {
			EXPECT_TRUE(sheets.contains(animation.sheet)) << path << " names the sheet " << animation.sheet << ", which no edition's conversion writes";
			named++;
		}
		for (const std::string& sample : ShippedMetadataReading::ShippedSamples(text)) {
			EXPECT_TRUE(samples.contains(sample)) << path << " names the sample " << sample << ", which no edition's conversion writes";
			named++;
		}
	}
	EXPECT_GT(named, 0u);
}

TEST(ActorMetadataTest, ARerunWritesTheSameBytesAsTheCommittedFiles)
{
	Testing::TempDir first, second;
	// Both runs must succeed before anything is compared, since two failed runs could leave equal
	// but meaningless folders.
	ASSERT_EQ(runGenerator(ZELK2_ACTOR_MAPPING, first.path()).exitCode, 0);
	ASSERT_EQ(runGenerator(ZELK2_ACTOR_MAPPING, second.path()).exitCode, 0);
	const auto once = filesUnder(first.path());
	EXPECT_EQ(once, filesUnder(second.path()));
	// The walk goes over the generated files only: each is looked up under the content folder by
	// the same relative path, and files there that the generator did not write are not compared.
	for (const auto& [file, bytes] : once) {
		EXPECT_EQ(bytes, Testing::ReadFile((std::filesystem::path(ZELK2_CONTENT_DIR) / file).string())) << file;
	}
}

TEST(ActorMetadataTest, AMappingThatDoesNotFitTheTablesIsRefused)
{
	struct Case
	{
		const char* name;
		/** Replaces the first occurrence of `from` in the mapping source by `to`. */
		std::string from;
		std::string to;
		std::string message;
	};
	// Each text to replace takes in its leading tab, where it has one, and its line end, so an
	// empty replacement removes the whole row. Only the first occurrence changes, so the LabRat
	// rows edited here must first occur in the block of "Enemy/LabRat", which the expected
	// messages name.
	const Case cases[] = {
		{"a state without its row", "\tWalk = LabRat/walk\n", "", "\"Enemy/LabRat\" does not map the state \"Walk\""},
		{"a row no class names", "\tWalk = LabRat/walk\n", "\tWalk = LabRat/walk\n\tFly = LabRat/walk\n",
			"no class requesting \"Enemy/LabRat\" names the state \"Fly\""},
		{"a state mapped twice", "\tWalk = LabRat/walk\n", "\tWalk = LabRat/walk\n\tWalk = LabRat/idle\n", "state \"Walk\" is mapped twice"},
		{"a sheet no edition has", "\tWalk = LabRat/walk\n", "\tWalk = LabRat/sprint\n", "no edition's conversion writes the sheet \"LabRat/sprint\""},
		{"a sound without its row", "\tsound Attack = LabRat/attack\n", "", "\"Enemy/LabRat\" does not map the sound \"Attack\""},
		{"a sample no edition has", "\tsound Attack = LabRat/attack\n", "\tsound Attack = LabRat/roar\n",
			"no edition's conversion writes the sample \"LabRat/roar\""},
		{"a file no class requests", "file Enemy/LabRat\n", "file Enemy/Nobody\n\tWalk = LabRat/walk\nfile Enemy/LabRat\n",
			"no class requests \"Enemy/Nobody\""},
		{"a requested file without rows", "file Enemy/Ferrow\n\tStand = Ferrow/idle\n\tWalk = Ferrow/walk\n", "",
			"\"Enemy/Ferrow\", requested by Ferrow, has no file in the mapping"},
		{"no look without its reason", "\tWalk = LabRat/walk\n", "\tWalk = none\n", "a state without a sheet needs its reason"},
		{"part of a sheet without its rate", "\tWalk = LabRat/walk\n", "\tWalk = LabRat/walk count 2\n", "a part of a sheet needs its own rate"},
		{"an unknown attribute", "\tWalk = LabRat/walk\n", "\tWalk = LabRat/walk slowly\n", "unknown attribute \"slowly\""},
	};
	const std::string source = Testing::ReadFile(ZELK2_ACTOR_MAPPING);
	ASSERT_FALSE(source.empty());
	for (const Case& c : cases) {
		// Every case starts from the untouched source, so each mapping holds exactly one edit and
		// the message belongs to it.
		std::string edited = source;
		const std::size_t at = edited.find(c.from);
		// A mapping that no longer contains the row stops the test here with the case's name; the
		// replacement below would throw on a position that was not found.
		ASSERT_NE(at, std::string::npos) << c.name;
		edited.replace(at, c.from.size(), c.to);
		Testing::TempDir dir;
		ASSERT_TRUE(Testing::WriteFile(dir.file("mapping.txt"), edited));
		// The output folder is not created beforehand, so its mere existence afterwards shows that
		// the generator wrote something.
		const Testing::ChildResult result = runGenerator(dir.file("mapping.txt"), dir.file("out"));
		// The code must be exactly 1, so a run that ends with another failure code does not pass
		// as a refusal.
		EXPECT_EQ(result.exitCode, 1) << c.name;
		EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
		EXPECT_FALSE(std::filesystem::exists(dir.file("out"))) << c.name << ": a refused mapping writes nothing";
	}
}

TEST(ActorMetadataTest, EveryShippedFileFindsItsClassesStatesWithTheSheetsOwnFrames)
{
	ContentTesting::ContentFolder folder;
	Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
	resolver.SetHeadless(true);
	for (const std::string& path : ShippedMetadataReading::ShippedActorFiles()) {
		folder.WriteContent("Metadata/" + path + ".res", Testing::ReadFile((ShippedMetadata / (path + ".res")).string()));
	}
	// Each sheet as the conversion lays it out, with a frame count and duration of its own.
	std::map<std::string, std::pair<std::int32_t, float>> sheets;
	for (const std::string& path : ShippedMetadataReading::ShippedActorFiles()) {
		for (const ShippedAnimation& animation : ShippedMetadataReading::ShippedAnimations(ShippedMetadataReading::ReadShipped(path))) {
			const std::string& sheet = animation.sheet;
			// A sheet used by several animations keeps the numbers it got at its first use.
			if (sheets.contains(sheet)) {
				continue;
			}
			ImageFileTesting::Aura aura;
			// The size of the map before insertion numbers the sheets. The first gets 2 frames and
			// duration 64, stored as 0.25; the eighth, with 7 already present, gets 2 + 7 % 5 = 4
			// frames and 64 + 32 * (7 % 3) = 96, stored as 0.375. Neighbouring sheets therefore
			// differ, and a mix-up between them shows.
			aura.frameCount = std::uint16_t(2 + sheets.size() % 5);
			// All frames lie in a single row; at most 6 frames occur, so the narrower type holds
			// the count.
			aura.columns = std::uint8_t(aura.frameCount);
			aura.duration = std::uint16_t(64 + 32 * (sheets.size() % 3));
			folder.Write("Animations/" + sheet + ".aura", aura.bytes());
			sheets[sheet] = {std::int32_t(aura.frameCount), float(aura.duration) / 256.0f};
		}
	}

	// Capturing starts after the content is written and before the first metadata request, so the
	// counts at the end cover the loading and the lookups.
	Testing::LogCapture log;
	std::size_t found = 0;
	for (const auto& [path, requested] : ShippedMetadataReading::RequestedPaths()) {
		// The file's text is read here independently of the resolver, which gives the expected
		// values to hold against what the resolver loaded.
		const std::vector<ShippedAnimation> animations = ShippedMetadataReading::ShippedAnimations(ShippedMetadataReading::ReadShipped(path));
		Zelk2::Resources::Metadata* metadata = resolver.RequestMetadata(Testing::view(path), false);
		ASSERT_NE(metadata, nullptr) << path;
		for (const ContentState& state : requested.States) {
			// The state's animation in the file: the one whose "States" list holds its value.
			const std::uint32_t value = std::uint32_t(state.State);
			const auto shown = std::find_if(animations.begin(), animations.end(), [value](const ShippedAnimation& animation) { return animation.Shows(value); });
			Zelk2::Resources::AnimationEntry* entry = metadata->FindAnimation(state.State);
			// A state that no animation in the file lists must also be unknown to the loaded
			// metadata. It is left out of the count of found states.
			if (shown == animations.end()) {
				EXPECT_EQ(entry, nullptr) << path << " " << str(state.Name) << " has no sheet in any edition, yet an animation";
				continue;
			}
			ASSERT_NE(entry, nullptr) << path << " does not find " << str(state.Name);
			// A sheet that was not written above makes at() throw, where operator[] would quietly
			// insert zeros as the expectation.
			const auto& [frames, duration] = sheets.at(shown->sheet);
			// The expected count is worked out by the shipped animation from the sheet's full
			// count, because an animation may show only part of its sheet.
			EXPECT_EQ(entry->FrameCount, shown->FrameCount(frames)) << path << " " << str(state.Name);
			// An animation with a rate of its own need not last as long as its sheet, so the
			// duration is compared only where the file gives no rate.
			if (shown->attributes.find("FrameRate") == std::string::npos) {
				EXPECT_FLOAT_EQ(entry->FrameDuration, duration) << path << " " << str(state.Name);
			}
			found++;
		}
	}
	// Without this check the test would also pass if no state had led to an animation.
	EXPECT_GT(found, 0u);
	// Loading every requested file must leave the log free of errors and warnings, which also
	// catches trouble that the lookups above do not show.
	EXPECT_EQ(log.count(Haxel::TraceLevel::Error), 0u);
	EXPECT_EQ(log.count(Haxel::TraceLevel::Warning), 0u);
}
