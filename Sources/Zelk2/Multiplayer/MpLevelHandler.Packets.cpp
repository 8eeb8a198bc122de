// What the multiplayer level does with the connection's packets and departures, and the messages it
// sends one peer. Every level packet comes through OnPacketReceived(): limited per peer on the server,
// decoded through the one reader of its layout, handled at once when it only keeps the books of peers,
// else posted to the main thread. Handlers whose subsystem is still to come take their packet and do
// the least of their work.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/IO/MemoryStream.h"
#include "Vorn/Base/Clock.h"
#include "Vorn/Base/I18n.h"
#include "Zelk2/Actors/Multiplayer/MpClientPlayer.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/IRootController.h"
#include "Zelk2/Multiplayer/LevelPacketHandling.h"
#include "Zelk2/Multiplayer/LevelPackets.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PacketReader.h"
#include "Zelk2/Multiplayer/PacketTypes.h"
#include "Zelk2/Multiplayer/PacketWriter.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"
#include "Zelk2/Tiles/TileMap.h"
#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Vorn/Audio/AudioStreamPlayer.h"
#include "Zelk2/UI/HUD.h"
#include "Zelk2/UI/InGameConsole.h"

#include <limits>
#include <type_traits>
#include <vector>

using Haxel::Containers::ArrayView;
using Haxel::Containers::StringView;

namespace Zelk2::Multiplayer
{
	using namespace PacketHandling;

	namespace
	{
		/** `PlayerNotice` kind of a departure. */
		constexpr std::uint8_t NoticeDisconnected = 2;
		/** Message levels of the in-game console used here. */
		constexpr std::uint8_t EchoLevel = 1;
		constexpr std::uint8_t WarningLevel = 7;
		constexpr std::uint8_t ErrorLevel = 8;

		/** The level packets' types run from 3; the client sends up to 37, the server up to 141. */
		constexpr std::uint8_t FirstLevelPacket = 3;
		// Both last types are inclusive. OnPacketReceived() tests the server's range on a client
		// and the client's range on the server, so type 38 is no level packet to a server but can
		// be one to a client.
		constexpr std::uint8_t LastClientPacket = 37;
		constexpr std::uint8_t LastServerPacket = 141;
		/** The server's events of the client's own player. */
		constexpr std::uint8_t FirstPlayerEvent = 131;
		/** What one peer may send in one window. */
		constexpr std::uint32_t MaxPacketsPerWindow = 300;
		// A window opens with the first packet that comes at least this long after the previous
		// one opened; it is not aligned to the clock's seconds.
		constexpr std::uint64_t PacketWindowMs = 1000;
		/** Message type of a player's chat line, shown as one's own line when it is. */
		constexpr std::uint8_t PlayerChatType = 4;
		// The number goes to the console as a `UI::MessageLevel`, just as the levels above do, so
		// an own chat line is written at the same level as `EchoLevel`.
		constexpr std::uint8_t OwnChatType = 1;
		/** A client may ask for the complete actor state once a second. */
		constexpr std::uint64_t ForceResyncIntervalMs = 1000;

		/**
			The peer whose packet the network thread hands to its handlers now: what they post with
			InvokeAsync() counts against that peer until it runs or is dropped. Its descriptor is looked up
			at the first post.
		*/
		struct PacketSender
		{
			// Compared with the level that posts: an action posted through another level while
			// this packet is handled is not counted.
			const MpLevelHandler* Level;
			// Points at the caller's peer, so it holds only while the PacketSenderScope that set
			// it is alive.
			const Peer* Sender;
			std::shared_ptr<PeerDescriptor> Descriptor;
			// Kept apart from `Descriptor` so that a lookup that found nothing is remembered too
			// and not repeated at each further post of the same packet.
			bool LookedUp;
		};
		// One per thread: a post from the main thread, or from any thread not inside a
		// PacketSenderScope, finds null here and goes uncounted.
		thread_local PacketSender* currentSender = nullptr;

		/** While the dispatcher hands one packet to its handlers. */
		class PacketSenderScope
		{
		public:
			// Keeps the sender that was set before, so scopes may nest; each must end on the
			// thread that made it, in reverse order, as a local variable does.
			PacketSenderScope(const MpLevelHandler* level, const Peer& sender) : _sender{level, &sender, nullptr, false}, _previous(currentSender)
			{
				currentSender = &_sender;
			}
			~PacketSenderScope()
			{
				currentSender = _previous;
			}
			// `currentSender` points into this very object, so a copy would leave the pointer on
			// the wrong one.
			PacketSenderScope(const PacketSenderScope&) = delete;
			PacketSenderScope& operator=(const PacketSenderScope&) = delete;

		private:
			PacketSender _sender;
			PacketSender* _previous;
		};

