// A level started headless over each edition's converted data with one actor of every kind whose
// shipped file some event asks for. The kinds whose every sheet the edition has start and run without
// an error or a warning; the kinds and the characters the edition lacks sheets of run all the same,
// without those looks, and each lacking sheet they show warns once per level start. The kinds, their
// parameters and the lacking sheets all come from the spawner's table, the shipped files and the
// edition's own tables; the files that find no look for a state are exactly those naming a sheet the
// edition lacks.

#include "ShippedFileRequests.h"
#include "../LevelHandler/LevelTestSupport.h"

#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/Player/Player.h>

#include <Support/TestRequirements.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

using LevelTesting::HeadlessLevel;
using ShippedMetadataReading::Edition;
using Zelk2::Compatibility::ZT2Version;

namespace
{
	/** The kinds side by side on a field of shelves: 12 to a shelf, two tiles of air above each, the player's start in the middle. */
	constexpr std::int32_t KindsPerShelf = 12;
	constexpr std::int32_t Spacing = 3;
	constexpr std::int32_t ShelfHeight = 3;
	constexpr std::int32_t FramesToRun = 90;

	/** A level with one event of each request, all within the spawn distance of the one start. */
	Fixtures::LevelFile kindsLevel(const std::vector<ShippedFiles::Request>& kinds)
	{
		const std::int32_t width = KindsPerShelf * Spacing + 4;
		const std::int32_t shelves = std::int32_t(kinds.size() + KindsPerShelf - 1) / KindsPerShelf + 1;
		const std::int32_t height = shelves * ShelfHeight + 1;
		std::vector<Fixtures::LevelFileCell> cells(std::size_t(width * height), Fixtures::LevelFileCell{0, LevelTesting::Tiles::Empty});
		Fixtures::LevelFile level;
		level.tileSetName = LevelTesting::TileSetName;
		level.animatedTilesOffset = 1024;
		level.events.resize(cells.size());
		for (std::int32_t shelf = 0; shelf < shelves; shelf++) {
			for (std::int32_t x = 0; x < width; x++) {
				cells[std::size_t((shelf * ShelfHeight + ShelfHeight) * width + x)].tile = LevelTesting::Tiles::Solid;
			}
		}
		auto place = [&](std::int32_t x, std::int32_t y, Zelk2::EventType type, const ShippedFiles::Parameters& params) {
			Fixtures::LevelFileEvent& record = level.events[std::size_t(y * width + x)];
			record.type = std::uint16_t(type);
			record.params = params;
			const bool any = std::any_of(params.begin(), params.end(), [](std::uint8_t value) { return value != 0; });
			record.flags = (any ? 0x00 : 0x01);
		};
		// The start sits on the middle shelf, at its left end, apart from the kinds.
		const std::int32_t middle = shelves / 2;
		place(1, middle * ShelfHeight + ShelfHeight - 1, Zelk2::EventType::PlayerStart, ShippedFiles::Parameters{0x0F});
		for (std::size_t i = 0; i < kinds.size(); i++) {
			std::int32_t shelf = std::int32_t(i) / KindsPerShelf;
			shelf += (shelf >= middle ? 1 : 0);
			const std::int32_t x = 3 + (std::int32_t(i) % KindsPerShelf) * Spacing;
			place(x, shelf * ShelfHeight + ShelfHeight - 1, kinds[i].type, kinds[i].params);
		}
		level.layers.push_back(Fixtures::LevelFileWriter::SpriteLayer(width, height, std::move(cells)));
		return level;
	}

	/** The sheets named by the warnings logged, each as often as it was named; other warnings and errors as they are. */
	struct Logged
	{
		std::map<std::string, std::int32_t> sheetWarnings;
		std::vector<std::string> otherWarnings;
		std::vector<std::string> errors;
	};

	Logged sortLog(const Testing::LogCapture& log)
	{
		Logged logged;
		const std::string prefix = "Cannot load graphics \"";
		for (const Testing::LogRecord& record : log.records()) {
			if (record.level == Haxel::TraceLevel::Error) {
				logged.errors.push_back(record.message);
			} else if (record.level == Haxel::TraceLevel::Warning) {
				const std::size_t at = record.message.find(prefix);
				const std::size_t end = (at == std::string::npos ? at : record.message.find(".aura\"", at + prefix.size()));
				if (end != std::string::npos) {
					logged.sheetWarnings[record.message.substr(at + prefix.size(), end - at - prefix.size())]++;
				} else {
					logged.otherWarnings.push_back(record.message);
				}
			}
		}
		return logged;
	}

	std::string joined(const std::vector<std::string>& lines)
	{
		std::string text;
		for (const std::string& line : lines) {
			text += "\n  " + line;
		}
		return text;
	}

