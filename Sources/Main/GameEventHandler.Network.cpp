// Connecting to servers, creating them, and the network handler's side: admitting and refusing
// peers, authentication on both ends, the ping, departures, and the client's return to the menu.
// The level's own packets go on to the running multiplayer level.

#include "Main/GameEventHandler.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/MemoryStream.h"
#include "Vorn/Application.h"
#include "Vorn/Base/I18n.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/IScreenHandler.h"
#include "Zelk2/LevelHandler/LevelHandler.h"
#include "Zelk2/Multiplayer/Authentication.h"
#include "Zelk2/Multiplayer/MpLevelHandler.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/UI/DiscordRpcClient.h"
#include "Zelk2/UI/InGameConsole.h"
#include "Zelk2/UI/Menu/Core/MainMenu.h"
#include "Zelk2/UI/Menu/SimpleMessageSection.h"


using Haxel::Containers::ArrayView;
using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Zelk2::Multiplayer::ClientPacketType;
using Zelk2::Multiplayer::ConnectionResult;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::NetworkState;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::Reason;
using Zelk2::Multiplayer::ServerPacketType;

namespace
{
	namespace Authentication = Zelk2::Multiplayer::Authentication;

	/** Attempts to hand an authentication to the running level, and the time between two of them. */
	constexpr std::int32_t AuthForwardAttempts = 10;
	// The first attempt is made on arrival, so ten attempts span nine delays: a packet waits about
	// 4.5 seconds before its peer is kicked. A new level or a repeated packet from the peer uses
	// up attempts sooner.
	constexpr float AuthForwardDelaySeconds = 0.5f;

	/** Departures that complete a kick or a ban: their lines are records, never dropped. */
	bool isKickReason(Reason reason)
	{
		return reason == Reason::Kicked || reason == Reason::Banned || reason == Reason::CheatingDetected || reason == Reason::Idle;
	}

	// The view does not own the bytes: the stream must outlive it and must not be written to while
	// it is in use.
	ArrayView<const std::uint8_t> bytesOf(const Haxel::IO::MemoryStream& stream)
	{
		return ArrayView<const std::uint8_t>(stream.GetBuffer(), std::size_t(stream.GetSize()));
	}

	/** The message a disconnected client shows for `reason`; null for none (the user's own, or no such Reason). */
	const char* clientMessageOf(Reason reason)
	{
		for (const Zelk2::Multiplayer::ProtocolTables::ReasonRow& row : Zelk2::Multiplayer::ProtocolTables::Reasons) {
			if (row.Value == reason) {
				return row.ClientMessage;
			}
		}
		return nullptr;
	}

	/** What a reconnecting player gets back of the progress kept for it. */
	void restoreProgression(PeerDescriptor& descriptor, const PeerDescriptor& kept)
	{
		// Only game progress is taken over. Name, identifier, client flags and admin right come
		// from the new authentication and must not be overwritten by the kept record.
		descriptor.Team = kept.Team;
		descriptor.PreferredTeam = kept.PreferredTeam;
		descriptor.IsTeamLocked = kept.IsTeamLocked;
		descriptor.TeamChangeCooldown = kept.TeamChangeCooldown;
		descriptor.RankingScore = kept.RankingScore;
		descriptor.PositionInRound = kept.PositionInRound;
		descriptor.Points = kept.Points;
		descriptor.SpectateState = kept.SpectateState;
		descriptor.CarryOver = kept.CarryOver;
		descriptor.HasProgression = true;
		// 255 means that no type is set. A carried type of 255 with a preferred type of 1 restores
		// 1; when both are 255, the new descriptor keeps what it has.
		if (kept.CarryOver.Type != 255) {
			descriptor.PreferredPlayerType = kept.CarryOver.Type;
		} else if (kept.PreferredPlayerType != 255) {
			descriptor.PreferredPlayerType = kept.PreferredPlayerType;
		}
	}
}

// Any running network game is ended before its manager is replaced, so two never run side by side.
void GameEventHandler::ConnectToServer(StringView address, std::uint16_t port, StringView password)
{
	LOGI("Preparing connection to \"{}\"...", address);
	EndNetworkGame();
	_networkManager = std::make_unique<NetworkManager>();
	// A refused connection leaves this flag set. It must be cleared before the client starts, or
	// the packets of the new connection would be dropped as well.
	_ignorePackets.store(false, std::memory_order_release);
	// The password is in the configuration before the client thread that reads it starts.
	_networkManager->CreateClient(this, address, port, Authentication::ConnectDataClient, password);
}