		/** One waiting action of a peer, counted from its post until the action is destroyed, run or not. */
		class PendingPeerAction
		{
		public:
			// The descriptor must not be null, since it is counted on at once. Sharing its
			// ownership keeps the counter alive until the action is gone, even if the peer has
			// left the manager by then.
			explicit PendingPeerAction(std::shared_ptr<PeerDescriptor> descriptor) : _descriptor(std::move(descriptor))
			{
				_descriptor->PendingActions.fetch_add(1, std::memory_order_relaxed);
			}
			// Moving a shared_ptr leaves the source null, and the destructor skips a null
			// descriptor. However often the closure is moved on its way to the queue, one post is
			// therefore taken off the count once.
			PendingPeerAction(PendingPeerAction&& other) noexcept = default;
			PendingPeerAction& operator=(PendingPeerAction&&) = delete;
			PendingPeerAction(const PendingPeerAction&) = delete;
			PendingPeerAction& operator=(const PendingPeerAction&) = delete;
			~PendingPeerAction()
			{
				if (_descriptor == nullptr) {
					return;
				}
				// The last one out lets the peer be named again the next time its actions pile up.
				const std::uint32_t before = _descriptor->PendingActions.fetch_sub(1, std::memory_order_acq_rel);
				// `before` is the value ahead of the subtraction and may carry the
				// `PendingActionsNamed` bit, which is no part of the count. With the bit set and
				// one action left, the masked value is 1: this was the last action and the bit is
				// cleared. With two left it is 2 and the bit stays.
				if ((before & ~PeerDescriptor::PendingActionsNamed) == 1) {
					_descriptor->PendingActions.fetch_and(~PeerDescriptor::PendingActionsNamed, std::memory_order_relaxed);
				}
			}

		private:
			std::shared_ptr<PeerDescriptor> _descriptor;
		};
	}

	// Searches the table row by row. A mode without a row, or whose row has no display name, gives
	// "Unknown", so the result can be shown without a check.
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

	// Posts an action to the main thread, tied to this level through a weak owner. If the calling
	// thread is handling a packet for this level, the action is first wrapped so that it counts
	// against the sending peer, which is what OnPacketReceived() measures a backlog by.
	void MpLevelHandler::InvokeAsync(Haxel::Containers::Function<void()>&& action)
	{
		// The owner is made at the first post because weak_from_this() gives an empty pointer
		// until a shared_ptr owns the level, as during its constructor. Posts can come from
		// several threads, and call_once lets one of them make it while the others wait.
		std::call_once(_actionOwnerMade, [this]() { _actionOwner = std::weak_ptr<void>(weak_from_this()); });
		PacketSender* sender = currentSender;
		if (sender != nullptr && sender->Level == this) {
			if (!sender->LookedUp) {
				sender->LookedUp = true;
				sender->Descriptor = (_networkManager != nullptr ? _networkManager->GetPeerDescriptor(*sender->Sender) : nullptr);
			}
			if (sender->Descriptor != nullptr) {
				// The count goes up while this closure is built, before the post, so the main
				// thread cannot finish the action ahead of its being counted. It goes down when
				// the closure is destroyed, which also covers an action that never ran.
				Haxel::Containers::Function<void()> counted = [pending = PendingPeerAction(sender->Descriptor), action = std::move(action)]() { action(); };
				_root->InvokeAsyncWithOwner(std::weak_ptr<void>(_actionOwner), std::move(counted));
				return;
			}
		}
		// Uncounted: posts outside a server's packet handling, and those for a peer whose
		// descriptor was not found.
		_root->InvokeAsyncWithOwner(std::weak_ptr<void>(_actionOwner), std::move(action));
	}

	namespace
	{
		/** A filter passing the peers whose descriptor passes `test`. */
		template<class TTest>
		MpLevelHandler::PeerFilter byDescriptor(NetworkManager* manager, TTest test)
		{
			// The manager is held as a plain pointer, so a filter must not outlive it. The
			// descriptor is looked up anew at each call, so a kept filter follows the peer's
			// current state. A peer without a descriptor, or a level without a manager, fails
			// every such filter.
			return [manager, test](const Peer& peer) {
				const std::shared_ptr<PeerDescriptor> descriptor = (manager != nullptr ? manager->GetPeerDescriptor(peer) : nullptr);
				return (descriptor != nullptr && test(*descriptor));
			};
		}

		// Strictly above `LevelLoaded`: a peer that has loaded the level but not gone further is
		// not in game yet. OnPacketReceived() makes the same comparison for itself.
		bool inGame(const PeerDescriptor& descriptor)
		{
			return descriptor.LevelState.load() > PeerDescriptor::LevelLoaded;
		}
	}

	MpLevelHandler::PeerFilter MpLevelHandler::IsPeerInGame() const
	{
		return byDescriptor(_networkManager, inGame);
	}

	MpLevelHandler::PeerFilter MpLevelHandler::IsPeerInGameOrSelf(const Peer& self) const
	{
		PeerFilter filter = IsPeerInGame();
		// `self` is captured by value, so the filter stays usable after the caller's reference is
		// gone. The comparison comes first, which lets the peer itself pass without a descriptor
		// lookup and whatever its state.
		return [self, filter = std::move(filter)](const Peer& peer) { return peer == self || filter(peer); };
	}

	MpLevelHandler::PeerFilter MpLevelHandler::IsOtherPeerInGame(const Peer& self) const
	{
		PeerFilter filter = IsPeerInGame();
		return [self, filter = std::move(filter)](const Peer& peer) { return peer != self && filter(peer); };
	}

	// Includes the peers in game, since their state lies above `LevelLoaded`.
	MpLevelHandler::PeerFilter MpLevelHandler::IsPeerLevelLoaded() const
	{
		return byDescriptor(_networkManager, [](const PeerDescriptor& descriptor) { return descriptor.LevelState.load() >= PeerDescriptor::LevelLoaded; });
	}

