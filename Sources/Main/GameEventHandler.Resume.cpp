// The resume file: a local game written when the program is suspended or the player saves and
// leaves, and continued from it later. The root controller owns the file's place, its outer layout
// and when it is written, read and deleted; the level writes and reads its own part inside.

#include "Main/GameEventHandler.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/Compression/DeflateStream.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"
#include "Zelk2/Formats/ResumeFile.h"
#include "Zelk2/IScreenHandler.h"
#include "Zelk2/LevelHandler/LevelHandler.h"
#include "Zelk2/Multiplayer/MpLevelHandler.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/UI/Menu/Core/MainMenu.h"

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileAccess;
using Haxel::IO::FileStream;
using Haxel::IO::FileSystem;
using Haxel::IO::Compression::DeflateStream;
using Haxel::IO::Compression::DeflateWriter;
using Zelk2::IScreenHandler;
using Zelk2::PreferencesCache;
using Zelk2::Formats::ResumeFileState;

namespace
{
	constexpr StringView CannotResumeMessage =
		"\f[c:#704a4a]Cannot resume saved state!\f[/c]\n\n\nMake sure all necessary files\nare accessible and try it again.";

	/** The current screen as a level of a local game, or null. */
	Zelk2::LevelHandler* getLocalLevel(const std::shared_ptr<IScreenHandler>& current)
	{
		Zelk2::LevelHandler* level = (current != nullptr ? current->As<Zelk2::LevelHandler>() : nullptr);
		return (level != nullptr && level->IsLocalSession() ? level : nullptr);
	}
}

String GameEventHandler::GetResumeFilePath()
{
	return FileSystem::CombinePath(FileSystem::GetDirectoryName(PreferencesCache::ConfigPath), Zelk2::Formats::ResumeFileName);
}

void GameEventHandler::DeleteResumeFile()
{
	const String path = GetResumeFilePath();
	if (FileSystem::FileExists(path)) {
		FileSystem::RemoveFile(path);
	}
}

bool GameEventHandler::HasResumableState()
{
	return FileSystem::FileExists(GetResumeFilePath());
}

bool GameEventHandler::SaveCurrentStateIfAny()
{
	if (getLocalLevel(_currentHandler) == nullptr) {
		return false;
	}
	return WriteResumeFile();
}

bool GameEventHandler::WriteResumeFile()
{
	// Written beside the file and moved over it only when complete: a failed save keeps the last good one.
	const String path = GetResumeFilePath();
	const String partialPath = String::concatenate(path, ".new");
	bool result;
	{
		FileStream stream(partialPath, FileAccess::Write, 8192);
		if (!stream.IsValid()) {
			return false;
		}
		result = SaveCurrentStateToStream(stream);
		result = stream.Flush() && result;
	}
	if (result && !FileSystem::Move(partialPath, path)) {
		LOGE("Cannot replace \"{}\"", path);
		result = false;
	}
	if (!result) {
		FileSystem::RemoveFile(partialPath);
	}
	return result;
}

bool GameEventHandler::SaveCurrentStateToStream(Haxel::IO::Stream& stream)
{
	Zelk2::LevelHandler* level = getLocalLevel(_currentHandler);
	if (level == nullptr) {
		return false;
	}
	if (!Zelk2::Formats::WriteResumeHeader(stream)) {
		return false;
	}
	DeflateWriter writer(stream, 9, true);
	const bool isMultiplayer = (_currentHandler->As<Zelk2::Multiplayer::MpLevelHandler>() != nullptr);
	writer.WriteValue<std::uint8_t>(isMultiplayer ? 1 : 0);
	const bool result = level->SerializeResumableToStream(writer);
	writer.Dispose();
	// A body that could not be completed is no save, whatever the level said.
	return result && writer.IsValid();
}

void GameEventHandler::ResumeSavedState()
{
	// Opened without a check: the queued step reports a missing file like any other failure.
	std::shared_ptr<Haxel::IO::Stream> stream = std::make_shared<FileStream>(GetResumeFilePath(), FileAccess::Read | FileAccess::RegularOnly, 8192);
	InvokeAsync([this, stream = std::move(stream)]() mutable { ResumeStateFromStream(std::move(stream)); });
}

void GameEventHandler::ResumeStateFromStream(std::shared_ptr<Haxel::IO::Stream> stream)
{
	LOGI("Resuming saved state...");

	if (stream != nullptr && stream->IsValid()) {
		std::uint16_t version = 0;
		const ResumeFileState state = Zelk2::Formats::ReadResumeHeader(*stream, version);
		if (state != ResumeFileState::Accepted) {
			if (state == ResumeFileState::TooNew) {
				LOGW("The resume file was written by a newer version ({}) and is ignored", version);
			} else {
				LOGW("The resume file is empty or of another kind and is ignored");
			}
			// At start-up nothing else is on screen: the main menu rather than an empty window.
			if (_currentHandler == nullptr) {
				SetCurrentHandler(CreateMainMenu());
			}
			return;
		}

		DeflateStream body(*stream, -1, true);
		std::uint8_t multiplayer = 0;
		if (version >= 4) {
			multiplayer = body.ReadValue<std::uint8_t>();
		}

		std::shared_ptr<Zelk2::LevelHandler> level;
		if (multiplayer == 1) {
			EndNetworkGame();
			StartLocalSession(LoadLocalSessionConfiguration(Zelk2::Multiplayer::MpGameMode::Cooperation));
			level = IScreenHandler::Create<Zelk2::Multiplayer::MpLevelHandler>(this, _networkManager.get());
		} else {
			level = IScreenHandler::Create<Zelk2::LevelHandler>(this);
		}

		if (level->Initialize(body, version)) {
			SetCurrentHandler(std::move(level));
			return;
		}
		if (multiplayer == 1) {
			EndNetworkGame();
		}
	}

	SetCurrentHandler(CreateMainMenuWithMessage(CannotResumeMessage));
}