// Prepares the configuration and the first level, then starts the server. Each failure after the
// manager is created ends the network game again, so a false result leaves no half-started server
// behind.
bool GameEventHandler::CreateServer(Zelk2::Multiplayer::ServerInitialization&& serverInit)
{
	EndNetworkGame();
	_networkManager = std::make_unique<NetworkManager>();

	Zelk2::Multiplayer::ServerConfiguration& configuration = serverInit.Configuration;
	if (configuration.ServerName.empty()) {
		configuration.ServerName = Vorn::I18n::Get().GetTranslation("Unnamed server");
	}
	// An index outside the playlist, such as 3 with three entries, leaves the level and settings
	// as the caller gave them. The check for an empty level name has to follow, because an entry
	// may supply that name.
	if (configuration.PlaylistIndex >= 0 && std::size_t(configuration.PlaylistIndex) < configuration.Playlist.size()) {
		const Zelk2::Multiplayer::PlaylistEntry& entry = configuration.Playlist[std::size_t(configuration.PlaylistIndex)];
		serverInit.InitialLevel.LevelName = entry.GetFullLevelName();
		configuration.ApplyPlaylistEntry(entry);
	}
	if (serverInit.InitialLevel.LevelName.empty()) {
		LOGE("Initial level is not specified");
		EndNetworkGame();
		return false;
	}
	if (!Zelk2::LevelHandler::LevelFileExists(serverInit.InitialLevel.LevelName)) {
		LOGE("Cannot find initial level \"{}\"", serverInit.InitialLevel.LevelName);
		EndNetworkGame();
		return false;
	}
	// This has to be read before the configuration is moved into the manager below.
	serverInit.InitialLevel.IsReforged = configuration.ReforgedGameplay;
	if (!_networkManager->CreateServer(this, std::move(configuration))) {
		EndNetworkGame();
		return false;
	}

	// The local configuration has been moved from, so the values to log are read back from the
	// manager.
	const Zelk2::Multiplayer::ServerConfiguration& running = _networkManager->GetServerConfiguration();
	LOGI("Creating {} server \"{}\" on port {}...", running.IsPrivate ? "private" : "public", running.ServerName, running.ServerPort);
	// The level is loaded later from the callback queue. A true result therefore means that the
	// server was created, not that its level runs; authentications arriving in between are held by
	// ForwardAuthentication().
	InvokeAsync([this, levelInit = std::move(serverInit.InitialLevel)]() mutable { StartServerLevel(levelInit); });
	return true;
}

void GameEventHandler::StartServerLevel(Zelk2::LevelInitialization& levelInit)
{
	std::shared_ptr<MpLevelHandler> level = Zelk2::IScreenHandler::Create<MpLevelHandler>(this, _networkManager.get());
	if (!level->Initialize(levelInit)) {
		// CreateServer() has already returned success by now, so no caller is left to tell about
		// the failure and the application quits.
		LOGE("Failed to load initial level \"{}\", shutting down server", levelInit.LevelName);
		Vorn::GetApplication().Quit();
		return;
	}
	SetCurrentHandler(std::move(level));
}

// An empty result admits the peer and a Reason refuses it. A server checks the protocol first and
// then the free places; a client uses the new connection to introduce itself.
ConnectionResult GameEventHandler::OnPeerConnected(const Peer& peer, std::uint32_t connectData)
{
	NetworkManager* manager = _networkManager.get();
	if (manager == nullptr) {
		// Only a manager this root controller owns reports here.
		return Reason::ServerNotReady;
	}
	const String address = manager->GetPeerAddress(peer);
	// Peers decide how often these lines come: on a server they share the manager's budget, in which
	// the refusals are records that are never dropped.
	if (manager->TakePeerLogLine()) {
		LOGI("Peer connected ({}) [{}]", address, peer);
	}

	if (manager->GetState() == NetworkState::Server) {
		if (connectData != Authentication::ConnectDataServer && connectData != Authentication::ConnectDataClient) {
			// The budget decides only whether the line is written. The refusal below happens
			// either way.
			if (manager->TakePeerRecordLine("Peer kicked: Incompatible protocol version")) {
				LOGI("Peer kicked ({}) [{}]: Incompatible protocol version", address, peer);
			}
			return Reason::IncompatibleVersion;
		}
		const std::uint32_t count = manager->GetPeerCount();
		const std::uint32_t maxCount = manager->GetServerConfigurationSnapshot()->MaxPlayerCount;
		// With a maximum of 8, a count of 7 still admits the peer and a count of 8 refuses it.
		if (count >= maxCount) {
			if (manager->TakePeerRecordLine("Peer kicked: Server is full")) {
				LOGI("Peer kicked ({}) [{}]: Server is full ({}/{} players)", address, peer, count, maxCount);
			}
			return Reason::ServerIsFull;
		}
		return {};
	}

	SendAuthentication(peer);
	return {};
}