	// Passes the peers whose state has moved on from `Connected`. OnPeerDisconnected() sets that
	// state again, so a departed peer stops passing as well.
	MpLevelHandler::PeerFilter MpLevelHandler::IsPeerConnected() const
	{
		return byDescriptor(_networkManager, [](const PeerDescriptor& descriptor) { return descriptor.LevelState.load() != PeerDescriptor::Connected; });
	}

	MpLevelHandler::PeerFilter MpLevelHandler::IsPeerAuthenticated() const
	{
		return byDescriptor(_networkManager, [](const PeerDescriptor& descriptor) { return descriptor.IsAuthenticated.load(); });
	}

	// Compares peers alone and needs no descriptor, so peers that are not authenticated or have no
	// level loaded pass too.
	MpLevelHandler::PeerFilter MpLevelHandler::IsOtherPeer(const Peer& self)
	{
		return [self](const Peer& peer) { return peer != self; };
	}

	// The handlers of server packets take this as the client's own player. It is null while no
	// player exists, and since actions run later than their packet arrived, each must check it
	// when it runs.
	Actors::Player* MpLevelHandler::getFirstPlayer() const
	{
		return (!_players.empty() ? _players[0] : nullptr);
	}

	// Counts one packet and says whether it may pass. It changes the descriptor's counters without
	// a lock of its own, so it has to be called as OnPacketReceived() does, inside
	// VisitPeerDescriptor().
	MpLevelHandler::PacketAdmission MpLevelHandler::admitPacket(PeerDescriptor& descriptor, std::uint64_t now) noexcept
	{
		// The packet that opens a window is its first, hence a count of 1. Dropped packets do not
		// move the start, so a peer that keeps flooding is still admitted again once the window
		// has passed.
		if (now - descriptor.PacketWindowStart >= PacketWindowMs) {
			descriptor.PacketWindowStart = now;
			descriptor.PacketCount = 1;
			return PacketAdmission::Admitted;
		}
		// The count stops one past the limit: a flooding peer is named once per window.
		if (descriptor.PacketCount <= MaxPacketsPerWindow) {
			descriptor.PacketCount++;
		}
		if (descriptor.PacketCount <= MaxPacketsPerWindow) {
			return PacketAdmission::Admitted;
		}
		// Traced with the limit of 300: packets 1 to 300 are admitted. Packet 301 raises the count
		// to 301, is reported as the first dropped, and moves the count on to 302. Packet 302 and
		// later ones find 302, change nothing and are plainly dropped until a new window opens.
		if (descriptor.PacketCount == MaxPacketsPerWindow + 1) {
			descriptor.PacketCount++;
			return PacketAdmission::FirstDropped;
		}
		return PacketAdmission::Dropped;
	}

	// Returns true when the packet is dealt with, which includes dropping it, and false when the
	// level does not take it. A client only checks the type's range before dispatching. The server
	// checks in turn the rate, the backlog, the type, authentication and the resync interval, and
	// then dispatches.
	bool MpLevelHandler::OnPacketReceived(const Peer& peer, std::uint8_t packetType, ArrayView<const std::uint8_t> data)
	{
		// Pairs with the release store in HandleServerPacketLoadLevel(): once a level change has
		// begun, this level takes no more packets.
		if (_levelChangePending.load(std::memory_order_acquire)) {
			return false;
		}
		if (!_isServer) {
			if (packetType < FirstLevelPacket || packetType > LastServerPacket) {
				return false;
			}
			return dispatchServerPacket(peer, ServerPacketType(packetType), data);
		}

		// The sender's books are kept under the peer map's lock, which every packet takes: its descriptor
		// is read there and not held beyond it.
		const std::uint64_t now = NowMs();
		// These defaults stand when there is no manager or no descriptor for the peer. Such a
		// packet is not limited, but it counts as unauthenticated, so only the `Auth` type gets
		// further.
		PacketAdmission admission = PacketAdmission::Admitted;
		bool authenticated = false;
		bool inGame = false;
		std::uint32_t pendingActions = 0;
		bool resyncDue = false;
		if (_networkManager != nullptr) {
			static_cast<void>(_networkManager->VisitPeerDescriptor(peer, [&](PeerDescriptor& descriptor) {
				// Counted ahead of any look at the type, so packets outside the level's range use
				// up the peer's allowance too, and beyond the limit they are dropped like the
				// rest.
				admission = admitPacket(descriptor, now);
				authenticated = descriptor.IsAuthenticated.load();
				inGame = (descriptor.LevelState.load() > PeerDescriptor::LevelLoaded);
				pendingActions = descriptor.PendingActions.load(std::memory_order_acquire);
				// The bit that remembers the warning is masked out, or it would make the count
				// look enormous and block the peer for good.
				const bool backlogged = ((pendingActions & ~PeerDescriptor::PendingActionsNamed) >= MaxPendingPeerActions);
				if (backlogged) {
					// Named once for as long as its actions pile up.
					pendingActions = descriptor.PendingActions.fetch_or(PeerDescriptor::PendingActionsNamed, std::memory_order_acq_rel);
				}
				// A complete update is large and reliable: a peer in game may ask for one once a second.
				if (admission == PacketAdmission::Admitted && !backlogged && inGame && packetType == std::uint8_t(ClientPacketType::ForceResyncActors) &&
					(descriptor.LastForceResyncTime == 0 || now - descriptor.LastForceResyncTime >= ForceResyncIntervalMs)) {
					// The time moves only when the request is let through, so one refused for
					// rate, backlog or coming too early does not push the next chance further
					// away. A time of 0 means none was granted yet.
					descriptor.LastForceResyncTime = now;
					resyncDue = true;
				}
			}));
		}
		if (admission != PacketAdmission::Admitted) {
			if (admission == PacketAdmission::FirstDropped) {
				// `FirstDropped` can only have come from the visit above, so the manager exists
				// here. The descriptor is looked up again because the visited one is not kept; if
				// the peer has gone meanwhile, the name is logged empty.
				const std::shared_ptr<PeerDescriptor> descriptor = _networkManager->GetPeerDescriptor(peer);
				LOGW("Peer \"{}\" [{}] exceeded the packet rate limit, dropping further packets this second",
					descriptor != nullptr ? StringView(descriptor->PlayerName) : StringView(), peer);
			}
			return true;
		}
		// A stalled main thread (a load, a long frame) must not pile up copies of a peer's packets.
		if ((pendingActions & ~PeerDescriptor::PendingActionsNamed) >= MaxPendingPeerActions) {
			if ((pendingActions & PeerDescriptor::PendingActionsNamed) == 0) {
				const std::shared_ptr<PeerDescriptor> descriptor = _networkManager->GetPeerDescriptor(peer);
				LOGW("Peer \"{}\" [{}] has {} actions waiting for the level, dropping its packets until they ran",
					descriptor != nullptr ? StringView(descriptor->PlayerName) : StringView(), peer, MaxPendingPeerActions);
			}
			return true;
		}
		if (packetType < FirstLevelPacket || packetType > LastClientPacket) {
			return false;
		}
		// Only the root controller's word that a peer is authenticated comes before authentication.
		if (packetType != std::uint8_t(ClientPacketType::Auth) && !authenticated) {
			return true;
		}
		if (packetType == std::uint8_t(ClientPacketType::ForceResyncActors) && !resyncDue) {
			return true;
		}
		// Has to be a named local: it lives until the dispatch has returned, and every
		// InvokeAsync() the handlers make on this thread meanwhile is charged to `peer`. An
		// unnamed temporary would end before the dispatch began.
		const PacketSenderScope sender(this, peer);
		return dispatchClientPacket(peer, inGame, ClientPacketType(packetType), data);
	}

