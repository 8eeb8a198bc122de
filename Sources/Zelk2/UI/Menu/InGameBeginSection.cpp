/*
 * The entries of the pause menu are built from the state of the level each time the section is
 * shown, then drawn and chosen by keys or by touch. Both ways of choosing end in
 * ExecuteSelected(), which acts on the level, the lobby, the network or the container. The level
 * is looked up again through the container for every use, so no pointer to it is held here.
 * Drawing stores the height of each entry, and touch handling compares taps with those heights, so
 * taps depend on an earlier draw.
 */
#include "Zelk2/UI/Menu/InGameBeginSection.h"

#include "Shared/IO/MemoryStream.h"
#include "Vorn/Base/I18n.h"
#include "Zelk2/IRootController.h"
#include "Zelk2/LevelHandler/LevelHandler.h"
#include "Zelk2/Multiplayer/MpLevelHandler.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"
#include "Zelk2/Multiplayer/ProtocolTables.h"
#include "Zelk2/UI/Canvas.h"
#include "Zelk2/UI/Font.h"
#include "Zelk2/UI/Menu/Core/InGameMenu.h"
#include "Zelk2/UI/Menu/Multiplayer/InGameScoreboardSection.h"
#include "Zelk2/UI/Menu/Core/MenuContent.h"
#include "Zelk2/UI/Menu/Core/MenuHelpers.h"
#include "Zelk2/UI/Menu/Options/OptionsSection.h"
#include "Zelk2/UI/Multiplayer/MpInGameLobby.h"

#include <algorithm>
#include <cmath>
#include <memory>

using Haxel::Containers::StringView;

namespace Zelk2::UI::Menu
{
	namespace
	{
		/** The local player's descriptor: the first without a remote peer whose player exists. */
		std::shared_ptr<Zelk2::Multiplayer::PeerDescriptor> findLocalPlayerDescriptor(Zelk2::Multiplayer::NetworkManager& network)
		{
			// An empty RemotePeer marks a descriptor of this machine. The result shares ownership,
			// so the descriptor stays alive while the caller reads it.
			for (const auto& entry : network.GetPeers()) {
				if (entry.second != nullptr && entry.second->RemotePeer.IsEmpty() && entry.second->Player != nullptr) {
					return entry.second;
				}
			}
			return nullptr;
		}
	}

	InGameBeginSection::InGameBeginSection() : _selectedIndex(0), _animation(0.0f), _touchPointer(-1) {}

	InGameBeginSection::~InGameBeginSection() = default;

	LevelHandler* InGameBeginSection::GetLevel() const
	{
		// Null before the section has a container and in a container of another type; callers have
		// to check.
		InGameMenu* menu = (_root != nullptr ? _root->As<InGameMenu>() : nullptr);
		return (menu != nullptr ? menu->GetLevelHandler() : nullptr);
	}

	Zelk2::Multiplayer::MpLevelHandler* InGameBeginSection::GetMultiplayerLevel() const
	{
		LevelHandler* level = GetLevel();
		return (level != nullptr ? level->As<Zelk2::Multiplayer::MpLevelHandler>() : nullptr);
	}

	bool InGameBeginSection::IsOnlineGame() const
	{
		LevelHandler* level = GetLevel();
		// Without a level this is false, so the section then offers the entries of a local game.
		return level != nullptr && !level->IsLocalSession();
	}