void GameEventHandler::SendAuthentication(const Peer& peer)
{
	NetworkManager* manager = _networkManager.get();
	String name = Zelk2::PreferencesCache::GetDefaultPlayerName();
	if (name.empty()) {
		name = "Unknown";
	}
	const String shortName = ShortenPlayerName(name, Authentication::MaxPlayerNameLength);
	// The password below is a view into this snapshot, so the snapshot has to be held until the
	// request is written.
	const std::shared_ptr<const Zelk2::Multiplayer::ServerConfiguration> configuration = manager->GetServerConfigurationSnapshot();
	const StringView password = configuration->ServerPassword;
	Zelk2::UI::DiscordRpcClient& richPresence = Zelk2::UI::DiscordRpcClient::Get();
	const std::uint64_t chatUserId = (Zelk2::PreferencesCache::EnableDiscordIntegration && richPresence.IsConnected() ? richPresence.GetUserId() : 0);

	Haxel::IO::MemoryStream packet(std::int64_t(48 + password.size() + shortName.size()));
	Zelk2::Multiplayer::WriteAuthRequest(packet, Zelk2::PreferencesCache::UniquePlayerID, password, shortName, chatUserId,
		Zelk2::PreferencesCache::PlayerColors);
	manager->SendTo(peer, std::uint8_t(ClientPacketType::Auth), bytesOf(packet));
}

// A server tells its running level about the departure, while a client queues its way back to the
// menu. HandleAuthResponse() also calls this directly when the server refuses the protocol
// version.
void GameEventHandler::OnPeerDisconnected(const Peer& peer, Reason reason)
{
	NetworkManager* manager = _networkManager.get();
	if (manager == nullptr) {
		return;
	}
	if (manager->GetState() == NetworkState::Server) {
		// A held authentication goes with its peer; another peer may get the same handle later.
		_heldAuthentications.eraseUnorderedIf([&peer](const HeldAuthentication& held) { return held.HeldPeer == peer; });
	}
	// This may be null, in which case the line below is written without a player name.
	const std::shared_ptr<PeerDescriptor> descriptor = manager->GetPeerDescriptor(peer);
	const char* reasonText = NetworkManager::ReasonToString(reason);
	const bool logs = (isKickReason(reason) ? manager->TakePeerRecordLine(String::concatenate(StringView("Peer disconnected: "), StringView(reasonText)))
											: manager->TakePeerLogLine());
	if (!logs) {
		// Held back or folded: the budget of lines about peers is spent.
	} else if (descriptor != nullptr) {
		LOGI("Peer disconnected \"{}\" ({}) [{}]: {} ({})", descriptor->PlayerName, manager->GetPeerAddress(peer), peer, reasonText, std::uint32_t(reason));
	} else if (!peer.IsEmpty()) {
		LOGI("Peer disconnected ({}) [{}]: {} ({})", manager->GetPeerAddress(peer), peer, reasonText, std::uint32_t(reason));
	} else {
		LOGI("Peer disconnected [{}]: {} ({})", peer, reasonText, std::uint32_t(reason));
	}

	std::shared_ptr<MpLevelHandler> level = GetCurrentMpHandler();
	if (level != nullptr && level->IsServer()) {
		level->OnPeerDisconnected(peer);
	} else if (manager->GetState() != NetworkState::Server && !_isEndingNetworkGame.load(std::memory_order_acquire)) {
		// A disconnection the root controller asked for itself leads nowhere: whoever ended the game goes on.
		const std::uint32_t networkGame = _networkGameNumber.load(std::memory_order_acquire);
		// The number is taken now and compared when the callback runs. If the user has ended this
		// game or joined another by then, the late callback must not close the new one.
		InvokeAsync([this, reason, networkGame]() { HandleClientDisconnect(reason, networkGame); });
	}
	// This may be the last reference to the level, which must then be destroyed on the main thread
	// and not on the thread reporting the departure.
	ReleaseOnMainThread(std::move(level));
}