	// `inGame` is the state read under the peer map's lock when the packet was admitted. `Rpc` and
	// `ForceResyncActors` from a peer not in game are swallowed here with true; the other handlers
	// get no such check from this switch.
	bool MpLevelHandler::dispatchClientPacket(const Peer& peer, bool inGame, ClientPacketType packetType, PacketData data)
	{
		switch (packetType) {
			case ClientPacketType::Rpc: return (inGame ? HandleClientPacketRpc(peer, data) : true);
			case ClientPacketType::Auth: return OnPeerAuthenticated(peer);
			case ClientPacketType::LevelReady: return HandleClientPacketLevelReady(peer, data);
			case ClientPacketType::ChatMessage: return HandleClientPacketChatMessage(peer, data);
			case ClientPacketType::ValidateAssetsResponse: return HandleClientPacketValidateAssetsResponse(peer, data);
			case ClientPacketType::ForceResyncActors: return (inGame ? HandleClientPacketForceResyncActors(peer, data) : true);
			case ClientPacketType::PlayerReady: return HandleClientPacketPlayerReady(peer, data);
			case ClientPacketType::PlayerUpdate: return HandleClientPacketPlayerUpdate(peer, data);
			case ClientPacketType::PlayerKeyPress: return HandleClientPacketPlayerKeyPress(peer, data);
			case ClientPacketType::PlayerChangeWeapon: return HandleClientPacketPlayerChangeWeapon(peer, data);
			case ClientPacketType::PlayerSpectateRequest: return HandleClientPacketPlayerSpectateRequest(peer, data);
			case ClientPacketType::PlayerAckWarped: return HandleClientPacketPlayerAckWarped(peer, data);
			case ClientPacketType::PlayerChangeCharacter: return HandleClientPacketPlayerChangeCharacter(peer, data);
			case ClientPacketType::PlayerChangeTeamRequest: return HandleClientPacketPlayerChangeTeamRequest(peer, data);
			// The range check lets through every number from 3 to 37, and those without a case end
			// here as not handled.
			default: return false;
		}
	}