	/** The files some event asks for, found once: the spawner's table is the same for every edition. */
	const std::map<std::string, ShippedFiles::Request>& requests()
	{
		static const std::map<std::string, ShippedFiles::Request> found = ShippedFiles::FindRequests();
		return found;
	}

	/**
		A content folder with the edition's converted pak, the shipped actor files and the fixture
		tile set. The player is the first character, whose sheets every edition has. Kinds whose preload
		also asks for a file not shipped yet (their class still waits for its files) are left out.
	*/
	class ShippedKindsLevelStartTest : public ::testing::TestWithParam<Edition>
	{
	protected:
		void SetUp() override
		{
			const std::string pak = ShippedFiles::ConvertedEdition(GetParam().version);
			ASSERT_FALSE(pak.empty());
			_folder.Write("Source.pak", pak);
			ShippedFiles::WriteActorFiles([&](const std::string& path, const std::string& bytes) { _folder.WriteContent(path, bytes); });
			_folder.WriteContent(std::string("Tilesets/") + LevelTesting::TileSetName + ".qzt", LevelTesting::tileSetFile());
			Zelk2::ContentResolver::Get().RemountPaks();
			Zelk2::ContentResolver::Get().SetHeadless(true);

			const std::set<std::string> sheets = ShippedFiles::EditionSheets(GetParam().version);
			for (const auto& [file, request] : requests()) {
				if (request.asksForUnshipped) {
					_waiting.push_back(file);
					continue;
				}
				// A kind lacks looks when any file its preload asks for does (the dragon shows its own and its flame's).
				const bool kindLacks = std::any_of(request.asks.begin(), request.asks.end(),
					[&](const std::string& asked) { return !ShippedFiles::LackingSheets(asked, sheets).empty(); });
				(kindLacks ? _lacking : _complete).push_back(request);
				const std::set<std::string> lacking = ShippedFiles::LackingSheets(file, sheets);
				if (!lacking.empty()) {
					_lackingFiles.push_back(file);
					_lackingSheets.insert(lacking.begin(), lacking.end());
					// Its resting look, the file's first, is shown as soon as the kind is placed.
					const auto animations = ShippedMetadataReading::ShippedAnimations(ShippedMetadataReading::ReadShipped(file));
					_lackingRestingLook = _lackingRestingLook || (!animations.empty() && lacking.contains(animations.front().sheet));
				}
			}
		}

		void TearDown() override
		{
			Zelk2::ContentResolver::Get().SetHeadless(false);
		}

		/** Starts `level` as "kinds/<name>" with one player, runs it, and returns what it logged; fails when it does not start or run. */
		Logged startAndRun(const std::string& name, const Fixtures::LevelFile& level, std::uint8_t playerType = 1)
		{
			_folder.WriteContent("Episodes/kinds/" + name + ".qzl", Fixtures::LevelFileWriter::Write(level));
			Testing::LogCapture log;
			{
				HeadlessLevel<> run;
				EXPECT_TRUE(run.start(LevelTesting::levelRecord("kinds/" + name, {playerType})));
				const std::uint64_t before = run.digest();
				run.runFrames(FramesToRun);
				EXPECT_NE(run.digest(), before) << "the level did not run";
				EXPECT_GE(run.level->GetActors().size(), 1u) << "nothing was spawned";
			}
			return sortLog(log);
		}

		ContentTesting::ContentFolder _folder;
		std::vector<ShippedFiles::Request> _complete;
		std::vector<ShippedFiles::Request> _lacking;
		std::vector<std::string> _lackingFiles;
		std::set<std::string> _lackingSheets;
		/** Whether some lacking file lacks its resting look, which the level surely shows. */
		bool _lackingRestingLook = false;
		/** Files whose kind also asks for a file not shipped yet. */
		std::vector<std::string> _waiting;
	};
}

TEST_P(ShippedKindsLevelStartTest, EveryKindWhoseSheetsTheEditionHasStartsWithoutAnErrorOrWarning)
{
	ASSERT_FALSE(_complete.empty());
	const Logged logged = startAndRun("complete", kindsLevel(_complete));
	EXPECT_TRUE(logged.errors.empty()) << joined(logged.errors);
	EXPECT_TRUE(logged.otherWarnings.empty()) << joined(logged.otherWarnings);
	for (const auto& [sheet, count] : logged.sheetWarnings) {
		ADD_FAILURE() << "the sheet " << sheet << " warned " << count << " times";
	}
}

