// The resume file: what is saved from which screen, its framing on disk, the temporary file that
// keeps the last good save, and the files that are resumed, ignored or refused.

#include "../Zelk2/ContentTestSupport.h"
#include "../Zelk2/LevelHandler/Fixtures/ResumeLevelPart.h"
#include "../Zelk2/LevelHandler/LevelTestSupport.h"
#include "../Zelk2/PreferencesTestSupport.h"
#include "ScreenTestSupport.h"

#include <Shared/IO/FileStream.h>
#include <Shared/IO/MemoryStream.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/LevelInitialization.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/Menu/Core/MainMenu.h>
#include <Zelk2/UI/Menu/SimpleMessageSection.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using Testing::str;
using Zelk2::IScreenHandler;
using Zelk2::LevelInitialization;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::UI::Menu::MainMenu;

namespace
{
	const std::string CannotResume =
		"\f[c:#704a4a]Cannot resume saved state!\f[/c]\n\n\nMake sure all necessary files\nare accessible and try it again.";

	/** A resume file as the given revision lays it out, around `levelPart` (the level's part of that revision). */
	std::string resumeFile(std::uint16_t version, int multiplayer, const std::string& levelPart, std::uint8_t type = 5)
	{
		std::string bytes("\xEF\xBB\xBF\xF0\x9F\xA5\x95\x20", 8);
		bytes += char(type);
		bytes += char(version & 0xFF);
		bytes += char(version >> 8);
		if (version == 1) {
			bytes += "\x04\x06";
		}
		std::string body;
		if (multiplayer >= 0) {
			body += char(multiplayer);
		}
		body += levelPart;
		bytes += PreferencesTesting::rawDeflate(body);
		Testing::KeepFuzzSeed("ResumeFileFuzzer", bytes);
		return bytes;
	}

	/** A level part of `version` for "prince/<level>", the fixture level of 6 x 3 tiles, with one player. */
	std::string levelPart(const std::string& level, std::uint16_t version = 6, const std::string& episode = "prince")
	{
		Fixtures::ResumeLevelPart part;
		part.version = version;
		part.episode = episode;
		part.level = level;
		part.tileCells = 18;
		part.eventCells = 18;
		return part.Write();
	}

	/** The start of a level part as the level writes it: its flags (the enhanced rules) and the two parts of its name. */
	std::string partNaming(const std::string& episode, const std::string& level)
	{
		return std::string(1, '\x01') + char(episode.size()) + episode + char(level.size()) + level;
	}

	class GameEventHandlerResumeTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			LevelTesting::writeLevelResources(_content);
			for (const char* level : {"prince/01", "prince/02"}) {
				_content.Write(std::string("Episodes/") + level + ".qzl", LevelTesting::playableLevelFile());
			}
			_root = ScreenTesting::makeRootController();
		}

		void startLevel(const std::string& name, MpGameMode mode = MpGameMode::None)
		{
			LevelInitialization record;
			record.LevelName = Testing::view(name);
			record.PlayerCarryOvers[0].Type = 1;
			if (mode != MpGameMode::None) {
				record.GameMode = mode;
				record.PlayerCarryOvers[1].Type = 2;
			}
			_root->ChangeLevel(std::move(record));
			_root->OnBeginFrame();
		}

		/** Resumes from the resume file, as the next start does, and runs the queued step. */
		void resume()
		{
			_root->ResumeSavedState();
			_root->OnBeginFrame();
		}

		std::string path() const { return _configFolder.file("Zelk2.resume"); }

		std::string currentLevel() const
		{
			return ScreenTesting::currentLevelName(*_root);
		}

		std::string message() const
		{
			return ScreenTesting::shownMessage(*_root);
		}

		ScreenTesting::PreferencesFolder _configFolder;
		ContentTesting::ContentFolder _content;
		LevelTesting::WithoutTileTextures _withoutTileTextures;
		std::unique_ptr<GameEventHandler> _root;
	};
}

TEST_F(GameEventHandlerResumeTest, ASinglePlayerLevelRoundTripsThroughTheFile)
{
	startLevel("prince/02");
	ASSERT_EQ(currentLevel(), "prince/02");
	ASSERT_TRUE(_root->SaveCurrentStateIfAny());

	const std::string bytes = Testing::ReadFile(path());
	EXPECT_EQ(bytes.substr(0, 11), std::string("\xEF\xBB\xBF\xF0\x9F\xA5\x95\x20\x05\x06\x00", 11));
	const std::string body = PreferencesTesting::rawInflate(bytes.substr(11));
	const std::string start = std::string(1, '\0') + partNaming("prince", "02");
	EXPECT_EQ(body.substr(0, start.size()), start);
	EXPECT_FALSE(Testing::PathExists(path() + ".new"));
	Testing::KeepFuzzSeed("ResumeFileFuzzer", bytes);

	// Starting a local level deletes the file; the saved bytes are put back to resume from.
	startLevel("prince/01");
	EXPECT_FALSE(_root->HasResumableState());
	ASSERT_TRUE(Testing::WriteFile(path(), bytes));
	resume();
	EXPECT_EQ(currentLevel(), "prince/02");
	EXPECT_EQ(_root->GetCurrentHandler()->As<MpLevelHandler>(), nullptr);
	EXPECT_TRUE(_root->HasResumableState());
}