	// Runs on the thread that received the packet. Each handler either reads its packet here and
	// posts the result, or posts a copy of the bytes and reads them on the main thread.
	bool MpLevelHandler::dispatchServerPacket(const Peer& peer, ServerPacketType packetType, PacketData data)
	{
		if (std::uint8_t(packetType) >= FirstPlayerEvent) {
			// The events of a player are the client's own player's alone.
			PacketReader reader(data);
			std::uint32_t actorId = 0;
			static_cast<void>(reader.ReadVariable(actorId));
			if (actorId != _localActorId.load(std::memory_order_relaxed)) {
				// An event for another actor is taken without effect, but a number that names no
				// packet is still reported as not handled, as the switch below would do.
				return (GetPacketName(packetType) != nullptr);
			}
		}
		switch (packetType) {
			case ServerPacketType::Rpc: return HandleServerPacketRpc(peer, data);
			case ServerPacketType::PlayerNotice: return HandleServerPacketPlayerNotice(peer, data);
			case ServerPacketType::LoadLevel: return HandleServerPacketLoadLevel(peer, data);
			case ServerPacketType::LevelSetProperty: return HandleServerPacketLevelSetProperty(peer, data);
			case ServerPacketType::ShowInGameLobby: return HandleServerPacketShowInGameLobby(peer, data);
			case ServerPacketType::FadeOut: return HandleServerPacketFadeOut(peer, data);
			case ServerPacketType::PlaySfx: return HandleServerPacketPlaySfx(peer, data);
			case ServerPacketType::PlayCommonSfx: return HandleServerPacketPlayCommonSfx(peer, data);
			case ServerPacketType::ShowAlert: return HandleServerPacketShowAlert(peer, data);
			case ServerPacketType::ChatMessage: return HandleServerPacketChatMessage(peer, data);
			case ServerPacketType::SyncTileMap: return HandleServerPacketSyncTileMap(peer, data);
			case ServerPacketType::SetTrigger: return HandleServerPacketSetTrigger(peer, data);
			case ServerPacketType::AdvanceTileAnimation: return HandleServerPacketAdvanceTileAnimation(peer, data);
			case ServerPacketType::CreateDebris: return HandleServerPacketCreateDebris(peer, data);
			case ServerPacketType::StopSfx: return HandleServerPacketStopSfx(peer, data);
			case ServerPacketType::CreateControllablePlayer: return HandleServerPacketCreateControllablePlayer(peer, data);
			case ServerPacketType::CreateRemoteActor: return HandleServerPacketCreateRemoteActor(peer, data);
			case ServerPacketType::CreateMirroredActor: return HandleServerPacketCreateMirroredActor(peer, data);
			case ServerPacketType::DestroyRemoteActor: return HandleServerPacketDestroyRemoteActor(peer, data);
			case ServerPacketType::UpdateAllActors: return HandleServerPacketUpdateAllActors(peer, data);
			case ServerPacketType::ChangeRemoteActorMetadata: return HandleServerPacketChangeRemoteActorMetadata(peer, data);
			case ServerPacketType::MarkRemoteActorAsPlayer: return HandleServerPacketMarkRemoteActorAsPlayer(peer, data);
			case ServerPacketType::UpdatePositionsInRound: return HandleServerPacketUpdatePositionsInRound(peer, data);
			case ServerPacketType::SyncMinimapTrack: return HandleServerPacketSyncMinimapTrack(peer, data);
			case ServerPacketType::SyncTeamScores: return HandleServerPacketSyncTeamScores(peer, data);
			case ServerPacketType::SyncScoreboard: return HandleServerPacketSyncScoreboard(peer, data);
			case ServerPacketType::SyncRoundResults: return HandleServerPacketSyncRoundResults(peer, data);
			case ServerPacketType::PlayerSetProperty: return HandleServerPacketPlayerSetProperty(peer, data);
			case ServerPacketType::ResetPlayerProgress:
			case ServerPacketType::PlayerRespawn:
			case ServerPacketType::PlayerMoveInstantly:
			case ServerPacketType::Reserved134:
			case ServerPacketType::PlayerWeaponFired:
			case ServerPacketType::PlayerChangeWeapon:
			case ServerPacketType::PlayerTakeDamage:
			case ServerPacketType::PlayerSetPushingSpeed:
			case ServerPacketType::PlayerOnSpring:
			// These share one handler, which gets the type because the layout to read depends on
			// it.
			case ServerPacketType::PlayerLevelChanging: return HandleServerPacketPlayerEvent(packetType, data);
			default: return false;
		}
	}

	// The client's side.

	bool MpLevelHandler::HandleServerPacketRpc(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		// The view does not own its bytes and the action runs after this handler has returned, so
		// the payload is copied into it. Reading happens there, and a malformed packet simply ends
		// the action.
		InvokeAsync([payload = CopyOf(data)]() {
			LevelPackets::Rpc packet;
			if (LevelPackets::ReadPacket(ArrayView<const std::uint8_t>(payload.data(), payload.size()), packet) != PacketReadResult::Read) {
				return;
			}
			// The mirrors of the server's actors come with the remote actors; until then none answers.
			LOGW("[MP] ServerPacketType::Rpc - id: {}, {} bytes - Actor not found", packet.ActorId, packet.Data.size());
		});
		return true;
	}

	bool MpLevelHandler::HandleServerPacketLoadLevel(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		static_cast<void>(data);
		// The root controller already started the change; nothing of this level may follow.
		_levelChangePending.store(true, std::memory_order_release);
		// False although the packet was acted on: the level only notes the change and leaves the
		// packet unclaimed. Actions posted before it are not withdrawn by the flag.
		return false;
	}

	bool MpLevelHandler::HandleServerPacketShowInGameLobby(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		LevelPackets::Server::ShowInGameLobby packet;
		// The pattern of most handlers here: a packet that cannot be read is dropped, yet the
		// answer stays true because its type was the level's own.
		if (!ReadOrDrop(ServerPacketType::ShowInGameLobby, data, packet)) {
			return true;
		}
		// The text goes into a String of the action's own, since the packet's buffer is not kept
		// until it runs. Without a welcome message the earlier one stays; a message that is
		// present but empty replaces it.
		InvokeAsync([this, hasText = packet.HasWelcomeMessage, text = Haxel::Containers::String(packet.WelcomeMessage)]() {
			if (hasText) {
				_serverWelcomeMessage = text;
			}
		});
		return true;
	}