// The main-thread half of a client's disconnection: ends the network game, makes sure a main menu
// is shown, and puts the reason on it where there is one to show.
void GameEventHandler::HandleClientDisconnect(Reason reason, std::uint32_t networkGame)
{
	if (networkGame != _networkGameNumber.load(std::memory_order_acquire)) {
		// The game this step was queued for has ended already, and another may run now.
		return;
	}
	LOGI("Connection to the server ended: {} ({})", NetworkManager::ReasonToString(reason), std::uint32_t(reason));
	EndNetworkGame();
	Zelk2::UI::InGameConsole::ClearHistory();

	Zelk2::UI::Menu::MainMenu* menu = (_currentHandler != nullptr ? _currentHandler->As<Zelk2::UI::Menu::MainMenu>() : nullptr);
	if (menu != nullptr) {
		Zelk2::UI::Menu::MenuSection* top = menu->GetCurrentSection();
		// A message already on top is left in place, since a reset would take it away before the
		// user has read it.
		if (top == nullptr || top->As<Zelk2::UI::Menu::SimpleMessageSection>() == nullptr) {
			menu->Reset();
		}
	} else {
		std::shared_ptr<Zelk2::UI::Menu::MainMenu> created = Zelk2::IScreenHandler::Create<Zelk2::UI::Menu::MainMenu>(this, false);
		// The pointer is taken before the move. It stays valid because the menu is then owned as
		// the current handler.
		menu = created.get();
		SetCurrentHandler(std::move(created));
	}
	// Reasons without a message for the user lead to the menu silently.
	if (const char* message = clientMessageOf(reason)) {
		Zelk2::UI::Menu::SimpleMessageSection::Show(menu, Vorn::I18n::Get().GetTranslation(message), true);
	}
}

// Handles what must work without a level, and passes the rest on. A server answers pings and
// checks authentications itself; a client handles the server's answer to its own authentication.
void GameEventHandler::OnPacketReceived(const Peer& peer, std::uint8_t channel, std::uint8_t packetType, ArrayView<const std::uint8_t> data)
{
	NetworkManager* manager = _networkManager.get();
	if (manager == nullptr) {
		return;
	}
	if (manager->GetState() == NetworkState::Server) {
		if (packetType == std::uint8_t(ClientPacketType::Ping)) {
			// Answered here, so the ping also works while the server is changing levels.
			manager->SendTo(peer, std::uint8_t(ServerPacketType::Ping), {});
			return;
		}
		if (packetType == std::uint8_t(ClientPacketType::Auth)) {
			// Only an accepted request goes on to the level. A refused peer has already been
			// kicked, and one no longer connected has been dropped.
			if (AuthenticatePeer(peer, data)) {
				ForwardAuthentication(peer, channel, data);
			}
			return;
		}
		// Unlike an authentication, a packet that no level takes is not kept for later.
		static_cast<void>(ForwardPacket(peer, channel, packetType, data));
		return;
	}

	// Set once the server has refused this client, and in force until the next ConnectToServer().
	// What still arrives from the old connection must not reach a level.
	if (_ignorePackets.load(std::memory_order_acquire)) {
		return;
	}
	if (packetType == std::uint8_t(ServerPacketType::AuthResponse)) {
		HandleAuthResponse(peer, data);
		return;
	}
	static_cast<void>(ForwardPacket(peer, channel, packetType, data));
}

// Returns false both when no level runs and when the level does not take the packet, so callers
// cannot tell the two apart.
bool GameEventHandler::ForwardPacket(const Peer& peer, std::uint8_t channel, std::uint8_t packetType, ArrayView<const std::uint8_t> data)
{
	// A level packet means the same on either channel.
	static_cast<void>(channel);
	// This reference keeps the level alive during the call, even if the main thread changes levels
	// meanwhile. It is then handed back to be released there.
	std::shared_ptr<MpLevelHandler> level = GetCurrentMpHandler();
	const bool taken = (level != nullptr && level->OnPacketReceived(peer, packetType, data));
	ReleaseOnMainThread(std::move(level));
	return taken;
}

