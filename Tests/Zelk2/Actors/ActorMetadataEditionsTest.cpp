// The shipped metadata over each edition's converted data: a library of the edition in which every
// position holds a look of its own goes through the real conversion, and with that cache and the
// shipped files mounted every file loads without an error or warning; every state its classes name
// finds the sheet the mapping chose, with that sheet's frame count and duration, wherever the
// edition has the sheet, and is deferred (then lacking, with one warning per sheet) where it has
// not; every sample a file names is in the cache wherever the edition has it.

#include <Zelk2/Actors/ActorContentList.h>
#include <Zelk2/Compatibility/ZT2Anims.h>
#include <Zelk2/ContentResolver.h>
#include <Zelk2/Resources/GenericGraphicResource.h>
#include <Zelk2/Resources/Metadata.h>

#include "../Compatibility/Fixtures/EditionLibraryWriter.h"
#include "../ContentTestSupport.h"

#include <Shared/IO/PakWriter.h>
#include <Shared/IO/Stream.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <set>
#include <string>
#include <vector>

using Zelk2::Actors::ContentState;
using Zelk2::Actors::ContentTable;
using Zelk2::Compatibility::ZT2Version;

namespace
{
	const std::filesystem::path ShippedMetadata = std::filesystem::path(ZELK2_CONTENT_DIR) / "Metadata";

	struct Edition
	{
		const char* name;
		ZT2Version version;
	};

	std::string str(Haxel::Containers::StringView view)
	{
		return Testing::str(view);
	}

	/** Every state (a base's included) of every path the tables name. */
	std::vector<std::pair<std::string, ContentState>> requestedStates()
	{
		std::vector<std::pair<std::string, ContentState>> states;
		std::set<std::pair<std::string, std::uint32_t>> seen;
		for (const ContentTable* table : Zelk2::Actors::ContentTables) {
			std::vector<std::string> paths;
			for (const auto& path : table->MetadataPaths) {
				paths.push_back(str(path));
			}
			for (const auto& kind : table->KindPaths) {
				paths.push_back(str(kind.Path));
			}
			for (const std::string& path : paths) {
				for (const ContentTable* from = table; from != nullptr; from = from->Base) {
					for (const ContentState& state : from->States) {
						if (seen.insert({path, std::uint32_t(state.State)}).second) {
							states.push_back({path, state});
						}
					}
				}
			}
		}
		return states;
	}

	std::vector<std::string> shippedActorFiles()
	{
		std::vector<std::string> files;
		for (const auto& entry : std::filesystem::recursive_directory_iterator(ShippedMetadata)) {
			const std::string relative = std::filesystem::relative(entry.path(), ShippedMetadata).generic_string();
			if (entry.is_regular_file() && relative.rfind("UI/", 0) != 0) {
				files.push_back(relative);
			}
		}
		return files;
	}

	/** The errors and warnings logged, for a failure's message. */
	std::string logged(const Testing::LogCapture& log)
	{
		std::string text;
		for (const Testing::LogRecord& record : log.records()) {
			if (record.level == Haxel::TraceLevel::Error || record.level == Haxel::TraceLevel::Warning) {
				text += "\n  " + record.message;
			}
		}
		return text;
	}

	/** One animation of a shipped file, as the generator writes it: one line each. */
	struct ShippedAnimation
	{
		std::string sheet;
		/** What stands between the path and the states ("FrameCount", "Deferred"...). */
		std::string attributes;
		std::vector<std::uint32_t> states;
	};

	std::vector<ShippedAnimation> shippedAnimations(const std::string& text)
	{
		std::vector<ShippedAnimation> animations;
		std::istringstream lines(text);
		std::string line;
		const std::string pathKey = "{ \"Path\": \"", sheetEnd = ".aura\"", statesKey = "\"States\": [";
		while (std::getline(lines, line)) {
			const std::size_t path = line.find(pathKey);
			const std::size_t end = (path == std::string::npos ? path : line.find(sheetEnd, path));
			const std::size_t states = (end == std::string::npos ? end : line.find(statesKey, end));
			const std::size_t close = (states == std::string::npos ? states : line.find(']', states));
			if (close == std::string::npos) {
				continue;
			}
			ShippedAnimation& animation = animations.emplace_back();
			animation.sheet = line.substr(path + pathKey.size(), end - path - pathKey.size());
			animation.attributes = line.substr(end + sheetEnd.size(), states - end - sheetEnd.size());
			std::string list = line.substr(states + statesKey.size(), close - states - statesKey.size());
			std::replace(list.begin(), list.end(), ',', ' ');
			std::istringstream numbers(list);
			std::uint32_t state;
			while (numbers >> state) {
				animation.states.push_back(state);
			}
		}
		return animations;
	}

	/** Every sample a shipped file names, without ".wav". */
	std::vector<std::string> shippedSamples(const std::string& text)
	{
		std::vector<std::string> samples;
		for (std::size_t end = text.find(".wav\""); end != std::string::npos; end = text.find(".wav\"", end + 1)) {
			const std::size_t start = text.rfind('"', end);
			samples.push_back(text.substr(start + 1, end - start - 1));
		}
		return samples;
	}

	class ActorMetadataEditionsTest : public ::testing::TestWithParam<Edition>
	{};
}