	bool MpLevelHandler::HandleServerPacketFadeOut(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		LevelPackets::Server::FadeOut packet;
		if (ReadOrDrop(ServerPacketType::FadeOut, data, packet)) {
			InvokeAsync([this, packet]() {
				// The level closes as a level change closes it: the screen after the frames sent, or at once.
				if (_hud != nullptr) {
					// A frame count of zero or less is passed as 0. The music stops in either
					// case, also when there is no HUD to fade.
					_hud->BeginFadeOut(packet.Frames > 0 ? float(packet.Frames) : 0.0f);
				}
				StopLevelMusic();
			});
		}
		return true;
	}

	bool MpLevelHandler::HandleServerPacketPlaySfx(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		LevelPackets::Server::PlaySfx packet;
		if (!ReadOrDrop(ServerPacketType::PlaySfx, data, packet)) {
			return true;
		}
		InvokeAsync([this, actorId = packet.ActorId, gain = packet.Gain, pitch = packet.Pitch, identifier = Haxel::Containers::String(packet.Identifier)]() {
			// The mirrors of other actors come with the remote actors; the client's own player is here already.
			Actors::Player* player = getFirstPlayer();
			// The id is compared when the action runs, not when the packet arrived, so a local
			// player set up by an action ahead of this one in the queue is already recognised.
			// Sounds of other actors are left out.
			if (player != nullptr && actorId == _localActorId.load(std::memory_order_relaxed)) {
				static_cast<void>(player->PlaySfx(identifier, gain, pitch));
			}
		});
		return true;
	}

	bool MpLevelHandler::HandleServerPacketPlayCommonSfx(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		LevelPackets::Server::PlayCommonSfx packet;
		if (!ReadOrDrop(ServerPacketType::PlayCommonSfx, data, packet)) {
			return true;
		}
		InvokeAsync([this, x = packet.PositionX, y = packet.PositionY, gain = packet.Gain, pitch = packet.Pitch,
						identifier = Haxel::Containers::String(packet.Identifier)]() {
			// The packet carries a flat position; the third coordinate is set to 0.
			static_cast<void>(PlayCommonSfx(identifier, Vorn::Vector3f(float(x), float(y), 0.0f), gain, pitch));
		});
		return true;
	}

	bool MpLevelHandler::HandleServerPacketShowAlert(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		LevelPackets::Server::ShowAlert packet;
		if (ReadOrDrop(ServerPacketType::ShowAlert, data, packet)) {
			InvokeAsync([this, text = Haxel::Containers::String(packet.Message)]() { ShowLevelText(text); });
		}
		return true;
	}

	bool MpLevelHandler::HandleServerPacketChatMessage(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		LevelPackets::Server::ChatMessage packet;
		if (!ReadOrDrop(ServerPacketType::ChatMessage, data, packet)) {
			return true;
		}
		std::uint8_t type = packet.MessageType;
		// For example, type 4 from the client's own actor becomes 1, while type 4 from another
		// actor stays 4. Other types pass unchanged, so a level that SendMessage() put there, such
		// as 7 for a warning, arrives as the same console level.
		if (type == PlayerChatType && packet.SenderActorId == _localActorId.load(std::memory_order_relaxed)) {
			type = OwnChatType;
		}
		InvokeAsync([type, text = Haxel::Containers::String(packet.Message)]() { UI::InGameConsole::WriteLine(UI::MessageLevel(type), text); });
		return true;
	}

	bool MpLevelHandler::HandleServerPacketSyncTileMap(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		InvokeAsync([this, payload = CopyOf(data)]() {
			if (_tileMap == nullptr) {
				return;
			}
			// The stream reads straight from the copied payload, which the action owns, so the
			// bytes outlive it. The tile map checks the layout itself, which is why this handler
			// does not use ReadOrDrop().
			Haxel::IO::MemoryStream stream(payload.data(), std::int64_t(payload.size()));
			if (!_tileMap->InitializeFromStream(stream)) {
				LOGW("[MP] ServerPacketType::SyncTileMap - Malformed packet");
			}
		});
		return true;
	}

	bool MpLevelHandler::HandleServerPacketSetTrigger(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		LevelPackets::Server::SetTrigger packet;
		if (ReadOrDrop(ServerPacketType::SetTrigger, data, packet)) {
			InvokeAsync([this, packet]() {
				if (_tileMap != nullptr) {
					// Any state other than 0 switches the trigger on.
					_tileMap->SetTrigger(packet.TriggerId, packet.State != 0);
				}
			});
		}
		return true;
	}

	bool MpLevelHandler::HandleServerPacketAdvanceTileAnimation(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		LevelPackets::Server::AdvanceTileAnimation packet;
		if (ReadOrDrop(ServerPacketType::AdvanceTileAnimation, data, packet)) {
			InvokeAsync([this, packet]() {
				if (_tileMap != nullptr) {
					_tileMap->AdvanceTileAnimation(packet.TileX, packet.TileY, packet.Amount);
				}
			});
		}
		return true;
	}

	bool MpLevelHandler::HandleServerPacketCreateDebris(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		LevelPackets::Server::CreateDebris packet;
		if (ReadOrDrop(ServerPacketType::CreateDebris, data, packet)) {
			// Debris is made of a mirror, which comes with the remote actors.
			InvokeAsync([packet]() { static_cast<void>(packet); });
		}
		return true;
	}

