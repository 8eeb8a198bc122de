#pragma once

// The in-game lobby of a multiplayer level: the overlay where a player picks a character and a team
// before joining the round, or to change character. This is its least form: its choices and its
// state as the level and the pause menu set them; its own drawing and gamepad input come with the
// multiplayer presentation, and until then it draws nothing.

#include "Zelk2/UI/Canvas.h"

#include <cstdint>

namespace Zelk2::Multiplayer
{
	class MpLevelHandler;
	enum class MpGameMode : std::uint8_t;
	struct ServerConfiguration;
}

namespace Zelk2::Resources
{
	struct Metadata;
}

namespace Zelk2::UI
{
	class Font;
}

namespace Zelk2::UI::Multiplayer
{
	/**
		Made by the multiplayer level it belongs to, never on a dedicated server; the level keeps it
		under the pass its user interface is drawn in. Hidden until the server's lobby packet or the
		pause menu shows it; hidden again when its choice is sent. Main thread.
	*/
	class MpInGameLobby : public Canvas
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
		/** The characters one can pick; character i is player type i + 1. */
		static constexpr std::int32_t CharacterCount = 3;

		/** Requests "UI/MainMenu" and the small font; without the metadata it says so and stays without both. */
		explicit MpInGameLobby(Zelk2::Multiplayer::MpLevelHandler* levelHandler);
		~MpInGameLobby() override;

		/** Copies whether the game mode uses teams, the number of teams (2 to 4) and whether players may choose theirs. */
		void UpdateTeamSettings(const Zelk2::Multiplayer::ServerConfiguration& configuration);

		/** Bit i lets the player choose character i (player type i + 1). */
		std::uint8_t GetAllowedPlayerTypes() const noexcept
		{
			return _allowedCharacters;
		}
		void SetAllowedPlayerTypes(std::uint8_t types) noexcept
		{
			_allowedCharacters = types;
		}
		/** 0 to 2. */
		std::int32_t GetSelectedCharacter() const noexcept
		{
			return _selectedCharacter;
		}
		void SetSelectedCharacter(std::int32_t character) noexcept
		{
			_selectedCharacter = character;
		}
		/** Whether the selected character may be chosen. */
		bool IsSelectedCharacterAllowed() const noexcept
		{
			return _selectedCharacter >= 0 && _selectedCharacter < CharacterCount && (_allowedCharacters & (1u << _selectedCharacter)) != 0;
		}
		Row GetFocusedRow() const noexcept
		{
			return Row(_focusedRow);
		}
		void SetFocusedRow(Row row) noexcept
		{
			_focusedRow = std::int32_t(row);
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
		/** 0 to 1: how far the animation of the current selection has come; every change starts it again. */
		float GetSelectionTime() const noexcept
		{
			return _selectionTime;
		}
		void ResetSelectionTime() noexcept
		{
			_selectionTime = 0.0f;
		}
		/** While it is hidden the lobby neither takes input nor draws. */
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
			return _isTeamMode;
		}
		std::int32_t GetTeamCount() const noexcept
		{
			return _teamCount;
		}
		bool IsTeamSelectionAllowed() const noexcept
		{
			return _allowTeamSelection;
		}
		Zelk2::Multiplayer::MpLevelHandler* GetLevelHandler() const noexcept
		{
			return _levelHandler;
		}
		/** "UI/MainMenu"; null when it could not be loaded. */
		Resources::Metadata* GetMetadata() const noexcept
		{
			return _metadata;
		}
		/** The small font; null without the metadata or without fonts. */
		Font* GetFont() const noexcept
		{
			return _font;
		}

	private:
		Zelk2::Multiplayer::MpLevelHandler* _levelHandler;
		/** Owned by the content resolver. */
		Resources::Metadata* _metadata;
		Font* _font;
		float _selectionTime;
		std::int32_t _selectedCharacter;
		std::uint8_t _allowedCharacters;
		bool _isTeamMode;
		bool _allowTeamSelection;
		std::int32_t _teamCount;
		std::int32_t _selectedTeam;
		std::int32_t _focusedRow;
		bool _isVisible;
	};
}
