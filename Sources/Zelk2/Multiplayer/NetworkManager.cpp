// The network manager's life and what it keeps per peer: descriptors, bans, kept progressions,
// departures reported to the webhook, and the refresh of the configuration.

#include "Zelk2/Multiplayer/NetworkManager.h"

#include "Shared/Base/DateTime.h"
#include "Shared/Base/Log.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/Multiplayer/MpLevelHandler.h"
#include "Zelk2/Multiplayer/ServerDiscovery.h"
#include "Zelk2/Multiplayer/WebhookClient.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"

using Haxel::Containers::SmallVector;
using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Zelk2::Multiplayer
{
	namespace
	{
		/** U+2003 EM SPACE, between an event's emoji and its text. */
		constexpr StringView EmSpace = "\xE2\x80\x83";
		constexpr std::uint32_t OnlineColor = 7327639;
		constexpr std::uint32_t KickColor = 15895426;
		constexpr std::uint32_t LeaveColor = 11056318;

		/** The webhook event, its emoji, the text after the name and the colour of a departure with `reason`. */
		struct DepartureEvent
		{
			WebhookEventType Event;
			StringView Prefix;
			StringView TextAfterName;
			std::uint32_t Color;
		};

		// Each TextAfterName begins with the two asterisks that close the bold opened before the
		// name in PostDepartureEvent(). Bans, cheating and idling all count as PlayerKicked, so
		// the webhook's one setting for that event governs the four; idling differs only in taking
		// the colour of an ordinary leave.
		DepartureEvent departureEventOf(Reason reason)
		{
			switch (reason) {
				case Reason::Kicked: return {WebhookEventType::PlayerKicked, "\xF0\x9F\x91\xA2", "** was kicked from the server", KickColor};
				case Reason::Banned: return {WebhookEventType::PlayerKicked, "\xE2\x9B\x94", "** was banned from the server", KickColor};
				case Reason::CheatingDetected: return {WebhookEventType::PlayerKicked, "\xF0\x9F\x9A\xA8", "** was kicked (cheating detected)", KickColor};
				case Reason::Idle: return {WebhookEventType::PlayerKicked, "\xF0\x9F\x92\xA4", "** was kicked (inactivity)", LeaveColor};
				default: return {WebhookEventType::PlayerDisconnected, "\xF0\x9F\x93\xA4", "** left the server", LeaveColor};
			}
		}

		/** A kick, a ban, cheating or idling forfeits the progress of the round. */
		bool discardsProgression(Reason reason)
		{
			// The same four reasons that departureEventOf() reports as PlayerKicked. The lists are
			// separate, so a new forfeiting reason has to be entered in both.
			return reason == Reason::Kicked || reason == Reason::Banned || reason == Reason::CheatingDetected || reason == Reason::Idle;
		}

		// Copies the bytes without a terminator, which is why the finished text is handed on with
		// its size.
		void append(SmallVector<char, 256>& buffer, StringView text)
		{
			buffer.append(text.begin(), text.end());
		}
	}

	// The configuration is non-null from here on, which GetServerConfiguration() relies on when it
	// dereferences without a test.
	NetworkManager::NetworkManager() : _serverConfig(std::make_shared<ServerConfiguration>()), _lastConnectionNumber(0) {}

	// After the swap the parameter holds the old record, so the lock covers no more than an
	// exchange of pointers. Callers pass a non-null record, since readers do not test for null.
	void NetworkManager::ReplaceServerConfiguration(std::shared_ptr<ServerConfiguration> configuration)
	{
		{
			std::lock_guard<std::mutex> lock(_serverConfigLock);
			_serverConfig.swap(configuration);
		}
		// The record replaced goes here, outside the lock, unless a snapshot still holds it.
		configuration.reset();
	}

	NetworkManager::~NetworkManager()
	{
		// Has to run here, while the discovery and webhook members still exist: a base destructor
		// can no longer reach this override. After an earlier Dispose() both pointers are null and
		// their steps are skipped.
		NetworkManager::Dispose();
		// The redirect that CreateClient() installs captures a bare `this`, so it must be gone
		// before the object is. Dispose() alone leaves it installed.
		ContentResolver::Get().SetContentPathOverride(nullptr);
		{
			Vorn::SpinLock::Guard guard(_peerDescriptorsLock);
			_peerDescriptors.clear();
			_keptProgressions.clear();
		}
		_webhook.reset();
		_discovery.reset();
	}

	void NetworkManager::EnsureLocalPeerDescriptor()
	{
		Vorn::SpinLock::Guard guard(_peerDescriptorsLock);
		// The empty Peer is the key of the host's own descriptor. One that exists already is kept
		// with all it holds.
		if (!_peerDescriptors.contains(Peer())) {
			_peerDescriptors.emplace(Peer(), std::make_shared<PeerDescriptor>());
		}
	}

	void NetworkManager::CreateClient(INetworkHandler* handler, StringView address, std::uint16_t defaultPort, std::uint32_t connectData)
	{
		CreateClient(handler, address, defaultPort, connectData, StringView());
	}

	void NetworkManager::CreateClient(INetworkHandler* handler, StringView address, std::uint16_t defaultPort, std::uint32_t connectData,
		StringView password)
	{
		// Tested before anything is touched, so a second call leaves the running session's
		// configuration and redirect as they were.
		if (GetHandler() != nullptr) {
			LOGE("Multiplayer client already created");
			return;
		}
		EnsureLocalPeerDescriptor();
		auto configuration = std::make_shared<ServerConfiguration>();
		configuration->ServerPassword = password;
		ReplaceServerConfiguration(std::move(configuration));
		ContentResolver::Get().SetContentPathOverride([this](StringView path) { return OnOverrideContentPath(path); });
		NetworkManagerBase::CreateClient(handler, address, defaultPort, connectData);
	}

	bool NetworkManager::CreateServer(INetworkHandler* handler, ServerConfiguration&& configuration)
	{
		EnsureLocalPeerDescriptor();
		auto taken = std::make_shared<ServerConfiguration>(std::move(configuration));
		// The id and the start time are filled in while no other thread can see the record, so
		// neither needs the configuration's lock.
		taken->UniqueServerID = MakeUniqueServerId(PreferencesCache::UniqueServerID, taken->ServerPort);
		// Milliseconds to whole seconds, the fraction dropped: 1700000000987 becomes 1700000000.
		taken->StartUnixTimestamp = std::uint64_t(Haxel::DateTime::UnixMillisecondsNow() / 1000);
		ReplaceServerConfiguration(std::move(taken));
		if (GetHandler() != nullptr) {
			return false;
		}
		if (!NetworkManagerBase::CreateServer(handler, _serverConfig->ServerPort)) {
			return false;
		}
		// A test transport stands in for every socket of the server: no WebSocket server, no discovery.
		const bool onTestTransport = (GetTestTransport() != nullptr);
		// WsPort 0 means no WebSocket server. The result is dropped on purpose: the server goes on
		// with its main transport when this one does not start.
		if (_serverConfig->WsPort != 0 && !onTestTransport) {
			static_cast<void>(StartWsServer(_serverConfig->WsPort, _serverConfig->WsCertPath, _serverConfig->WsKeyPath));
		}
		if (!_serverConfig->IsPrivate && !onTestTransport) {
			_discovery = std::make_unique<ServerDiscovery>(this);
		}
		if (!_serverConfig->WebhookUrl.empty()) {
			// The network thread runs already: a departure it posts comes after the server's online event.
			std::lock_guard<std::mutex> lock(_webhookLock);
			_webhook = std::make_unique<WebhookClient>(this);
			PostServerOnlineEvent();
		}
		return true;
	}

	void NetworkManager::CreateLocalSession(INetworkHandler* handler, ServerConfiguration&& configuration)
	{
		// Unlike CreateServer(), this leaves UniqueServerID as the caller's record has it and
		// makes neither a discovery nor a webhook client.
		EnsureLocalPeerDescriptor();
		auto taken = std::make_shared<ServerConfiguration>(std::move(configuration));
		taken->StartUnixTimestamp = std::uint64_t(Haxel::DateTime::UnixMillisecondsNow() / 1000);
		ReplaceServerConfiguration(std::move(taken));
		EnterLocalSession(handler);
	}

	void NetworkManager::Dispose()
	{
		if (_discovery != nullptr) {
			_discovery->Stop();
			_discovery.reset();
		}
		// The network thread posts departures to the webhook: it ends first, so that the webhook is not
		// let go of under it and the stop is the last event posted.
		NetworkManagerBase::Dispose();
		// Folded counts still gathering when the thread ended are written now rather than lost.
		_peerLogBudget.FlushAll();
		// Moved out under the lock and finished outside it: from then on PostToWebhook() finds
		// null and returns, instead of waiting while the client posts the stop and delivers its
		// queue.
		std::unique_ptr<WebhookClient> webhook;
		{
			std::lock_guard<std::mutex> lock(_webhookLock);
			webhook = std::move(_webhook);
		}
		if (webhook != nullptr) {
			webhook->OnServerStopped();
			webhook.reset();
		}
	}

	void NetworkManager::OnServerPass()
	{
		NetworkManagerBase::OnServerPass();
		_peerLogBudget.Flush();
	}

	void NetworkManager::SetServerIdentity(const Vorn::Uuid& id)
	{
		std::lock_guard<std::mutex> lock(_serverConfigLock);
		// Writes into the record in force rather than replacing it, so holders of a snapshot share
		// the change. The lock covers only readers that come through GetServerIdentity().
		_serverConfig->UniqueServerID = id;
	}

	Vorn::Uuid NetworkManager::GetServerIdentity() const
	{
		std::lock_guard<std::mutex> lock(_serverConfigLock);
		// The copy is made before the lock is let go, so the caller never gets half of an old id
		// and half of a new one.
		return _serverConfig->UniqueServerID;
	}

	Vorn::Uuid NetworkManager::MakeUniqueServerId(const Vorn::Uuid& installationId, std::uint16_t port)
	{
		// The first 14 bytes stay the installation's, so servers of one installation on different
		// ports get different ids, and the same port gives the same id again. Port 7438 (0x1D0E)
		// puts 0x0E in byte 14 and 0x1D in byte 15.
		Vorn::Uuid id = installationId;
		id.Bytes[14] = std::uint8_t(port & 0xFF);
		id.Bytes[15] = std::uint8_t(port >> 8);
		return id;
	}

	void NetworkManager::PostServerOnlineEvent()
	{
		// The caller holds `_webhookLock` and has just made the client, hence no null test.
		if (!_webhook->IsEventEnabled(WebhookEventType::ServerLifecycle)) {
			return;
		}
		SmallVector<char, 256> text;
		append(text, "\xF0\x9F\x9F\xA2");
		append(text, EmSpace);
		append(text, "**");
		WebhookClient::AppendEscapedName(text, _serverConfig->ServerName);
		append(text, "** is now online and accepting players");
		const String maxPlayers = Haxel::format("{}", _serverConfig->MaxPlayerCount);
		const WebhookClient::Field fields[] = {
			{"Game Mode", MpLevelHandler::GetGameModeName(_serverConfig->GameMode)},
			{"Gameplay", _serverConfig->ReforgedGameplay ? "Reforged" : "Legacy"},
			{"Max Players", maxPlayers},
		};
		_webhook->Enqueue(_webhook->BuildEmbedWithFields(StringView(text.data(), text.size()), fields, OnlineColor));
	}

	ConnectionResult NetworkManager::OnPeerConnected(const Peer& peer, std::uint32_t connectData)
	{
		// On a client there is neither a ban test nor a descriptor to make; the base's answer is
		// returned as it is.
		const bool isServer = (GetState() == NetworkState::Server);
		if (isServer) {
			const String address = GetPeerAddress(peer);
			// The network thread's call: the list is read from a snapshot that a refresh cannot change.
			const std::shared_ptr<const ServerConfiguration> configuration = GetServerConfigurationSnapshot();
			if (configuration->BannedIPAddresses.contains(StringView(address))) {
				// The budget decides only about the log line; the refusal below happens either
				// way. The kind names no peer, so that repeated refusals fold into one count.
				if (TakePeerRecordLine("Peer kicked: Banned by IP address")) {
					LOGI("Peer kicked \"<unknown>\" [{}] ({}): Banned by IP address", peer, address);
				}
				return Reason::Banned;
			}
		}
		// Asked without the descriptor lock. A new peer has no descriptor yet at this point, so a
		// look-up made while the decision is taken finds nothing.
		const ConnectionResult result = NetworkManagerBase::OnPeerConnected(peer, connectData);
		if (isServer && result.IsSuccessful()) {
			Vorn::SpinLock::Guard guard(_peerDescriptorsLock);
			// The look-up inserts a null entry for a new peer, filled at once under the same lock.
			// A descriptor already there is reused, and only the three fields below are renewed.
			std::shared_ptr<PeerDescriptor>& descriptor = _peerDescriptors[peer];
			if (descriptor == nullptr) {
				descriptor = std::make_shared<PeerDescriptor>();
			}
			descriptor->RemotePeer = peer;
			descriptor->ConnectTime = Vorn::TimeStamp::Now();
			// Incremented first, so the first peer gets 1. The counter changes under the
			// descriptor lock and no number is given twice in this manager's life.
			descriptor->ConnectionNumber = ++_lastConnectionNumber;
		}
		return result;
	}

	void NetworkManager::PurgeKeptProgressions(std::int32_t window)
	{
		// Without a window nothing may stay, including what was kept while an earlier
		// configuration had one.
		if (window <= 0) {
			_keptProgressions.clear();
			return;
		}
		for (auto it = _keptProgressions.begin(); it != _keptProgressions.end();) {
			// The iterator moves on before the erase, which would invalidate it. With a window of
			// 60, an entry 60 seconds old stays and one of 60.5 goes.
			auto current = it++;
			if (Vorn::TimeStamp::SecondsSince(current->second->DisconnectTime) > float(window)) {
				_keptProgressions.erase(current);
			}
		}
	}

	void NetworkManager::OnPeerDisconnected(const Peer& peer, Reason reason)
	{
		// Told first, while the peer's descriptor is still in the map and no lock is held, so the
		// handler can still look it up. Clients and local sessions get this call too, then return
		// below.
		if (INetworkHandler* handler = GetHandler()) {
			handler->OnPeerDisconnected(peer, reason);
		}
		// The empty Peer is the host's key, so the host's descriptor is never removed by this
		// path.
		if (GetState() != NetworkState::Server || peer.IsEmpty()) {
			return;
		}
		RemovePeer(peer);

		// Taken before the descriptor lock: it waits for nothing that lock guards.
		const std::shared_ptr<const ServerConfiguration> configuration = GetServerConfigurationSnapshot();
		const std::int32_t window = configuration->ReconnectWindowSecs;
		String name;
		std::uint32_t remaining = 0;
		{
			Vorn::SpinLock::Guard guard(_peerDescriptorsLock);
			auto found = _peerDescriptors.find(peer);
			if (found == _peerDescriptors.end()) {
				// A peer without a descriptor, such as one that was never accepted, leaves no
				// progress and no webhook event.
				return;
			}
			// The moved pointer keeps the descriptor alive past the erase. Clearing RemotePeer
			// shows anyone who still shares it that the connection is gone.
			std::shared_ptr<PeerDescriptor> descriptor = std::move(found->second);
			descriptor->RemotePeer = Peer();
			_peerDescriptors.erase(found);
			// Taken for the webhook, which is only looked at under its own lock below.
			name = descriptor->PlayerName;
			// Counted after the erase, so the leaver is not among them. It repeats the rule of
			// GetPeerCount(), which cannot be called here because it takes the lock already held.
			for (const auto& entry : _peerDescriptors) {
				remaining += (!entry.first.IsEmpty() || entry.second->Player != nullptr ? 1 : 0);
			}
			PurgeKeptProgressions(window);
			if (descriptor->HasProgression && window > 0) {
				if (discardsProgression(reason)) {
					if (TakePeerLogLine()) {
						LOGI("Progression of \"{}\" [{}] discarded: {}", descriptor->PlayerName, peer, ReasonToString(reason));
					}
				} else {
					// The moment from which PurgeKeptProgressions() measures the age. The table is
					// keyed by the player's id and not by Peer, so the entry can be found whatever
					// Peer the player returns as; a later departure with the same id replaces the
					// earlier one.
					descriptor->DisconnectTime = Vorn::TimeStamp::Now();
					_keptProgressions.insertOrAssign(FormatUniquePlayerId(descriptor->UniquePlayerID), std::move(descriptor));
				}
			}
		}
		// A peer that left before it had a name is not announced. The descriptor lock is released
		// by now, so the two locks are never nested here.
		if (!name.empty()) {
			std::lock_guard<std::mutex> lock(_webhookLock);
			if (_webhook != nullptr) {
				PostDepartureEvent(name, reason, remaining, configuration->MaxPlayerCount);
			}
		}
	}

	void NetworkManager::PostDepartureEvent(StringView name, Reason reason, std::uint32_t remaining, std::uint32_t maxPlayerCount)
	{
		// The caller holds `_webhookLock` and has tested the client. For Ann, idle, with 3 of 8
		// staying, the text after the emoji reads "Ann was kicked (inactivity) (3/8)", the name in
		// bold.
		const DepartureEvent event = departureEventOf(reason);
		if (!_webhook->IsEventEnabled(event.Event)) {
			return;
		}
		SmallVector<char, 256> text;
		append(text, event.Prefix);
		append(text, EmSpace);
		append(text, "**");
		WebhookClient::AppendEscapedName(text, name);
		append(text, event.TextAfterName);
		append(text, Haxel::format(" ({}/{})", remaining, maxPlayerCount));
		_webhook->Enqueue(_webhook->BuildEmbed(StringView(text.data(), text.size()), event.Color));
	}

	std::shared_ptr<PeerDescriptor> NetworkManager::GetPeerDescriptor(const Peer& peer)
	{
		if (peer.IsEmpty()) {
			return nullptr;
		}
		Vorn::SpinLock::Guard guard(_peerDescriptorsLock);
		auto found = _peerDescriptors.find(peer);
		// The shared pointer is copied under the lock, so the descriptor outlives a disconnect
		// that follows; its RemotePeer is then empty.
		return (found != _peerDescriptors.end() ? found->second : nullptr);
	}

	std::shared_ptr<PeerDescriptor> NetworkManager::GetOrCreateLocalPeerDescriptor(std::int32_t index)
	{
		// Index 0 or below gives the empty Peer, the host's key; index 1 gives Peer::Local(1).
		const Peer key = (index < 1 ? Peer() : Peer::Local(std::uint64_t(index)));
		Vorn::SpinLock::Guard guard(_peerDescriptorsLock);
		std::shared_ptr<PeerDescriptor>& descriptor = _peerDescriptors[key];
		if (descriptor == nullptr) {
			descriptor = std::make_shared<PeerDescriptor>();
		}
		return descriptor;
	}

	std::shared_ptr<PeerDescriptor> NetworkManager::GetLocalPeerDescriptor()
	{
		Vorn::SpinLock::Guard guard(_peerDescriptorsLock);
		auto found = _peerDescriptors.find(Peer());
		return (found != _peerDescriptors.end() ? found->second : nullptr);
	}

	std::uint32_t NetworkManager::GetPeerCount()
	{
		Vorn::SpinLock::Guard guard(_peerDescriptorsLock);
		std::uint32_t count = 0;
		for (const auto& entry : _peerDescriptors) {
			// The host's descriptor exists even when the host does not play, so it counts only
			// with a Player: two remote peers give 2, or 3 when the host plays as well.
			count += (!entry.first.IsEmpty() || entry.second->Player != nullptr ? 1 : 0);
		}
		return count;
	}

	std::shared_ptr<PeerDescriptor> NetworkManager::TakeKeptProgression(StringView uniquePlayerId)
	{
		Vorn::SpinLock::Guard guard(_peerDescriptorsLock);
		auto found = _keptProgressions.find(uniquePlayerId);
		if (found == _keptProgressions.end()) {
			return nullptr;
		}
		// Taken out and not copied, so a kept progression can be claimed once; a second call with
		// the same id returns null.
		std::shared_ptr<PeerDescriptor> kept = std::move(found->second);
		_keptProgressions.erase(found);
		return kept;
	}

	void NetworkManager::RefreshServerConfiguration()
	{
		// A configuration that came from no file has nothing to read again; the webhook and the
		// bans are then left alone too.
		if (_serverConfig->FilePath.empty()) {
			return;
		}
		// The file is read into a copy, which then takes the place of the record in force: the network
		// and discovery threads read the configuration meanwhile, and each sees one whole record.
		auto refreshed = std::make_shared<ServerConfiguration>(*_serverConfig);
		// Starts empty on each refresh, so every included file is read again. Since the record
		// began as a copy, a key deleted from the file keeps its former value.
		Vorn::HashMap<String, bool> includedFiles;
		FillServerConfigurationFromFile(refreshed->FilePath, *refreshed, includedFiles, 0);
		refreshed->ApplyPlaceholders();
		ReplaceServerConfiguration(std::move(refreshed));

		std::unique_ptr<WebhookClient> removed;
		{
			std::lock_guard<std::mutex> lock(_webhookLock);
			// Three cases: the address is gone, so the client is taken out; a client exists, so it
			// is configured anew; an address has appeared on a running server, so a client is
			// made. The last posts no online event, as the server has been up already.
			if (_webhook != nullptr && _serverConfig->WebhookUrl.empty()) {
				removed = std::move(_webhook);
			} else if (_webhook != nullptr) {
				_webhook->Configure();
			} else if (!_serverConfig->WebhookUrl.empty() && GetState() == NetworkState::Server) {
				_webhook = std::make_unique<WebhookClient>(this);
			}
		}
		// It delivers what is queued as it goes, outside the lock, so that the network thread's next departure does not wait for that.
		removed.reset();

		// Addresses are read after the descriptor lock is let go: they take the transport's own lock.
		struct Candidate
		{
			// Copies, because references into the map would not be valid once its lock is let go.
			Peer RemotePeer;
			String PlayerName;
			bool IsIdBanned;
		};
		SmallVector<Candidate, 16> candidates;
		{
			Vorn::SpinLock::Guard guard(_peerDescriptorsLock);
			for (const auto& entry : _peerDescriptors) {
				const PeerDescriptor& descriptor = *entry.second;
				// RemotePeer is set in OnPeerConnected() and cleared on departure, so the host's
				// own descriptor is passed over.
				if (!descriptor.RemotePeer.IsEmpty()) {
					// Compared as text, so a banned id matches only in the form
					// FormatUniquePlayerId() gives. Tested here because the id lives in the
					// descriptor, which the lock guards.
					const bool isIdBanned = _serverConfig->BannedUniquePlayerIDs.contains(StringView(FormatUniquePlayerId(descriptor.UniquePlayerID)));
					candidates.push_back(Candidate{descriptor.RemotePeer, descriptor.PlayerName, isIdBanned});
				}
			}
		}
		SmallVector<Peer, 16> banned;
		for (const Candidate& candidate : candidates) {
			const String address = GetPeerAddress(candidate.RemotePeer);
			// The address is tested first, so a peer banned both ways is logged once, by address,
			// and listed once.
			if (_serverConfig->BannedIPAddresses.contains(StringView(address))) {
				LOGW("Peer kicked \"{}\" [{}] ({}): Banned by IP address", candidate.PlayerName, candidate.RemotePeer, address);
			} else if (candidate.IsIdBanned) {
				LOGW("Peer kicked \"{}\" [{}] ({}): Banned by unique player ID", candidate.PlayerName, candidate.RemotePeer, address);
			} else {
				continue;
			}
			banned.push_back(candidate.RemotePeer);
		}
		// Kicked with no lock held, since a kick can lead to OnPeerDisconnected(), which takes the
		// descriptor lock and erases from the map. Reason::Banned also makes that call discard the
		// player's progress.
		for (const Peer& peer : banned) {
			Kick(peer, Reason::Banned);
		}
	}
}