// Gives an accepted authentication to the level, or holds it for OnNetworkPass() to try again. The
// list of held packets has no lock, so whatever touches it must run on the same thread.
void GameEventHandler::ForwardAuthentication(const Peer& peer, std::uint8_t channel, ArrayView<const std::uint8_t> data)
{
	const std::uint8_t packetType = std::uint8_t(ClientPacketType::Auth);
	if (ForwardPacket(peer, channel, packetType, data)) {
		return;
	}
	// No level runs yet (the server is starting, or changing level): the packet waits for one, and the
	// other peers are served meanwhile. A peer that authenticates again while held keeps its attempts.
	HeldAuthentication* held = nullptr;
	for (HeldAuthentication& entry : _heldAuthentications) {
		if (entry.HeldPeer == peer) {
			held = &entry;
			break;
		}
	}
	if (held == nullptr) {
		// While others already wait, the stored generation stays as it is. Refreshing it here
		// could hide from them a level that came since the last pass.
		if (_heldAuthentications.empty()) {
			// Only a level made current from now on is news to this packet.
			_heldAuthenticationsGeneration = _mpHandlerGeneration.load(std::memory_order_acquire);
		}
		held = &_heldAuthentications.emplace_back();
		held->HeldPeer = peer;
	}
	// The latest packet replaces the one held before. Its bytes are copied because they are sent
	// again on a later pass, when the caller's view may be gone.
	held->Channel = channel;
	held->Data.clear();
	held->Data.append(data.begin(), data.end());
	held->Attempts++;
	held->LastAttempt = Vorn::TimeStamp::Now();
	if (held->Attempts >= AuthForwardAttempts) {
		// Erasing invalidates the pointer, so nothing may use the entry afterwards; the kick takes
		// the caller's peer instead.
		_heldAuthentications.erase(held);
		KickAsNotReady(peer);
	}
}

// Tries the held authentications again: all at once when a new level has become current, otherwise
// each one when its delay has passed.
void GameEventHandler::OnNetworkPass()
{
	if (_heldAuthentications.empty()) {
		return;
	}
	const std::uint32_t generation = _mpHandlerGeneration.load(std::memory_order_acquire);
	const bool levelCame = (generation != _heldAuthenticationsGeneration);
	// Stored before the loop, so a level that becomes current while the loop runs still counts as
	// new on the next pass.
	_heldAuthenticationsGeneration = generation;
	const std::uint8_t packetType = std::uint8_t(ClientPacketType::Auth);
	// The index moves on only when an entry stays. After an erase, the same position is looked at
	// again, as it may hold another entry.
	for (std::size_t i = 0; i < _heldAuthentications.size();) {
		HeldAuthentication& held = _heldAuthentications[i];
		if (!levelCame && Vorn::TimeStamp::SecondsSince(held.LastAttempt) < AuthForwardDelaySeconds) {
			i++;
			continue;
		}
		held.Attempts++;
		held.LastAttempt = Vorn::TimeStamp::Now();
		// Copied, because the entry is erased before the peer may have to be kicked.
		const Peer peer = held.HeldPeer;
		const bool taken = ForwardPacket(peer, held.Channel, packetType, ArrayView<const std::uint8_t>(held.Data.data(), held.Data.size()));
		// A ninth failed attempt keeps the entry and a tenth gives up. The entry is erased below
		// in both remaining cases, taken or given up.
		if (!taken && held.Attempts < AuthForwardAttempts) {
			i++;
			continue;
		}
		_heldAuthentications.erase(&_heldAuthentications[i]);
		if (!taken) {
			KickAsNotReady(peer);
		}
	}
}

void GameEventHandler::KickAsNotReady(const Peer& peer)
{
	NetworkManager* manager = _networkManager.get();
	if (manager->TakePeerRecordLine("Peer kicked: No level took the player in")) {
		const std::shared_ptr<PeerDescriptor> descriptor = manager->GetPeerDescriptor(peer);
		// A peer without a descriptor is logged with an empty name. The kick below does not depend
		// on whether a line was written.
		LOGI("Peer kicked \"{}\" ({}) [{}]: No level took the player in", descriptor != nullptr ? StringView(descriptor->PlayerName) : StringView(),
			manager->GetPeerAddress(peer), peer);
	}
	manager->Kick(peer, Reason::ServerNotReady);
}