	void InGameBeginSection::OnShow(IMenuContainer* root)
	{
		// Has to come first, as the lookups below reach the level through _root.
		MenuSection::OnShow(root);
		const bool local = !IsOnlineGame();
		bool spectating = false;
		bool spectateAllowed = false;
		// Without a multiplayer level or its network manager both flags stay false, and an online
		// game then offers "Change Character".
		if (Zelk2::Multiplayer::MpLevelHandler* level = GetMultiplayerLevel(); level != nullptr && level->GetNetworkManager() != nullptr) {
			Zelk2::Multiplayer::NetworkManager& network = *level->GetNetworkManager();
			if (std::shared_ptr<Zelk2::Multiplayer::PeerDescriptor> descriptor = findLocalPlayerDescriptor(network)) {
				// The low four bits say whether the player spectates; 0x10 only allows the free camera.
				spectating = ((descriptor->SpectateState & 0x0F) != 0);
			}
			spectateAllowed = network.GetServerConfiguration().EnableSpectate;
		}

		Vorn::I18n& i18n = Vorn::I18n::Get();
		auto add = [this, &i18n](ItemType type, const char* caption) {
			Item& item = _items.emplace_back();
			item.Type = type;
			item.Caption = i18n.GetTranslation(caption);
		};
		// The section can be shown repeatedly; without this the entries would pile up.
		_items.clear();
		add(ItemType::Resume, "Resume");
		if (!local) {
			// Spectating is tested before the server's setting, so a spectator can join again even
			// where spectating is not enabled.
			if (spectating) {
				add(ItemType::ChangeCharacter, "Join Game");
			} else if (spectateAllowed) {
				add(ItemType::Spectate, "Spectate");
			} else {
				add(ItemType::ChangeCharacter, "Change Character");
			}
		}
		add(ItemType::Options, "Options");
		add(ItemType::Exit, local ? "Save & Exit" : "Disconnect & Exit");

		_selectedIndex = 0;
		_animation = 0.0f;
		// A start of (0, 0) means no touch, so a finger still down from an earlier showing is
		// ignored until it is pressed again.
		_touchStart = Vorn::Vector2f();
		_touchLast = Vorn::Vector2f();
	}

	void InGameBeginSection::OnUpdate(float timeMult)
	{
		if (_animation < 1.0f) {
			// At a timeMult of 1 the animation takes 50 updates to go from 0 to 1.
			_animation = std::min(_animation + 0.02f * timeMult, 1.0f);
		}
		bool up, down, stepped;
		HandleNavigationRepeat(timeMult, up, down, stepped);

		if (_root->ActionHit(PlayerAction::Fire)) {
			ExecuteSelected();
			// The action may have switched to another section or resumed the level, so the rest of
			// the update is skipped.
			return;
		}
		if (_root->ActionHit(PlayerAction::Menu)) {
			ResumeLevel();
			return;
		}
		const std::int32_t count = std::int32_t(_items.size());
		// With no entries, moving up would give the index -1.
		if (count == 0) {
			return;
		}
		if (up) {
			// Online, Up on the first entry leaves for the scoreboard; only a local game wraps
			// here, for example from 0 to 2 with three entries.
			if (_selectedIndex == 0 && IsOnlineGame()) {
				OpenScoreboard();
				return;
			}
			// Decides only about the sound; the selection moves either way.
			if (stepped) {
				_root->PlaySfx(MenuSelectSound, 0.5f);
			}
			_animation = 0.0f;
			_selectedIndex = (_selectedIndex > 0 ? _selectedIndex - 1 : count - 1);
		} else if (down) {
			if (stepped) {
				_root->PlaySfx(MenuSelectSound, 0.5f);
			}
			_animation = 0.0f;
			_selectedIndex = (_selectedIndex + 1 < count ? _selectedIndex + 1 : 0);
		}
	}

	void InGameBeginSection::OpenScoreboard()
	{
		_root->PlaySfx(MenuSelectSound, 0.5f);
		_root->SwitchToSection(std::make_unique<InGameScoreboardSection>());
	}

	void InGameBeginSection::ResumeLevel()
	{
		if (LevelHandler* level = GetLevel()) {
			level->ResumeGame();
		}
	}