	bool MpLevelHandler::HandleServerPacketStopSfx(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		LevelPackets::Server::StopSfx packet;
		if (ReadOrDrop(ServerPacketType::StopSfx, data, packet)) {
			InvokeAsync([actorId = packet.ActorId, identifier = Haxel::Containers::String(packet.Identifier)]() {
				static_cast<void>(actorId);
				static_cast<void>(identifier);
			});
		}
		return true;
	}

	// Relies on dispatchServerPacket() having matched the actor id: the actions use the first
	// player without comparing ids again. Each case reads its own layout, posts the effect and
	// returns true even if the packet could not be read.
	bool MpLevelHandler::HandleServerPacketPlayerEvent(ServerPacketType packetType, PacketData data)
	{
		using namespace LevelPackets::Server;
		switch (packetType) {
			case ServerPacketType::ResetPlayerProgress: {
				ActorOnly packet;
				if (ReadOrDrop(packetType, data, packet)) {
					InvokeAsync([this]() { ResetPlayerProgress(); });
				}
				return true;
			}
			case ServerPacketType::PlayerWeaponFired: {
				ActorOnly packet;
				if (ReadOrDrop(packetType, data, packet)) {
					InvokeAsync([this]() {
						if (Actors::Player* player = getFirstPlayer()) {
							player->OnWeaponFired();
						}
					});
				}
				return true;
			}
			case ServerPacketType::PlayerRespawn: {
				PlayerRespawn packet;
				if (ReadOrDrop(packetType, data, packet)) {
					InvokeAsync([this, packet]() {
						Actors::Player* player = getFirstPlayer();
						// No acknowledgement goes out when there is no player or it refuses the
						// respawn, so the server is never told of a warp that did not happen.
						if (player == nullptr || !player->Respawn(Vorn::Vector2f(packet.PositionX, packet.PositionY))) {
							return;
						}
						// The server waits for the word that its player stands where it was put.
						LevelPackets::Client::PlayerAckWarped ack;
						ack.ActorId = _localActorId.load(std::memory_order_relaxed);
						ack.ClientTime = NowMs();
						// Read back from the player after the respawn instead of echoed from the
						// packet, so the server learns where the player really stands.
						ack.PositionX = player->_position.X;
						ack.PositionY = player->_position.Y;
						ack.SpeedX = player->_velocity.X;
						ack.SpeedY = player->_velocity.Y;
						PacketWriter writer;
						LevelPackets::WritePacket(writer, ack);
						if (_networkManager != nullptr) {
							_networkManager->SendToAll(NetworkChannel::Main, std::uint8_t(ClientPacketType::PlayerAckWarped), writer.GetPayload());
						}
					});
				}
				return true;
			}
			case ServerPacketType::PlayerMoveInstantly: {
				PlayerMoveInstantly packet;
				if (ReadOrDrop(packetType, data, packet)) {
					InvokeAsync([this, packet]() {
						Actors::Player* player = getFirstPlayer();
						if (player == nullptr) {
							return;
						}
						// Taken before the move, because both the end of a warp-in and
						// HandlePlayerWarped() need the place the player came from.
						const Vorn::Vector2f previous = player->_position;
						Tiles::TileCollisionParams params;
						static_cast<void>(player->TryMoveTo(Vorn::Vector2f(packet.PositionX, packet.PositionY), 0x02, params));
						// Set after the move and whatever its result, so the server's speed and
						// push hold even where the position was not accepted.
						player->_velocity = Vorn::Vector2f(packet.SpeedX, packet.SpeedY);
						player->_pushForce = Vorn::Vector2f(packet.ExternalForceX, packet.ExternalForceY);
						// The position a warp-in waited for: the player appears; any other move is instant.
						Actors::Multiplayer::MpClientPlayer* clientPlayer = Actors::Multiplayer::MpClientPlayer::FromActor(player);
						// A player that is no MpClientPlayer, or one that CompleteWarpIn() turns
						// down, takes the ordinary path of a fast warp. A completed warp-in skips
						// it, so the move is not handled twice.
						if (clientPlayer == nullptr || !clientPlayer->CompleteWarpIn(previous)) {
							HandlePlayerWarped(player, previous, WarpFlags::Fast);
						}
					});
				}
				return true;
			}
			case ServerPacketType::Reserved134: {
				Reserved134 packet;
				// Read only so that a malformed packet is treated like any other; a well-formed
				// one has no effect.
				static_cast<void>(ReadOrDrop(packetType, data, packet));
				return true;
			}
			case ServerPacketType::PlayerChangeWeapon: {
				PlayerChangeWeapon packet;
				if (ReadOrDrop(packetType, data, packet)) {
					InvokeAsync([this, weapon = packet.Weapon, reason = packet.Reason]() { ApplyPlayerChangeWeapon(weapon, reason); });
				}
				return true;
			}
			case ServerPacketType::PlayerTakeDamage: {
				PlayerTakeDamage packet;
				if (ReadOrDrop(packetType, data, packet)) {
					InvokeAsync([this, packet]() {
						Actors::Player* player = getFirstPlayer();
						if (player == nullptr) {
							return;
						}
						// Health 0 is death whatever the client counted.
						const std::int32_t amount = (packet.Health == 0 ? std::numeric_limits<std::int32_t>::max()
																		: std::int32_t(std::int64_t(player->_hitPoints) - packet.Health));
						static_cast<void>(player->TakeDamage(amount, packet.PushForceX, true));
					});
				}
				return true;
			}
			case ServerPacketType::PlayerSetPushingSpeed: {
				PlayerSetPushingSpeed packet;
				if (ReadOrDrop(packetType, data, packet)) {
					InvokeAsync([this, packet]() {
						if (Actors::Player* player = getFirstPlayer()) {
							player->SetPushingSpeed(1.0f, packet.Speed);
						}
					});
				}
				return true;
			}
			case ServerPacketType::PlayerOnSpring: {
				PlayerOnSpring packet;
				if (ReadOrDrop(packetType, data, packet)) {
					InvokeAsync([this, packet]() {
						Actors::Player* player = getFirstPlayer();
						if (player == nullptr) {
							return;
						}
						// Starts false and is filled in by OnSpring(). Only a spring that really
						// launched the player gives control back and ends a special move;
						// otherwise both stay as they were.
						bool launched = false;
						player->OnSpring(Vorn::Vector2f(packet.PositionX, packet.PositionY), Vorn::Vector2f(packet.ForceX, packet.ForceY),
							(packet.Flags & PlayerOnSpring::KeepSpeedX) != 0, (packet.Flags & PlayerOnSpring::KeepSpeedY) != 0, launched);
						if (launched) {
							player->_controllable = true;
							player->EndSpecialMove();
						}
					});
				}
				return true;
			}
			case ServerPacketType::PlayerLevelChanging: {
				PlayerLevelChanging packet;
				if (ReadOrDrop(packetType, data, packet)) {
					InvokeAsync([this, exitType = packet.ExitType]() { ApplyPlayerLevelChanging(exitType); });
				}
				return true;
			}
			default: return false;
		}
	}

