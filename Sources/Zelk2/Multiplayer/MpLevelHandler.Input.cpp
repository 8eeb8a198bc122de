// The input of a multiplayer level: on the server a peer's player is steered by the pressed-action
// mask its client reports, every other player by this machine's devices; and the shown lobby's
// touch rows.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Zelk2/Actors/Multiplayer/MpPeerPlayer.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/UI/InGameConsole.h"
#include "Zelk2/UI/Multiplayer/MpInGameLobby.h"

#include <cmath>

namespace Zelk2::Multiplayer
{
	namespace
	{
		/** Bit `n + GamepadBitOffset` of a reported mask: action n came from a gamepad. */
		constexpr std::int32_t GamepadBitOffset = 32;

		/**
			Whether a client's mask may hold `action`: the weapon changes come in packets of their own, so
			those bits of a mask count for nothing whatever the client sends.
		*/
		bool isReportedAction(PlayerAction action)
		{
			const std::int32_t a = std::int32_t(action);
			return a >= 0 && a < GamepadBitOffset && action != PlayerAction::ChangeWeapon &&
				(a < std::int32_t(PlayerAction::SwitchToWeapon1) || a > std::int32_t(PlayerAction::SwitchToWeapon10));
		}

		bool hasBit(std::uint64_t mask, std::int32_t bit)
		{
			return (mask & (std::uint64_t(1) << bit)) != 0;
		}

		/** -1 for the first bit, else +1 for the second, else 0. */
		float axisOf(std::uint64_t mask, PlayerAction negative, PlayerAction positive)
		{
			if (hasBit(mask, std::int32_t(negative))) {
				return -1.0f;
			}
			return (hasBit(mask, std::int32_t(positive)) ? 1.0f : 0.0f);
		}

		// Where the lobby's rows lie around the view's centre, in view pixels.
		constexpr float RowHalfHeight = 22.0f;
		constexpr float CharacterRowY = 2.0f;
		constexpr float CharacterSpacing = 100.0f;
		constexpr float CharacterHalfWidth = 50.0f;
		constexpr float TeamRowY = 78.0f;
		constexpr float TeamSpacing = 70.0f;
		constexpr float TeamHalfWidth = 35.0f;
		constexpr float ConfirmRowY = 56.0f;
		constexpr float ConfirmRowTeamsY = 122.0f;
		constexpr float ConfirmHalfWidth = 160.0f;

		bool within(float value, float centre, float halfExtent)
		{
			return std::abs(value - centre) <= halfExtent;
		}
	}

	const Actors::Multiplayer::MpPeerPlayer* MpLevelHandler::FindRemoteInput(Actors::Player* player) const
	{
		if (!_isServer || player == nullptr) {
			return nullptr;
		}
		return static_cast<const Actors::Multiplayer::MpPeerPlayer*>(player->CastTo(Actors::Multiplayer::MpPeerPlayer::TypeId));
	}

	bool MpLevelHandler::IsActionPressedEx(Actors::Player* player, PlayerAction action, bool includeGamepads, bool& isGamepad)
	{
		const Actors::Multiplayer::MpPeerPlayer* remote = FindRemoteInput(player);
		if (remote == nullptr) {
			return LevelHandler::IsActionPressedEx(player, action, includeGamepads, isGamepad);
		}
		isGamepad = false;
		if (!isReportedAction(action) || !hasBit(remote->_pressedActions, std::int32_t(action))) {
			return false;
		}
		isGamepad = hasBit(remote->_pressedActions, std::int32_t(action) + GamepadBitOffset);
		return true;
	}

	bool MpLevelHandler::IsActionHitEx(Actors::Player* player, PlayerAction action, bool includeGamepads, bool& isGamepad)
	{
		const Actors::Multiplayer::MpPeerPlayer* remote = FindRemoteInput(player);
		if (remote == nullptr) {
			return LevelHandler::IsActionHitEx(player, action, includeGamepads, isGamepad);
		}
		if (!IsActionPressedEx(player, action, includeGamepads, isGamepad)) {
			return false;
		}
		if (hasBit(remote->_previousPressedActions, std::int32_t(action))) {
			isGamepad = false;
			return false;
		}
		return true;
	}