TEST_P(ShippedKindsLevelStartTest, KindsAndCharactersLackingSheetsRunWithoutThemAndWarnOncePerSheetAndLevel)
{
	std::printf("%s: %zu shipped actor files, %zu asked for by events, %zu of them lack sheets here (%zu sheets)\n", GetParam().name,
		ShippedFiles::ActorFiles().size(), requests().size(), _lackingFiles.size(), _lackingSheets.size());
	for (const std::string& file : _lackingFiles) {
		std::printf("  lacking: %s\n", file.c_str());
	}
	for (const std::string& file : _waiting) {
		std::printf("  left out, its kind asks for a file not shipped yet: %s\n", file.c_str());
	}
	// The lacking kinds with the first character, and each character whose file lacks sheets here on a floor of its own.
	struct Case
	{
		std::string name;
		Fixtures::LevelFile level;
		std::uint8_t playerType;
		/** Whether a look the level surely shows lacks: a kind's resting look. */
		bool showsLacking;
	};
	std::vector<Case> cases;
	if (!_lacking.empty()) {
		cases.push_back({"lacking", kindsLevel(_lacking), 1, _lackingRestingLook});
	}
	const std::set<std::string> sheets = ShippedFiles::EditionSheets(GetParam().version);
	for (std::size_t i = 0; i < std::size(Zelk2::Actors::Player::MetadataPaths); i++) {
		const std::string file = Testing::str(Zelk2::Actors::Player::MetadataPaths[i]);
		if (!ShippedFiles::LackingSheets(file, sheets).empty()) {
			std::string names;
			for (const std::string& sheet : ShippedFiles::LackingSheets(file, sheets)) {
				names += " " + sheet;
			}
			std::printf("  character lacking sheets: %s:%s\n", file.c_str(), names.c_str());
			cases.push_back({"character" + std::to_string(i + 1), kindsLevel({}), std::uint8_t(i + 1), false});
		}
	}
	if (cases.empty()) {
		ZELK2_SKIP_INAPPLICABLE("the edition has every sheet of every kind and character");
	}
	for (const Case& c : cases) {
		std::map<std::string, std::int32_t> firstWarned;
		for (std::int32_t start = 0; start < 2; start++) {
			SCOPED_TRACE(c.name + (start == 0 ? "" : ", started again"));
			const Logged logged = startAndRun(c.name, c.level, c.playerType);
			EXPECT_TRUE(logged.errors.empty()) << joined(logged.errors);
			EXPECT_TRUE(logged.otherWarnings.empty()) << joined(logged.otherWarnings);
			if (c.showsLacking) {
				EXPECT_FALSE(logged.sheetWarnings.empty()) << "no lacking sheet was shown";
			}
			for (const auto& [sheet, count] : logged.sheetWarnings) {
				EXPECT_FALSE(sheets.contains(sheet)) << sheet << " warned, but the edition has it";
				EXPECT_EQ(count, 1) << sheet;
			}
			if (start == 0) {
				firstWarned = logged.sheetWarnings;
			} else {
				// The second start shows the same and warns of the same sheets, once each again.
				EXPECT_EQ(logged.sheetWarnings, firstWarned);
			}
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Editions, ShippedKindsLevelStartTest,
	::testing::Values(Edition{"SharewareDemo", ZT2Version::BaseGame | ZT2Version::SharewareDemo}, Edition{"BaseGame", ZT2Version::BaseGame},
		Edition{"WinterLark", ZT2Version::WinterLark}, Edition{"QuietArchive", ZT2Version::QuietArchive}, Edition{"YuleAnnals", ZT2Version::YuleAnnals}),
	ShippedMetadataReading::EditionName);

TEST_P(ShippedKindsLevelStartTest, TheFilesThatFindNoLookForAStateAreTheFilesNamingASheetTheEditionLacks)
{
	const std::set<std::string> sheets = ShippedFiles::EditionSheets(GetParam().version);
	std::set<std::string> derived, found;
	Testing::LogCapture log;
	for (const std::string& file : ShippedFiles::ActorFiles()) {
		if (!ShippedFiles::LackingSheets(file, sheets).empty()) {
			derived.insert(file);
		}
		Zelk2::Resources::Metadata* metadata = Zelk2::ContentResolver::Get().RequestMetadata(Testing::view(file), false);
		ASSERT_NE(metadata, nullptr) << file;
		std::vector<std::uint32_t> states;
		for (const Zelk2::Resources::AnimationEntry& animation : metadata->Animations) {
			states.push_back(animation.State);
		}
		for (std::uint32_t state : states) {
			if (metadata->FindAnimation(Zelk2::AnimState(state)) == nullptr) {
				found.insert(file);
			}
		}
	}
	std::printf("%s: %zu of %zu shipped actor files name a sheet the edition lacks\n", GetParam().name, derived.size(), ShippedFiles::ActorFiles().size());
	for (const std::string& file : derived) {
		std::printf("  names a lacking sheet: %s\n", file.c_str());
	}
	EXPECT_EQ(derived, found);
	EXPECT_EQ(log.count(Haxel::TraceLevel::Error), 0u);
	if (GetParam().version == (ZT2Version::BaseGame | ZT2Version::SharewareDemo)) {
		EXPECT_FALSE(derived.empty()) << "the demo lacks sheets of the full game";
	}
}
