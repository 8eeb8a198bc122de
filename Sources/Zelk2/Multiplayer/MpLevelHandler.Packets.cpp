// What the multiplayer level does with the connection's packets and departures, and the messages it
// sends one peer. The least form of the dispatcher: the level handler's packets come with it.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/MemoryStream.h"
#include "Vorn/Base/I18n.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/UI/InGameConsole.h"

using Haxel::Containers::ArrayView;
using Haxel::Containers::StringView;

namespace Zelk2::Multiplayer
{
	namespace
	{
		/** `PlayerNotice` kind of a departure. */
		constexpr std::uint8_t NoticeDisconnected = 2;
		/** Message levels of the in-game console used here. */
		constexpr std::uint8_t EchoLevel = 1;
		constexpr std::uint8_t WarningLevel = 7;
		constexpr std::uint8_t ErrorLevel = 8;
		/** `_levelState` while a round runs. */
		constexpr std::uint8_t RoundRunning = 7;

		ArrayView<const std::uint8_t> bytesOf(const Haxel::IO::MemoryStream& stream)
		{
			return ArrayView<const std::uint8_t>(stream.GetBuffer(), std::size_t(stream.GetSize()));
		}
	}

	StringView MpLevelHandler::GetGameModeName(MpGameMode mode)
	{
		for (const ProtocolTables::GameModeRow& row : ProtocolTables::GameModes) {
			if (row.Value == mode && row.DisplayName != nullptr) {
				return row.DisplayName;
			}
		}
		return "Unknown";
	}

	std::uint64_t MpLevelHandler::GetPeerNoticeId(const PeerDescriptor& descriptor) noexcept
	{
		return descriptor.ConnectionNumber;
	}

	bool MpLevelHandler::OnPacketReceived(const Peer& peer, std::uint8_t channel, std::uint8_t packetType, ArrayView<const std::uint8_t> data)
	{
		static_cast<void>(channel);
		static_cast<void>(data);
		if (!_isServer || _networkManager == nullptr || packetType != std::uint8_t(ClientPacketType::Auth)) {
			return false;
		}
		std::shared_ptr<PeerDescriptor> descriptor = _networkManager->GetPeerDescriptor(peer);
		if (descriptor == nullptr) {
			return false;
		}
		descriptor->LevelState = PeerDescriptor::Authenticated;
		return true;
	}

	void MpLevelHandler::OnPeerDisconnected(const Peer& peer)
	{
		if (_networkManager == nullptr) {
			return;
		}
		std::shared_ptr<PeerDescriptor> descriptor = _networkManager->GetPeerDescriptor(peer);
		if (descriptor == nullptr) {
			return;
		}
		descriptor->LevelState = PeerDescriptor::Connected;
		if (!descriptor->IsAuthenticated.exchange(false)) {
			return;
		}
		const StringView name = descriptor->PlayerName;
		Haxel::IO::MemoryStream packet(std::int64_t(12 + name.size()));
		packet.WriteValue<std::uint8_t>(NoticeDisconnected);
		packet.WriteVariableUint64(GetPeerNoticeId(*descriptor));
		packet.WriteValue<std::uint8_t>(std::uint8_t(name.size()));
		packet.Write(name.data(), std::int64_t(name.size()));
		_networkManager->SendToFiltered([peer](const Peer& other) { return other != peer; }, NetworkChannel::Main,
			std::uint8_t(ServerPacketType::PlayerNotice), bytesOf(packet));
	}

	void MpLevelHandler::SendMessage(const Peer& peer, std::uint8_t level, StringView text)
	{
		if (!peer.IsEmpty()) {
			if (_isLocalSession || _networkManager == nullptr) {
				UI::InGameConsole::WriteLine(UI::MessageLevel(level), text);
				return;
			}
			Haxel::IO::MemoryStream packet(std::int64_t(7 + text.size()));
			packet.WriteVariableUint32(0);
			packet.WriteValue<std::uint8_t>(level);
			packet.WriteVariableUint32(std::uint32_t(text.size()));
			packet.Write(text.data(), std::int64_t(text.size()));
			_networkManager->SendTo(peer, std::uint8_t(ServerPacketType::ChatMessage), bytesOf(packet));
			return;
		}
		if (ContentResolver::Get().IsHeadless()) {
			switch (level) {
				case EchoLevel: LOGI("> \xE2\x94\x82 {}", text); break;
				case WarningLevel: LOGW("< \xE2\x94\x82 {}", text); break;
				case ErrorLevel: LOGE("< \xE2\x94\x82 {}", text); break;
				default: LOGI("< \xE2\x94\x82 {}", text); break;
			}
			return;
		}
		UI::InGameConsole::AppendMessage(text);
	}

	bool MpLevelHandler::SendJoinRefused(const Peer& peer, std::uint32_t raceFinish, std::uint8_t spectateState)
	{
		if ((spectateState & 0x0F) != 1) {
			return true;
		}
		if (raceFinish != 0) {
			SendMessage(peer, WarningLevel, Vorn::I18n::Get().GetTranslation("You have already finished the race, you can play again in the next round"));
			return false;
		}
		// The level's own fight: its boss-area broadcast makes the boss active, the boss's end lets it go.
		const bool bossActive = (_activeBoss != nullptr);
		if (_spawningEnabled && !bossActive && (_levelState != RoundRunning || _networkManager->GetServerConfiguration().AllowJoinDuringRound)) {
			return true;
		}
		SendMessage(peer, WarningLevel, Vorn::I18n::Get().GetTranslation("You cannot join the game right now"));
		return false;
	}
}