	void InGameBeginSection::ExecuteSelected()
	{
		// The cast turns a negative index into a huge one, so a single comparison covers both ends
		// and an empty list.
		if (std::size_t(_selectedIndex) >= _items.size()) {
			return;
		}
		_root->PlaySfx(MenuSelectSound, 0.6f);
		switch (_items[std::size_t(_selectedIndex)].Type) {
			case ItemType::Resume: {
				ResumeLevel();
				break;
			}
			case ItemType::Spectate: {
				Zelk2::Multiplayer::MpLevelHandler* level = GetMultiplayerLevel();
				// Leaving here skips ResumeLevel(), so the menu stays open.
				if (level == nullptr || level->GetPlayerCount() < 1 || level->GetNetworkManager() == nullptr) {
					break;
				}
				Zelk2::Multiplayer::NetworkManager& network = *level->GetNetworkManager();
				// The server recreates its own players at once, while a client can only ask for
				// it.
				if (level->IsServer()) {
					// Gathered first: recreating a player goes through the descriptors under their lock.
					Haxel::Containers::SmallVector<Actors::Player*, 4> players;
					for (const auto& entry : network.GetPeers()) {
						const Zelk2::Multiplayer::PeerDescriptor* descriptor = entry.second.get();
						if (descriptor != nullptr && descriptor->RemotePeer.IsEmpty() && descriptor->Player != nullptr &&
							(descriptor->SpectateState & 0x0F) == 0) {
							players.push_back(descriptor->Player);
						}
					}
					for (Actors::Player* player : players) {
						level->RecreatePlayer(player, 0x02);
					}
				} else {
					// The server decides; nothing changes here until it answers.
					Haxel::IO::MemoryStream packet(6);
					packet.WriteVariableUint32(level->GetLocalPlayerActorId());
					packet.WriteValue<std::uint8_t>(1);
					// The id is written with a variable length, so the size sent is taken from the
					// stream.
					network.SendToAll(Zelk2::Multiplayer::NetworkChannel::Main, std::uint8_t(Zelk2::Multiplayer::ClientPacketType::PlayerSpectateRequest),
						Haxel::Containers::ArrayView<const std::uint8_t>(packet.GetBuffer(), std::size_t(packet.GetSize())));
				}
				ResumeLevel();
				break;
			}
			case ItemType::ChangeCharacter: {
				Zelk2::Multiplayer::MpLevelHandler* level = GetMultiplayerLevel();
				UI::Multiplayer::MpInGameLobby* lobby = (level != nullptr ? level->GetInGameLobby() : nullptr);
				// A null level also leaves the lobby null, so the second test never dereferences a
				// null level.
				if (lobby == nullptr || level->GetNetworkManager() == nullptr) {
					break;
				}
				Zelk2::Multiplayer::NetworkManager& network = *level->GetNetworkManager();
				const Zelk2::Multiplayer::ServerConfiguration& configuration = network.GetServerConfiguration();
				lobby->SetAllowedPlayerTypes(configuration.AllowedPlayerTypes);
				// Precedes GetTeamCount() below, so that the count is read after the current
				// configuration has been applied.
				lobby->UpdateTeamSettings(configuration);
				lobby->SetFocusedRow(UI::Multiplayer::MpInGameLobby::Row::Character);
				// The "Auto" entry, one past the last team, stands in without a descriptor or for a team the lobby does not offer.
				std::int32_t team = lobby->GetTeamCount();
				if (std::shared_ptr<Zelk2::Multiplayer::PeerDescriptor> descriptor = network.GetLocalPeerDescriptor()) {
					// With two teams, 0 and 1 are kept, while 5 becomes 2, the "Auto" entry.
					team = std::min(std::int32_t(descriptor->Team), lobby->GetTeamCount());
				}
				lobby->SetSelectedTeam(team);
				lobby->SetVisible(true);
				ResumeLevel();
				break;
			}
			case ItemType::Options: {
				_root->SwitchToSection(std::make_unique<OptionsSection>());
				break;
			}
			case ItemType::Exit: {
				LevelHandler* level = GetLevel();
				if (IRootController* root = (level != nullptr ? level->GetRootController() : nullptr)) {
					// Whether there is a state to keep is the root controller's to say: an online game has none.
					static_cast<void>(root->SaveCurrentStateIfAny());
					// Saving comes before this because the state belongs to the level being left;
					// its result does not hold back the exit.
					root->GoToMainMenu(false);
				}
				break;
			}
		}
	}