	// Must be called while the manager still has the peer's descriptor; without it nothing is
	// reset and nobody is told.
	void MpLevelHandler::OnPeerDisconnected(const Peer& peer)
	{
		if (_networkManager == nullptr) {
			return;
		}
		std::shared_ptr<PeerDescriptor> descriptor = _networkManager->GetPeerDescriptor(peer);
		if (descriptor == nullptr) {
			return;
		}
		// Reset before the notice goes out, so by then filters such as IsPeerConnected() no longer
		// pass the departing peer.
		descriptor->LevelState = PeerDescriptor::Connected;
		// exchange() reads and clears in one step: a second call for the same peer finds false and
		// sends no second notice. A peer that left before it was authenticated is not announced at
		// all.
		if (!descriptor->IsAuthenticated.exchange(false)) {
			return;
		}
		sendPlayerNotice(peer, NoticeDisconnected, *descriptor);
	}

	// An empty peer stands for this side itself. A real peer gets a chat packet, unless the
	// session is local or has no manager, when the text goes to the console here. For an empty
	// peer it goes to the log when headless and otherwise to the console.
	void MpLevelHandler::SendMessage(const Peer& peer, std::uint8_t level, StringView text)
	{
		if (!peer.IsEmpty()) {
			if (_isLocalSession || _networkManager == nullptr) {
				UI::InGameConsole::WriteLine(UI::MessageLevel(level), text);
				return;
			}
			// From the server itself (sender 0).
			LevelPackets::Server::ChatMessage packet;
			packet.MessageType = level;
			// Only refers to the caller's text, which is enough because the packet is written out
			// before this function returns.
			packet.Message = text;
			PacketWriter writer(std::int64_t(7 + text.size()));
			LevelPackets::WritePacket(writer, packet);
			_networkManager->SendTo(peer, std::uint8_t(ServerPacketType::ChatMessage), writer.GetPayload());
			return;
		}
		if (ContentResolver::Get().IsHeadless()) {
			// The level picks the log's severity, and the mark tells an echoed line (>) from an
			// answer (<). Levels without a case are logged as information.
			switch (level) {
				case EchoLevel: LOGI("> \xE2\x94\x82 {}", text); break;
				case WarningLevel: LOGW("< \xE2\x94\x82 {}", text); break;
				case ErrorLevel: LOGE("< \xE2\x94\x82 {}", text); break;
				default: LOGI("< \xE2\x94\x82 {}", text); break;
			}
			return;
		}
		// The level is not passed on: the line is appended as it is.
		UI::InGameConsole::AppendMessage(text);
	}

	// True means the peer may go ahead and nothing was sent; false means it was refused and has
	// been told why. A finished race is checked first, so that peer gets the more exact reason.
	bool MpLevelHandler::SendJoinRefused(const Peer& peer, std::uint32_t raceFinish, std::uint8_t spectateState)
	{
		// Only the low four bits are compared: 0x11 gives 1 and is checked further, while 0x02
		// gives 2 and passes at once.
		if ((spectateState & 0x0F) != 1) {
			return true;
		}
		if (raceFinish != 0) {
			SendMessage(peer, WarningLevel, Vorn::I18n::Get().GetTranslation("You have already finished the race, you can play again in the next round"));
			return false;
		}
		// The level's own fight: its boss-area broadcast makes the boss active, the boss's end lets it go.
		const bool bossActive = (_activeBoss != nullptr);
		// All must hold: spawning is enabled, no boss is active, and either no round is running or
		// the server allows joining during one. The configuration is asked only while a round
		// runs, so with a boss active even a server that allows late joining refuses.
		if (_spawningEnabled && !bossActive && (_levelState != LevelState::RoundRunning || _networkManager->GetServerConfiguration().AllowJoinDuringRound)) {
			return true;
		}
		SendMessage(peer, WarningLevel, Vorn::I18n::Get().GetTranslation("You cannot join the game right now"));
		return false;
	}
}