// Checks the request, fills in the peer's descriptor, restores kept progress and answers the
// client. True tells the caller to pass the packet to the level; every false path leaves the level
// unaware of the peer.
bool GameEventHandler::AuthenticatePeer(const Peer& peer, ArrayView<const std::uint8_t> data)
{
	NetworkManager* manager = _networkManager.get();
	// On the network thread: one whole record, which a refresh meanwhile replaces rather than changes.
	const std::shared_ptr<const Zelk2::Multiplayer::ServerConfiguration> snapshot = manager->GetServerConfigurationSnapshot();
	const Zelk2::Multiplayer::ServerConfiguration& configuration = *snapshot;
	const String address = manager->GetPeerAddress(peer);
	Zelk2::Multiplayer::AuthRequest request;
	String idText;
	const Zelk2::Multiplayer::AuthVerdict verdict = Zelk2::Multiplayer::CheckAuthRequest(data, configuration, request, idText);
	if (!verdict.IsAccepted()) {
		if (!manager->TakePeerRecordLine(String::concatenate(StringView("Peer kicked: "), StringView(verdict.LogText)))) {
			// Folded into the count of its kind: the budget of lines about peers is spent.
		} else if (verdict.NamesPlayer) {
			// The name is logged only for verdicts that say the request names its player.
			LOGI("Peer kicked \"{}\" ({}) [{}]: {}", request.PlayerName, address, peer, verdict.LogText);
		} else {
			LOGI("Peer kicked ({}) [{}]: {}", address, peer, verdict.LogText);
		}
		manager->Kick(peer, verdict.RefusalReason);
		return false;
	}

	std::shared_ptr<PeerDescriptor> descriptor = manager->GetPeerDescriptor(peer);
	if (descriptor == nullptr) {
		// Not (or no longer) a connected peer: nobody is there to answer or to take in.
		if (manager->TakePeerLogLine()) {
			LOGW("Authentication of \"{}\" ({}) [{}] dropped: the peer is not connected", request.PlayerName, address, peer);
		}
		return false;
	}
	descriptor->UniquePlayerID = request.UniquePlayerID;
	descriptor->PlayerName = request.PlayerName;
	descriptor->ClientFlags = request.ClientFlags;
	descriptor->IsAdmin = configuration.AdminUniquePlayerIDs.contains(StringView(idText));
	// Release order makes the four fields written above visible to a thread that reads this flag
	// with acquire order.
	descriptor->IsAuthenticated.store(true, std::memory_order_release);

	// An entry that does not qualify is dropped all the same.
	if (std::shared_ptr<PeerDescriptor> kept = manager->TakeKeptProgression(idText)) {
		const std::int32_t window = configuration.ReconnectWindowSecs;
		// A window of zero or less turns restoring off. With a window of 60 seconds, a return
		// after 45 restores the progress and one after 61 starts afresh; taking the entry has
		// already removed it, so it serves one return at most.
		if (window > 0 && Vorn::TimeStamp::SecondsSince(kept->DisconnectTime) <= float(window) && kept->HasProgression) {
			restoreProgression(*descriptor, *kept);
			if (manager->TakePeerLogLine()) {
				LOGI("Peer \"{}\" [{}] reconnected, restoring progression{}", request.PlayerName, peer,
					(descriptor->SpectateState & 0x0F) != 0 ? " (as spectator)" : "");
			}
		}
	}

	if (manager->TakePeerLogLine()) {
		LOGI("Peer authenticated as \"{}\" ({}){} [{}]", request.PlayerName, address, descriptor->IsAdmin ? " [Admin]" : "", peer);
	}

	Haxel::IO::MemoryStream response(40);
	Zelk2::Multiplayer::WriteAuthResponse(response, configuration.UniqueServerID, manager->GetBoundPort());
	// Sent before the packet is handed to the level, so the client's answer is queued ahead of
	// anything the level sends in response.
	manager->SendTo(peer, std::uint8_t(ServerPacketType::AuthResponse), bytesOf(response));
	return true;
}

// The server's identity is stored whenever the answer carries one, even if that answer turns out
// to be a refusal.
void GameEventHandler::HandleAuthResponse(const Peer& peer, ArrayView<const std::uint8_t> data)
{
	Vorn::Uuid serverId;
	bool hasServerId = false;
	const bool accepted = Zelk2::Multiplayer::ReadAuthResponse(data, serverId, hasServerId);
	if (hasServerId) {
		// Content loading reads it on its own thread meanwhile.
		_networkManager->SetServerIdentity(serverId);
	}
	if (accepted) {
		return;
	}
	LOGI("Server does not accept protocol version {}, disconnecting", Authentication::ProtocolVersionText);
	// Set before the disconnection is reported, so that packets arriving while the main thread has
	// yet to end the game are ignored.
	_ignorePackets.store(true, std::memory_order_release);
	// Takes the same path as a lost connection: the return to the menu is queued with this reason,
	// which selects the message shown there.
	OnPeerDisconnected(peer, Reason::IncompatibleVersion);
}