	float MpLevelHandler::GetHorizontalAxis(Actors::Player* player)
	{
		const Actors::Multiplayer::MpPeerPlayer* remote = FindRemoteInput(player);
		return (remote != nullptr ? axisOf(remote->_pressedActions, PlayerAction::Left, PlayerAction::Right) : LevelHandler::GetHorizontalAxis(player));
	}

	float MpLevelHandler::GetVerticalAxis(Actors::Player* player)
	{
		const Actors::Multiplayer::MpPeerPlayer* remote = FindRemoteInput(player);
		return (remote != nullptr ? axisOf(remote->_pressedActions, PlayerAction::Up, PlayerAction::Down) : LevelHandler::GetVerticalAxis(player));
	}

	void MpLevelHandler::OnTouchEvent(const Vorn::TouchEvent& event)
	{
		LevelHandler::OnTouchEvent(event);

		UI::Multiplayer::MpInGameLobby* lobby = _inGameLobby.get();
		if (lobby == nullptr || !lobby->IsVisible() || _pauseMenu != nullptr || (_console != nullptr && _console->IsVisible())) {
			return;
		}
		if (event.type != Vorn::TouchEventType::Down && event.type != Vorn::TouchEventType::PointerDown) {
			return;
		}
		const Vorn::TouchEvent::Pointer* pointer = nullptr;
		for (std::int32_t i = 0; i < event.count && i < Vorn::TouchEvent::MaxPointers; i++) {
			if (event.pointers[i].id == event.actionIndex) {
				pointer = &event.pointers[i];
				break;
			}
		}
		if (pointer == nullptr) {
			return;
		}
		// The lobby lays its rows out around the view's centre in whole pixels.
		const Vorn::Vector2i viewSize = GetViewSize();
		const float px = pointer->x * float(viewSize.X);
		const float py = pointer->y * float(viewSize.Y);
		const float cx = float(viewSize.X / 2);
		const float cy = float(viewSize.Y / 2);
		const bool teamSelection = (lobby->UsesTeams() && lobby->IsTeamSelectionAllowed());
		const std::int32_t teamCount = lobby->GetTeamCount();

		if (within(py, cy + CharacterRowY, RowHalfHeight)) {
			for (std::int32_t i = 0; i < UI::Multiplayer::MpInGameLobby::CharacterCount; i++) {
				if (within(px, cx + float(i - 1) * CharacterSpacing, CharacterHalfWidth) && (lobby->GetAllowedPlayerTypes() & (1u << i)) != 0) {
					lobby->SetSelectedCharacter(i);
					lobby->SetFocusedRow(UI::Multiplayer::MpInGameLobby::Row::Character);
					lobby->ResetSelectionTime();
					return;
				}
			}
			return;
		}
		if (teamSelection && within(py, cy + TeamRowY, RowHalfHeight)) {
			// The teams, then the "Auto" entry one past the last.
			for (std::int32_t i = 0; i <= teamCount; i++) {
				if (within(px, cx - float(teamCount) * TeamHalfWidth + float(i) * TeamSpacing, TeamHalfWidth)) {
					lobby->SetSelectedTeam(i);
					lobby->SetFocusedRow(UI::Multiplayer::MpInGameLobby::Row::Teams);
					lobby->ResetSelectionTime();
					return;
				}
			}
			return;
		}
		const float confirmY = cy + (lobby->UsesTeams() ? ConfirmRowTeamsY : ConfirmRowY);
		if (within(py, confirmY, RowHalfHeight) && within(px, cx, ConfirmHalfWidth) && lobby->IsSelectedCharacterAllowed()) {
			const std::int32_t team = lobby->GetSelectedTeam();
			SendLevelLoadedOrCharacter(std::uint8_t(lobby->GetSelectedCharacter() + 1),
				teamSelection && team >= 0 && team < teamCount ? std::uint8_t(team) : UI::Multiplayer::MpInGameLobby::AutoTeam);
		}
	}
}