TEST_P(ActorMetadataEditionsTest, EveryShippedFileLoadsOverTheConvertedData)
{
	const Edition& edition = GetParam();
	ContentTesting::ContentFolder folder;
	Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();

	{
		Testing::TempDir dir;
		ASSERT_TRUE(Testing::WriteFile(dir.file("Anims.qza"), Fixtures::AnimLibraryWriter::Write(Fixtures::EditionLibrary(edition.version))));
		Haxel::IO::PakWriter pak(Testing::view(dir.file("Source.pak")), false, false, false);
		ASSERT_EQ(Zelk2::Compatibility::ZT2Anims::Convert(Testing::view(dir.file("Anims.qza")), pak, {}), edition.version);
		ASSERT_TRUE(pak.Finalize());
		folder.Write("Source.pak", Testing::ReadFile(dir.file("Source.pak")));
	}
	for (const std::string& file : shippedActorFiles()) {
		folder.WriteContent("Metadata/" + file, Testing::ReadFile((ShippedMetadata / file).string()));
	}
	resolver.RemountPaks();
	resolver.SetHeadless(true);

	std::set<std::string> sheets, samples;
	for (const auto& [key, name] : Fixtures::EditionNames(edition.version, false)) {
		sheets.insert(name);
	}
	for (const auto& [key, name] : Fixtures::EditionNames(edition.version, true)) {
		samples.insert(name);
	}

	Testing::LogCapture log;
	std::size_t loaded = 0, lacking = 0;
	std::set<std::string> lackingSheets;
	for (const auto& [path, state] : requestedStates()) {
		SCOPED_TRACE(path + " " + str(state.Name));
		Zelk2::Resources::Metadata* metadata = resolver.RequestMetadata(Testing::view(path), false);
		ASSERT_NE(metadata, nullptr);
		EXPECT_EQ(log.count(Haxel::TraceLevel::Error), 0u) << logged(log);
		EXPECT_EQ(log.count(Haxel::TraceLevel::Warning), lackingSheets.size()) << "requesting the file warned: " << logged(log);

		const std::vector<ShippedAnimation> animations = shippedAnimations(Testing::ReadFile((ShippedMetadata / (path + ".res")).string()));
		// A structured binding is copied out: not every compiler lets a lambda capture one.
		const std::uint32_t wanted = std::uint32_t(state.State);
		const auto shown = std::find_if(animations.begin(), animations.end(), [&](const ShippedAnimation& animation) {
			return std::find(animation.states.begin(), animation.states.end(), wanted) != animation.states.end();
		});
		if (shown == animations.end()) {
			EXPECT_EQ(metadata->FindAnimation(state.State), nullptr) << "a state without a sheet found an animation";
			continue;
		}
		const std::string& sheet = shown->sheet;
		const std::string& attributes = shown->attributes;
		Zelk2::Resources::AnimationEntry* entry = metadata->FindAnimation(state.State);
		if (!sheets.contains(sheet)) {
			EXPECT_NE(attributes.find("\"Deferred\": true"), std::string::npos) << sheet << " lacks here but is not deferred";
			EXPECT_EQ(entry, nullptr);
			lackingSheets.insert(sheet);
			lacking++;
			continue;
		}
		ASSERT_NE(entry, nullptr) << sheet;
		ASSERT_NE(entry->Graphics, nullptr) << sheet;
		const Fixtures::SheetLook look = Fixtures::LookOf(sheet);
		const std::size_t count = attributes.find("\"FrameCount\": ");
		const std::int32_t expected = (count != std::string::npos ? std::stoi(attributes.substr(count + 14)) : look.frameCount);
		EXPECT_EQ(entry->FrameCount, expected) << sheet;
		EXPECT_EQ(entry->Graphics->FrameCount, look.frameCount) << sheet;
		if (attributes.find("FrameRate") == std::string::npos) {
			EXPECT_FLOAT_EQ(entry->FrameDuration, float(std::uint16_t(1280 / look.frameRate)) / 256.0f) << sheet;
		}
		// The sheet's frames keep their size and hot spot apart from every other sheet's.
		EXPECT_EQ(entry->Graphics->FrameSize.X - look.width, entry->Graphics->FrameSize.Y - look.height) << sheet;
		loaded++;
	}
	EXPECT_GT(loaded, 100u);
	EXPECT_EQ(log.count(Haxel::TraceLevel::Error), 0u);
	// A lacking sheet warns once, when it is first shown; its metadata entry does not try again.
	EXPECT_EQ(log.count(Haxel::TraceLevel::Warning), lackingSheets.size());

	for (const std::string& file : shippedActorFiles()) {
		for (const std::string& sample : shippedSamples(Testing::ReadFile((ShippedMetadata / file).string()))) {
			if (samples.contains(sample)) {
				std::unique_ptr<Haxel::IO::Stream> stream = resolver.OpenContentFile(Testing::view("Animations/" + sample + ".wav"), 4096);
				EXPECT_TRUE(stream != nullptr && stream->IsValid() && stream->GetSize() > 44) << file << " " << sample;
			}
		}
	}
	if (edition.version == ZT2Version::BaseGame || edition.version == ZT2Version::QuietArchive) {
		EXPECT_GT(loaded, 5 * lacking);
	}
}

INSTANTIATE_TEST_SUITE_P(Editions, ActorMetadataEditionsTest,
	::testing::Values(Edition{"BaseGame", ZT2Version::BaseGame}, Edition{"SharewareDemo", ZT2Version::BaseGame | ZT2Version::SharewareDemo},
		Edition{"QuietArchive", ZT2Version::QuietArchive}, Edition{"WinterLark", ZT2Version::WinterLark}, Edition{"YuleAnnals", ZT2Version::YuleAnnals}),
	[](const ::testing::TestParamInfo<Edition>& info) { return std::string(info.param.name); });
