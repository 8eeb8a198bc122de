/*
 * Sets up the lobby's resources and turns its team settings and selection into the team value for
 * the server.
 */
#include "Zelk2/UI/Multiplayer/MpInGameLobby.h"

#include "Shared/Base/Log.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/Multiplayer/MpLevelHandler.h"
#include "Zelk2/Multiplayer/ServerConfiguration.h"

#include <algorithm>

namespace Zelk2::UI::Multiplayer
{
	namespace
	{
		constexpr const char* LobbyMetadataPath = "UI/MainMenu";
		constexpr std::int32_t SmallFont = 0;
	}

	MpInGameLobby::MpInGameLobby(Zelk2::Multiplayer::MpLevelHandler* levelHandler)
		: _levelHandler(levelHandler), _metadata(nullptr), _font(nullptr), _selectionTime(0.0f), _selectedCharacter(0),
			_allowedCharacters(0), _isTeamMode(false), _allowTeamSelection(false), _teamCount(2), _selectedTeam(0), _focusedRow(0), _isVisible(false)
	{
		ContentResolver& resolver = ContentResolver::Get();
		_metadata = resolver.RequestMetadata(LobbyMetadataPath, false);
		// Returning here also skips the font, so both pointers stay null together.
		if (_metadata == nullptr) {
			HX_LOG_AT(Assert, "Cannot load required metadata");
			return;
		}
		_font = resolver.RequestFont(SmallFont);
	}

	MpInGameLobby::~MpInGameLobby() = default;

	// The selected team is left alone: if the count drops from 4 to 3, a selection of 3 turns into
	// the "Auto" entry.
	void MpInGameLobby::UpdateTeamSettings(const Zelk2::Multiplayer::ServerConfiguration& configuration)
	{
		_isTeamMode = Zelk2::Multiplayer::MpLevelHandler::IsTeamGameMode(configuration.GameMode);
		// A client's configuration may not have heard of the teams yet: two is the least a team game has.
		_teamCount = std::clamp(std::int32_t(configuration.TeamCount), 2, 4);
		_allowTeamSelection = configuration.AllowTeamSelection;
	}

	std::uint8_t MpInGameLobby::GetRequestedTeam() const noexcept
	{
		// Any index outside the teams means "Auto": with 3 teams, 0 to 2 are passed on, while 3 or
		// -1 gives 255.
		return (_selectedTeam >= 0 && _selectedTeam < _teamCount ? std::uint8_t(_selectedTeam) : AutoTeam);
	}
}