	void InGameBeginSection::OnDraw(Canvas* canvas)
	{
		static_cast<void>(canvas);
		const Vorn::Recti bounds = _root->GetContentBounds();
		const float centerX = float(bounds.X) + float(bounds.W) / 2.0f;
		const float h = float(bounds.H);
		const float n = float(_items.size());
		const float gap = (bounds.H > 249 ? 34.0f : 26.0f);
		// More entries stand closer together: with the gap of 34, three are 50.56 apart and four
		// 44.08.
		const float step = (1.0f - 0.18f * n) * 36.0f + gap;
		// More entries also start higher: in a height of 300, three begin 75.6 below the top and
		// four 64.8.
		float y = float(bounds.Y) + 0.36f * h * (1.0f - 0.1f * n);

		std::int32_t charOffset = 0;
		for (std::size_t i = 0; i < _items.size(); i++, y += step) {
			Item& item = _items[i];
			item.Y = y;
			if (std::int32_t(i) == _selectedIndex) {
				// Grows from 0.5 to 1.1; an eased value of 1 gives 0.5 + 0.6, which meets the
				// fixed end size without a jump.
				const float size = (_animation <= 0.0f ? 0.5f : (_animation >= 1.0f ? 1.1f : 0.5f + 0.6f * EaseOutElastic(_animation)));
				_root->DrawStringGlow(item.Caption, charOffset, centerX, y, 710, Alignment::Center, Font::RandomColor, size, 0.7f, 1.1f, 1.1f, 0.4f, 0.9f,
					1.0f);
			} else {
				_root->DrawStringShadow(item.Caption, charOffset, centerX, y, 700, Alignment::Center, Font::DefaultColor, 0.9f, 0.0f, 4.0f, 4.0f, 0.4f,
					1.0f, 1.0f);
			}
		}
	}

	void InGameBeginSection::OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize)
	{
		// The width is a divisor below.
		if (viewSize.X <= 0) {
			return;
		}
		Vorn::Vector2f position;
		const bool located = GetChangedTouchPosition(event, viewSize, position);
		const Vorn::Vector2f point(position.X / float(viewSize.X), position.Y);
		const bool active = (_touchStart.X != 0.0f || _touchStart.Y != 0.0f);
		switch (event.type) {
			case Vorn::TouchEventType::Down:
				if (located) {
					_touchStart = point;
					// Starting both points together makes a tap without any Move event count as a
					// movement of 0.
					_touchLast = point;
					_touchPointer = event.actionIndex;
				}
				break;
			case Vorn::TouchEventType::Move:
				if (active) {
					// The finger that began the touch is followed, whichever one moved.
					const std::int32_t count = std::min(event.count, Vorn::TouchEvent::MaxPointers);
					for (std::int32_t i = 0; i < count; i++) {
						if (event.pointers[i].id == _touchPointer) {
							// Event positions are fractions of the view; only y is scaled, to
							// match the units of _touchStart.
							_touchLast = Vorn::Vector2f(event.pointers[i].x, event.pointers[i].y * float(viewSize.Y));
						}
					}
				}
				break;
			case Vorn::TouchEventType::Up: {
				if (!active) {
					break;
				}
				const Vorn::Vector2f start = _touchStart;
				// Cleared before any action, so every way out below leaves no touch active; the
				// copy serves the tests that follow.
				_touchStart = Vorn::Vector2f();
				const float dy = _touchLast.Y - start.Y;
				// A swipe from y 100 to 160 passes with its 60 pixels if it drifts sideways by
				// less than 0.3 of the width. In a local game it falls through and does nothing.
				if (dy > 50.0f && std::abs(_touchLast.X - start.X) < 0.3f && IsOnlineGame()) {
					OpenScoreboard();
					return;
				}
				// A tap moves less than 16 pixels vertically and begins between 0.28 and 0.72 of
				// the width.
				if (std::abs(dy) >= 16.0f || std::abs(start.X - 0.5f) >= 0.22f) {
					break;
				}
				for (std::size_t i = 0; i < _items.size(); i++) {
					// The first match wins: in a low view four entries are 36.08 apart, so their
					// 22-pixel reaches overlap and the upper entry takes the shared part.
					if (std::abs(start.Y - _items[i].Y) < 22.0f) {
						// Another entry needs two taps, one to select and one to perform; the
						// first entry, selected on showing, needs one.
						if (std::int32_t(i) == _selectedIndex) {
							ExecuteSelected();
						} else {
							_root->PlaySfx(MenuSelectSound, 0.5f);
							_animation = 0.0f;
							_selectedIndex = std::int32_t(i);
						}
						return;
					}
				}
				break;
			}
			default:
				break;
		}
	}
}
