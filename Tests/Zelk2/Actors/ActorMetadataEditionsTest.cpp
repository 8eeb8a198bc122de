// The shipped metadata over each edition's converted data: a library of the edition in which every
// position holds a look of its own goes through the real conversion, and with that cache and the
// shipped files mounted every file loads without an error or warning; every state its classes name
// finds the sheet the mapping chose, with that sheet's frame count and duration, wherever the
// edition has the sheet, and is deferred (then lacking, with one warning per sheet) where it has
// not; every sample a file names is in the cache wherever the edition has it.

#include <Zelk2/Actors/ActorContentList.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/Resources/GenericGraphicResource.h>
#include <Zelk2/Resources/Metadata.h>

#include "../Compatibility/Fixtures/EditionLibraryWriter.h"
#include "../ContentTestSupport.h"
#include "ShippedMetadataReading.h"

#include <Shared/IO/Stream.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using Zelk2::Actors::ContentState;
using Zelk2::Actors::ContentTable;
using ShippedMetadataReading::Edition;
using Zelk2::Compatibility::ZT2Version;
using ShippedMetadataReading::ShippedAnimation;

namespace
{
	std::string str(Haxel::Containers::StringView view)
	{
		return Testing::str(view);
	}

	/** Every state (a base's included) of every path the tables name. */
	std::vector<std::pair<std::string, ContentState>> requestedStates()
	{
		std::vector<std::pair<std::string, ContentState>> states;
		for (const auto& [path, requested] : ShippedMetadataReading::RequestedPaths()) {
			for (const ContentState& state : requested.States) {
				states.push_back({path, state});
			}
		}
		return states;
	}

	std::vector<std::string> shippedActorFiles()
	{
		const std::set<std::string> files = ShippedMetadataReading::ShippedActorFiles();
		return {files.begin(), files.end()};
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

	class ActorMetadataEditionsTest : public ::testing::TestWithParam<Edition>
	{};
}

TEST_P(ActorMetadataEditionsTest, EveryShippedFileLoadsOverTheConvertedData)
{
	const Edition& edition = GetParam();
	ContentTesting::ContentFolder folder;
	Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();

	const std::string converted = ShippedMetadataReading::ConvertedEdition(edition.version);
	ASSERT_FALSE(converted.empty());
	folder.Write("Source.pak", converted);
	for (const std::string& file : shippedActorFiles()) {
		folder.WriteContent("Metadata/" + file + ".res", ShippedMetadataReading::ReadShipped(file));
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

		const std::vector<ShippedAnimation> animations = ShippedMetadataReading::ShippedAnimations(ShippedMetadataReading::ReadShipped(path));
		// A structured binding is copied out: not every compiler lets a lambda capture one.
		const std::uint32_t wanted = std::uint32_t(state.State);
		const auto shown = std::find_if(animations.begin(), animations.end(), [wanted](const ShippedAnimation& animation) { return animation.Shows(wanted); });
		if (shown == animations.end()) {
			EXPECT_EQ(metadata->FindAnimation(state.State), nullptr) << "a state without a sheet found an animation";
			continue;
		}
		const std::string& sheet = shown->sheet;
		const std::string& attributes = shown->attributes;
		Zelk2::Resources::AnimationEntry* entry = metadata->FindAnimation(state.State);
		if (!sheets.contains(sheet)) {
			EXPECT_TRUE(shown->Deferred()) << sheet << " lacks here but is not deferred";
			EXPECT_EQ(entry, nullptr);
			lackingSheets.insert(sheet);
			lacking++;
			continue;
		}
		ASSERT_NE(entry, nullptr) << sheet;
		ASSERT_NE(entry->Graphics, nullptr) << sheet;
		const Fixtures::SheetLook look = Fixtures::LookOf(sheet);
		EXPECT_EQ(entry->FrameCount, shown->FrameCount(look.frameCount)) << sheet;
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
		for (const std::string& sample : ShippedMetadataReading::ShippedSamples(ShippedMetadataReading::ReadShipped(file))) {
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
	ShippedMetadataReading::EditionName);
