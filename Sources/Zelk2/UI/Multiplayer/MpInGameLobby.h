#pragma once

// The in-game lobby of an online game: where a player picks a character and a team before joining
// the round. This is its least form: the choices the pause menu sets before it shows the lobby, and
// the team settings it copies from the server's configuration; the lobby's own drawing and input
// come with the multiplayer presentation.

#include <cstdint>

namespace Zelk2::Multiplayer
{
	enum class MpGameMode : std::uint8_t;
	struct ServerConfiguration;
}

namespace Zelk2::UI::Multiplayer
{
	/** Owned by the multiplayer level; main thread. */
	class MpInGameLobby
	{
	public:
		/** The row that has the focus. */
		enum class Row : std::int32_t
		{
			Character = 0,
			Teams = 1,
		};

		/** The team value sent for the "Auto" entry. */
		static constexpr std::uint8_t AutoTeam = 255;

		/** Whether players of `mode` play in teams. */
		static bool IsTeamGameMode(Zelk2::Multiplayer::MpGameMode mode) noexcept;

		/** Copies whether the game mode uses teams, the number of teams (2 to 4) and whether players may choose theirs. */
		void UpdateTeamSettings(const Zelk2::Multiplayer::ServerConfiguration& configuration);

		/** Bit (type - 1) lets the player choose character type `type`. */
		std::uint8_t GetAllowedPlayerTypes() const noexcept
		{
			return _allowedPlayerTypes;
		}
		void SetAllowedPlayerTypes(std::uint8_t types) noexcept
		{
			_allowedPlayerTypes = types;
		}
		Row GetFocusedRow() const noexcept
		{
			return _focusedRow;
		}
		void SetFocusedRow(Row row) noexcept
		{
			_focusedRow = row;
		}
		/** 0-based; GetTeamCount() is the "Auto" entry, sent as AutoTeam. */
		std::int32_t GetSelectedTeam() const noexcept
		{
			return _selectedTeam;
		}
		void SetSelectedTeam(std::int32_t team) noexcept
		{
			_selectedTeam = team;
		}
		/** The team the server is asked for: the selected one, or AutoTeam for the "Auto" entry. */
		std::uint8_t GetRequestedTeam() const noexcept;
		bool IsVisible() const noexcept
		{
			return _isVisible;
		}
		void SetVisible(bool visible) noexcept
		{
			_isVisible = visible;
		}
		bool UsesTeams() const noexcept
		{
			return _usesTeams;
		}
		std::int32_t GetTeamCount() const noexcept
		{
			return _teamCount;
		}
		bool IsTeamSelectionAllowed() const noexcept
		{
			return _allowTeamSelection;
		}

	private:
		std::uint8_t _allowedPlayerTypes = 0;
		Row _focusedRow = Row::Character;
		std::int32_t _selectedTeam = 0;
		bool _isVisible = false;
		bool _usesTeams = false;
		std::int32_t _teamCount = 2;
		bool _allowTeamSelection = false;
	};
}