TEST_F(GameEventHandlerResumeTest, ALocalSplitScreenGameResumesAsOne)
{
	// Only a Cooperation session keeps its level: a round of any other mode is not one to come back to.
	startLevel("prince/01", MpGameMode::Battle);
	ASSERT_NE(_root->GetCurrentHandler()->As<MpLevelHandler>(), nullptr);
	EXPECT_FALSE(_root->SaveCurrentStateIfAny());
	startLevel("prince/01", MpGameMode::Cooperation);
	ASSERT_NE(_root->GetCurrentHandler()->As<MpLevelHandler>(), nullptr);
	ASSERT_TRUE(_root->SaveCurrentStateIfAny());
	const std::string start = std::string(1, '\1') + partNaming("prince", "01");
	EXPECT_EQ(PreferencesTesting::rawInflate(Testing::ReadFile(path()).substr(11)).substr(0, start.size()), start);

	_root->GoToMainMenu(false);
	_root->OnBeginFrame();
	resume();
	auto* level = _root->GetCurrentHandler()->As<MpLevelHandler>();
	ASSERT_NE(level, nullptr);
	EXPECT_TRUE(level->IsLocalSession());
	ASSERT_NE(_root->GetNetworkManager(), nullptr);
	EXPECT_EQ(_root->GetNetworkManager()->GetServerConfiguration().GameMode, MpGameMode::Cooperation);
	EXPECT_EQ(_root->GetNetworkManager()->GetServerConfiguration().PreGameSecs, 0u);
}

TEST_F(GameEventHandlerResumeTest, OnlyALocalLevelIsSavedAndAnExistingFileIsLeftAlone)
{
	ASSERT_TRUE(Testing::WriteFile(path(), "earlier save"));
	// No screen, then the main menu.
	EXPECT_FALSE(_root->SaveCurrentStateIfAny());
	_root->GoToMainMenu(false);
	_root->OnBeginFrame();
	EXPECT_FALSE(_root->SaveCurrentStateIfAny());

	// An online game: the level belongs to the server, not to this machine.
	// A server on any free port, of which nobody will hear.
	Zelk2::Multiplayer::NetworkManager online;
	Zelk2::Multiplayer::ServerConfiguration configuration;
	configuration.IsPrivate = true;
	ASSERT_TRUE(online.CreateServer(_root.get(), std::move(configuration)));
	_root->SetCurrentHandler(IScreenHandler::Create<MpLevelHandler>(_root.get(), &online));
	EXPECT_FALSE(_root->SaveCurrentStateIfAny());

	EXPECT_EQ(Testing::ReadFile(path()), "earlier save");
}

TEST_F(GameEventHandlerResumeTest, AFailedSaveKeepsTheLastGoodFile)
{
	ASSERT_TRUE(Testing::WriteFile(path(), "earlier save"));
	// A level that cannot write its part: the least level without a name.
	_root->SetCurrentHandler(IScreenHandler::Create<Zelk2::LevelHandler>(_root.get()));
	EXPECT_FALSE(_root->SaveCurrentStateIfAny());
	EXPECT_EQ(Testing::ReadFile(path()), "earlier save");
	EXPECT_FALSE(Testing::PathExists(path() + ".new"));
}

TEST_F(GameEventHandlerResumeTest, OlderRevisionsResumeAsSinglePlayerLevels)
{
	for (const std::uint16_t version : {1, 2, 3}) {
		SCOPED_TRACE(version);
		ASSERT_TRUE(Testing::WriteFile(path(), resumeFile(version, -1, levelPart("01", version))));
		_root->GoToMainMenu(false);
		_root->OnBeginFrame();
		resume();
		EXPECT_EQ(currentLevel(), "prince/01");
		EXPECT_EQ(_root->GetCurrentHandler()->As<MpLevelHandler>(), nullptr);
	}
}

TEST_F(GameEventHandlerResumeTest, ForeignNewerAndEmptyFilesAreIgnored)
{
	const struct
	{
		const char* name;
		std::string bytes;
	} cases[] = {
		{"newer revision", resumeFile(7, 0, levelPart("01"))},
		{"another type", resumeFile(6, 0, levelPart("01"), 4)},
		{"empty", ""},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		startLevel("prince/02");
		ASSERT_TRUE(Testing::WriteFile(path(), c.bytes));
		Testing::LogCapture log;
		resume();
		// The screen stays, without a message.
		EXPECT_EQ(currentLevel(), "prince/02");
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "The resume file"));
	}
}

TEST_F(GameEventHandlerResumeTest, AnIgnoredFileAtStartUpLeadsToTheMainMenu)
{
	ASSERT_TRUE(Testing::WriteFile(path(), "not a resume file at all"));
	ASSERT_EQ(_root->GetCurrentHandler(), nullptr);
	resume();
	ASSERT_NE(_root->GetCurrentHandler(), nullptr);
	EXPECT_NE(_root->GetCurrentHandler()->As<MainMenu>(), nullptr);
	EXPECT_EQ(message(), "");
}

TEST_F(GameEventHandlerResumeTest, MissingOrDamagedFilesShowTheFailure)
{
	const struct
	{
		const char* name;
		bool exists;
		std::string bytes;
	} cases[] = {
		{"missing", false, ""},
		{"damaged body", true, resumeFile(6, 0, "").substr(0, 11) + "\xff\xfe garbage"},
		{"unsafe level name", true, resumeFile(6, 0, levelPart("outside", 6, ".."))},
		{"name cut short", true, resumeFile(6, 0, "\x01\x40prince")},
		{"part cut short", true, resumeFile(6, 0, levelPart("01").substr(0, 40))},
		{"another level's layout", true, resumeFile(6, 0, [] {
			 Fixtures::ResumeLevelPart part;
			 part.episode = "prince";
			 part.level = "01";
			 part.tileCells = 18;
			 part.eventCells = 24;
			 return part.Write();
		 }())},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		startLevel("prince/02");
		std::filesystem::remove(path());
		if (c.exists) {
			ASSERT_TRUE(Testing::WriteFile(path(), c.bytes));
			Testing::KeepFuzzSeed("ResumeFileFuzzer", c.bytes);
		}
		resume();
		EXPECT_EQ(message(), CannotResume);
	}
}
