#include "Zelk2/UI/Multiplayer/MpInGameLobby.h"

#include "Zelk2/Multiplayer/ServerConfiguration.h"

#include <algorithm>

namespace Zelk2::UI::Multiplayer
{
	bool MpInGameLobby::IsTeamGameMode(Zelk2::Multiplayer::MpGameMode mode) noexcept
	{
		using Zelk2::Multiplayer::MpGameMode;
		return mode == MpGameMode::TeamBattle || mode == MpGameMode::TeamRace || mode == MpGameMode::TeamTreasureHunt ||
			mode == MpGameMode::CaptureTheFlag;
	}

	void MpInGameLobby::UpdateTeamSettings(const Zelk2::Multiplayer::ServerConfiguration& configuration)
	{
		_usesTeams = IsTeamGameMode(configuration.GameMode);
		// A client's configuration may not have heard of the teams yet: two is the least a team game has.
		_teamCount = std::clamp(std::int32_t(configuration.TeamCount), 2, 4);
		_allowTeamSelection = configuration.AllowTeamSelection;
	}

	std::uint8_t MpInGameLobby::GetRequestedTeam() const noexcept
	{
		return (_selectedTeam >= 0 && _selectedTeam < _teamCount ? std::uint8_t(_selectedTeam) : AutoTeam);
	}
}
