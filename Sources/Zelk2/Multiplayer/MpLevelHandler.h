#pragma once

// The multiplayer level screen, as the root controller reaches it. This is its least form: the
// single-player level with the network manager it was made for and the answers that differ in a
// multiplayer game; the multiplayer level handler replaces the body. What it does with the
// connection's packets lives in MpLevelHandler.Packets.cpp.

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/Function.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Base/TypeId.h"
#include "Vorn/Primitives/Colorf.h"
#include "Vorn/Primitives/Vector2.h"
#include "Vorn/Threading/Thread.h"
#include "Zelk2/Actors/PlayerType.h"
#include "Zelk2/LevelHandler/LevelHandler.h"
#include "Shared/Base/SpinLock.h"
#include "Vorn/Base/HashMap.h"
#include "Zelk2/Multiplayer/ILevelInfoSource.h"
#include "Zelk2/Multiplayer/IMpLevelHandlerView.h"
#include "Zelk2/Multiplayer/INetworkHandler.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Zelk2::UI::Multiplayer
{
	class MpInGameLobby;
}

namespace Zelk2::UI
{
	class Canvas;
}

namespace Vorn
{
	class AudioBufferPlayer;
}

namespace Zelk2::Events
{
	class EventMap;
}

namespace Zelk2::Actors
{
	class ActorBase;
	struct LightEmitter;
}

namespace Zelk2::Actors::Multiplayer
{
	class MpPeerPlayer;
	class MpPlayer;
}

namespace Haxel::IO
{
	class MemoryStream;
	class Stream;
}

namespace Zelk2::Multiplayer
{
	class IMpGameModeRules;
	class NetworkManager;
	class PacketWriter;
	struct PeerDescriptor;
	struct ServerConfiguration;

	namespace LevelPackets::Server
	{
		struct CreateDebris;
	}

	/** The states of a multiplayer level, as `MpLevelHandler::GetLevelState()` gives them. */
	namespace LevelState
	{
		/** The initial state of every new level. */
		inline constexpr std::int32_t LevelReady = 1;
		/** Players gather for `PreGameSecs`. */
		inline constexpr std::int32_t PreGame = 2;
		/** Fewer than `MinPlayerCount` players. */
		inline constexpr std::int32_t WaitingForPlayers = 3;
		/** The countdown shows 3, 2 and 1. */
		inline constexpr std::int32_t CountdownThree = 4;
		inline constexpr std::int32_t CountdownTwo = 5;
		inline constexpr std::int32_t CountdownOne = 6;
		/** The only state in Cooperation. */
		inline constexpr std::int32_t RoundRunning = 7;
		/** The results are shown. */
		inline constexpr std::int32_t RoundEnded = 8;
	}

	/** The kinds of file a client must hold byte for byte before it may load the server's level. */
	enum class AssetType : std::uint8_t
	{
		Level = 1,
		TileSet = 2,
		Music = 3,
	};

	/** A checkpoint of a race track, in tiles. Consecutive checkpoints of one group are joined by a line. */
	struct RaceCheckpoint
	{
		std::int32_t TileX;
		std::int32_t TileY;
		std::uint16_t Order;
		std::uint8_t Group;
	};

	/** Where a multiplayer player may enter the level, in pixels, and the team it is for. */
	struct MultiplayerSpawnPoint
	{
		Vorn::Vector2f Position;
		std::uint8_t Team;
	};

	class MpLevelHandler : public LevelHandler, public ILevelInfoSource, public IMpLevelHandlerView
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0xC56D6FDD106CE67Dull, LevelHandler, ILevelInfoSource)

		MpLevelHandler(IRootController* root, NetworkManager* networkManager);
		~MpLevelHandler() override;

		/** The manager's local-session flag. */
		bool IsLocalSession() const override;
		/** True when the manager serves (state 1) or is a local session (state 4). */
		bool IsServer() const override;

		/** The level's title; its name until a level is loaded. */
		Haxel::Containers::StringView GetLevelDisplayName() const override;

		NetworkManager* GetNetworkManager() const noexcept { return _networkManager; }

		// The handler's own operations, which the game-mode rules also reach through their view.

		/** The network manager's configuration. */
		ServerConfiguration* GetServerConfiguration() override;
		/** The descriptor of the peer that owns `player`, as the multiplayer player holds it; null for none. */
		PeerDescriptor* GetPeerDescriptorOf(Actors::Player* player) override;
		/** The peer of the client that owns `player`; null for the host's players, local players and any other actor. */
		const Peer* GetRemotePeerOf(Actors::Player* player);
		/** Whether that descriptor's `SpectateState` is not 0. */
		bool GetPeerDescriptorFlag(Actors::Player* player) override;
		std::uint8_t GetFlagCount() override;
		/** The state of `team`'s flag; 0 beyond the flag count. */
		std::uint8_t GetFlagState(std::uint8_t team) override;
		/** Where `player` enters the level for its preferred player type and team. */
		Vorn::Vector2f GetSpawnPointForPlayer(Actors::Player* player) override;
		/** Ends the round with `winner` (null: none). */
		void EndGame(Actors::Player* winner) override;
		/** `TeamCount` clamped to 2..4. */
		std::uint8_t GetTeamCount() override;
		/** The score of `team` for the HUD, the standings and the round end. */
		std::uint32_t GetTeamScore(std::uint8_t team) override;
		/** Ends the round with a winning team. */
		void EndGameWithTeam(std::uint8_t team) override;

		// Roles, level overrides and the game-mode view (MpLevelHandler.cpp, MpLevelHandler.Input.cpp).

		/**
			A resumed local session: the level from its saved part, then the rules of the configured game
			mode and, with graphics, the name tags and the lobby.
		*/
		bool Initialize(Haxel::IO::Stream& src, std::uint16_t version) override;
		/** Only a local session stops for the pause menu: a server's round goes on for its peers. */
		bool IsPausable() const override;
		/** Food leads to a sugar rush only in Cooperation. */
		bool IsSugarRushAllowed() const override;
		/** A treasure hunt places its own gems: the level's gem events make none. */
		bool IsEventTypeAllowed(EventType eventType) const override;
		/** Players stand on each other only in a local session. */
		bool CanPlayersStack() const override;
		float GetHurtInvulnerableTime() const override;
		/** The server asks its boss; a client answers what the server last sent. */
		bool GetBossHealth(std::int32_t& health, std::int32_t& maxHealth) override;
		// The level's own answers, which the game-mode view asks for too.
		float GetElapsedFrames() const override;
		Haxel::Containers::ArrayView<Actors::Player* const> GetPlayers() override;
		/** A player of a team in a team mode with team colours takes its team's palette. */
		std::uint32_t GetPlayerPalette(Actors::Player* player, std::uint32_t palette) override;
		bool IsPlayerPaletteForced(Actors::Player* player) override;
		/** As in a single-player level; a new target goes to the player's client. */
		void SetAmbientLight(Actors::Player* player, float value) override;
		/** As in a single-player level; an online server then gives the actor a network id. */
		void AddActor(std::shared_ptr<Actors::ActorBase> actor) override;
		/** Every other player is brought to the fight from afar and loses its sugar rush. */
		void HandleBossActivated(Actors::ActorBase* boss, Actors::ActorBase* initiator) override;
		/** A pending playlist entry goes first; any other change is one of an online game. */
		void HandleLevelChange(LevelInitialization&& levelInit) override;
		/** The game is over only for a local Cooperation session; anywhere else the round goes on. */
		void HandleGameOver(Actors::Player* player) override;
		/** On the server the player's client hears where it was pushed to. */
		void HandlePlayerPushed(Actors::Player* player) override;
		/** The sugar-rush music is the host's: a peer's player plays none on the server. */
		void ActivateSugarRush(Actors::Player* player) override;
		// A peer's player on the server is steered by the mask its client reports (MpLevelHandler.Input.cpp).
		bool IsActionPressedEx(Actors::Player* player, PlayerAction action, bool includeGamepads, bool& isGamepad) override;
		bool IsActionHitEx(Actors::Player* player, PlayerAction action, bool includeGamepads, bool& isGamepad) override;
		float GetHorizontalAxis(Actors::Player* player) override;
		float GetVerticalAxis(Actors::Player* player) override;
		/** The server's own gamepads do not rumble for a peer's player. */
		void PlayerExecuteRumble(Actors::Player* player, Haxel::Containers::StringView effectName) override;
		/** As in a single-player level, with the lobby and the name tags over the views. */
		void OnInitializeViewport(std::int32_t width, std::int32_t height) override;
		/** As in a single-player level, then the shown lobby's rows of characters, teams and its confirmation. */
		void OnTouchEvent(const Vorn::TouchEvent& event) override;
		/** Only a local Cooperation session can be resumed; nothing is written for any other. */
		bool SerializeResumableToStream(Haxel::IO::Stream& dest) override;

		/** TeamBattle, TeamRace, TeamTreasureHunt and CaptureTheFlag. */
		static bool IsTeamGameMode(MpGameMode mode) noexcept;
		/** Race and TeamRace. */
		static bool IsRaceGameMode(MpGameMode mode) noexcept;
		/**
			The network id a sound of `actor` is sent with: a player's index, with `excludeOwner` set unless
			the owning client cannot play it itself ("EndOfLevel", "Pickup" and "Weapon" sounds); any
			other actor's replication id, 0xFFFFFFFF for an actor without one. Any thread.
		*/
		std::uint32_t GetNetworkIdForSound(const Actors::ActorBase* actor, Haxel::Containers::StringView identifier, bool& excludeOwner);
		/** The first network id of an actor that is not a player. */
		static constexpr std::uint32_t FirstActorNetworkId = 256;
		/** What the server keeps as its own player's network id. */
		static constexpr std::uint32_t ServerActorId = 255;
		/** The players' name tags; null on a dedicated server. */
		UI::Canvas* GetPlayerNamesCanvas() const noexcept
		{
			return _playerNamesCanvas.get();
		}
		/** The lobby's choice of a character (a player type) and a team (255: automatic). */
		virtual void SendLevelLoadedOrCharacter(std::uint8_t playerType, std::uint8_t team);
		/**
			Tells the client of `player` a new ambient light: as its target, as its checkpoint's, or both.
			Server only, and only for a player with a remote peer; nothing when neither is asked for
			(MpLevelHandler.PeerSync.cpp).
		*/
		void SendPlayerAmbientLight(Actors::Player* player, bool setTarget, bool setCheckpoint, float value);
		/** Tells the client of `player` where the server moved it, with its speed and external force. */
		void SendPlayerPosition(Actors::Multiplayer::MpPlayer* player);
		/** Installs the rules of `mode` and deals the players into its teams again (all 0 in Cooperation, each its index outside the team modes). */
		void ApplyGameModeTeams(MpGameMode mode);

		/** The most deferred actions of one peer's packets that may wait for the main thread at once. */
		static constexpr std::uint32_t MaxPendingPeerActions = 1024;

	protected:
		/**
			A replicated actor leaving the level gives its network id back; the server then tells the peers in
			game to remove it. Nothing for an actor that never had an id (MpLevelHandler.PeerSync.cpp).
		*/
		void HandleActorDestroyed(Actors::ActorBase* actor) override;

	private:
		/** The level's files with their checksums, for a server that clients join (MpLevelHandler.Assets.cpp). */
		void RebuildRequiredAssets();
		/** The name tags and the lobby, unless the content resolver runs without graphics. */
		void CreateOverlays();
		/** The game mode the configuration plays; none without a network manager. */
		MpGameMode GetConfiguredGameMode() const noexcept;
		/** Gives `actor` the lowest free network id from 256 up. */
		void RegisterRemotingActor(Actors::ActorBase* actor);
		/** Keeps the overlays under the pass the level's user interface is drawn in. */
		void AttachOverlays();
		/** On the server, the peer's player whose reported mask answers the input queries; null for any other. */
		const Actors::Multiplayer::MpPeerPlayer* FindRemoteInput(Actors::Player* player) const;

	public:
		// -- end of roles --

		/**
			A line typed into this machine's console (MpLevelHandler.Hooks.cpp). A client sends a cheat code
			and every line the single-player commands do not take to the server as chat, and refuses a line
			longer than the server takes. On the server the single-player commands go first, a line
			beginning with "/" is echoed and run as the host's own command (ProcessCommand() with
			administrator rights), and any other line is the host's chat line: shown with its name, sent to
			every connected peer and reported to the webhook.
		*/
		bool HandleConsoleCommand(Haxel::Containers::StringView line) override;
		/**
			Runs a console or chat command of `peer` (an empty peer is the server itself) with or
			without administrator rights; false when `line` is no command it knows. Its least form
			knows only an administrator's "/set mode <keyword>" on a server, answered to `peer`.
		*/
		virtual bool ProcessCommand(const Peer& peer, Haxel::Containers::StringView line, bool isAdmin);
		/** Sends a chat line to every player, marked as the server's when `fromServer`. Its least form logs it. */
		virtual void SendMessageToAll(Haxel::Containers::StringView message, bool fromServer);
		/**
			Sends one console line of `level` (the in-game console's message level) to `peer`: a chat packet
			to a remote peer, the console of a local session, or, for the empty peer, the host's console
			(the program log on a dedicated server).
		*/
		void SendMessage(const Peer& peer, std::uint8_t level, Haxel::Containers::StringView text);

		/**
			A packet the root controller did not keep for itself, on the network thread; true when the level
			took it. On the server each peer with a descriptor may send 300 packets a second, and a peer that
			is not authenticated only its `Auth`; a client takes nothing more once a level change is ordered.
			Bookkeeping of peers is done at once; what touches the level is posted to the main thread, in
			arrival order.
		*/
		virtual bool OnPacketReceived(const Peer& peer, std::uint8_t packetType, Haxel::Containers::ArrayView<const std::uint8_t> data);
		/** Which peers a send reaches (SendToFiltered()); a peer without a descriptor fails each that consults it. */
		using PeerFilter = Haxel::Containers::Function<bool(const Peer&)>;
		/** The level state was sent: the peer is in the lobby or playing. */
		PeerFilter IsPeerInGame() const;
		/** `self`, or any peer in game. */
		PeerFilter IsPeerInGameOrSelf(const Peer& self) const;
		/** A peer in game other than `self`. */
		PeerFilter IsOtherPeerInGame(const Peer& self) const;
		/** The peer reported its level loaded, or went further. */
		PeerFilter IsPeerLevelLoaded() const;
		/** Any state but a bare connection. */
		PeerFilter IsPeerConnected() const;
		PeerFilter IsPeerAuthenticated() const;
		/** Any peer but `self`; no descriptor needed. */
		static PeerFilter IsOtherPeer(const Peer& self);

		/** Runs `action` at the start of the next frame on the main thread, unless this level is gone by then. Any thread. */
		void InvokeAsync(Haxel::Containers::Function<void()>&& action);
		/**
			A peer left the server, on the network thread: its descriptor's `LevelState` becomes 0, and when it
			was authenticated every other peer hears of it (`PlayerNotice` kind 2 with its name).
		*/
		virtual void OnPeerDisconnected(const Peer& peer);
		/**
			Whether a spectating peer (`spectateState` low bits 1) may join the round now: not during a boss
			fight, nor in a running round that admits nobody; when not, the peer is told why. `raceFinish` is
			the place in which it finished a race (0: none). Main thread, as the fight's state is.
		*/
		bool SendJoinRefused(const Peer& peer, std::uint32_t raceFinish, std::uint8_t spectateState);

		/** The display name of a game mode; "Unknown" for none or any other value. */
		static Haxel::Containers::StringView GetGameModeName(MpGameMode mode);

		/** The most teams a level has. */
		static constexpr std::uint32_t MaxTeamCount = 4;
		/**
			The base of each capture-the-flag team below `teamCount`: the first flag-base event of the team,
			its position the tile's top-left corner raised by 8 pixels. `found` says which teams have one.
		*/
		static void ScanFlagBases(Events::EventMap& eventMap, std::uint32_t teamCount, Vorn::Vector2f (&bases)[MaxTeamCount], bool (&found)[MaxTeamCount]);
		/**
			The tiles a race track may pass, in the event map's order: warp origins that are race points (with
			`withExtraPoints` also kept as extra track points), level ends, and the authored checkpoints, which
			are also kept as records with their order and group.
		*/
		static void ScanRacePoints(Events::EventMap& eventMap, bool withExtraPoints, Haxel::Containers::SmallVector<Vorn::Vector2i, 0>& candidates,
			Haxel::Containers::SmallVector<Vorn::Vector2i, 0>& extraPoints, Haxel::Containers::SmallVector<RaceCheckpoint, 0>& checkpoints);

		/** The peer id the other players are told of in a `PlayerNotice`: its descriptor's own connection number. */
		static std::uint64_t GetPeerNoticeId(const PeerDescriptor& descriptor) noexcept;

		/** The players in the level, local and remote. */
		std::int32_t GetPlayerCount() const noexcept
		{
			return std::int32_t(_players.size());
		}
		/** The actor id the server gave the local player; 0 before it did. */
		std::uint32_t GetLocalPlayerActorId() const noexcept
		{
			return _localActorId.load(std::memory_order_relaxed);
		}
		/** The lobby, where a player picks a character and a team; null on a dedicated server. */
		UI::Multiplayer::MpInGameLobby* GetInGameLobby() const noexcept
		{
			return _inGameLobby.get();
		}
		/**
			Server: replaces the actor of `player` with a new one of the same descriptor and index, which
			the clients destroy and make again. `spectateState` is stored in the descriptor as given: 0
			plays (on a spawn point of its team, with the join cooldown while a round runs), 1 is a
			spectator the server made, 2 one at the player's own request (with free camera 0x10 is added).
			Nothing on a client (MpLevelHandler.Spawning.cpp).
		*/
		virtual void RecreatePlayer(Actors::Player* player, std::uint8_t spectateState);

		/** A file the clients must have; built when the level is initialised and not changed afterwards. */
		struct RequiredAsset
		{
			AssetType Type;
			/** CRC-32 of the whole file. */
			std::uint32_t Crc32;
			/** What the client looks the file up by. */
			Haxel::Containers::String Name;
			/** This side's own file, which is streamed. */
			Haxel::Containers::String Path;
			std::int64_t Size;
		};
		/** What the server keeps of an actor it replicates: its network id and what the last actor update told of it. */
		struct RemotingActorInfo
		{
			std::uint32_t ActorID = 0;
			/** The actor's lights are never sent. */
			bool LightsOff = false;
			/** Position in 1/512 pixel. */
			std::int32_t LastPosX = 0;
			std::int32_t LastPosY = 0;
			std::uint32_t LastAnimation = 0;
			std::uint16_t LastRotation = 0;
			/** Binary16. */
			std::uint16_t LastScaleX = 0;
			std::uint16_t LastScaleY = 0;
			std::uint8_t LastRendererType = 0;
			Haxel::Containers::SmallVector<std::uint8_t, 0> LastLights;
		};
		/** A sound the server plays on an actor that has no network id yet; sent or dropped at the start of the next frame. */
		struct PendingSound
		{
			/** Only looked up among the replicated actors, never followed. */
			Actors::ActorBase* Actor = nullptr;
			Haxel::Containers::String Identifier;
			/** Binary16. */
			std::uint16_t Gain = 0;
			std::uint16_t Pitch = 0;
			std::uint8_t Flags = 0;
		};
		/** A client's sound that plays on a remote actor and follows it. */
		struct PlayingSound
		{
			std::uint32_t ActorID = 0;
			Haxel::Containers::String Identifier;
			std::shared_ptr<Vorn::AudioBufferPlayer> Sound;
		};
		/** A capture-the-flag team of the server. */
		struct CtfTeam
		{
			std::uint8_t Team = 0;
			Vorn::Vector2f HomePosition;
			Vorn::Vector2f DropPosition;
			/** 0 home, 1 taken, 2 dropped. */
			std::uint8_t FlagState = 0;
			/** Network id of the player carrying the flag; -1 none. */
			std::int32_t CarrierID = -1;
			std::shared_ptr<Actors::ActorBase> Base;
			std::shared_ptr<Actors::ActorBase> Flag;
		};
		/** The state of one team's flag as the HUD and the rules read it. */
		struct CtfFlagState
		{
			std::uint8_t Team = 0;
			/** 0 home, 1 taken, 2 dropped. */
			std::uint8_t State = 0;
			Vorn::Vector2f HomePosition;
			Vorn::Vector2f DropPosition;
			/** Network id of the carrier while the flag is taken, else 0. */
			std::uint32_t CarrierID = 0;
		};
		/** A client's record of another player, by its network id. */
		struct RemotePlayerInfo
		{
			Haxel::Containers::String Name;
			/** The last flags of `MarkRemoteActorAsPlayer`; bit 0: the player has a menu or the console open. */
			std::uint8_t Flags = 0;
			std::uint32_t Colors = 0;
			std::uint8_t Team = 255;
			bool IsSpectating = false;
		};
		/** A row of the scoreboard page. */
		struct ScoreboardEntry
		{
			Haxel::Containers::String Name;
			std::uint32_t PlayerIndex = 0;
			std::uint8_t Team = 255;
			std::uint32_t Points = 0;
			std::uint32_t Kills = 0;
			std::uint32_t Deaths = 0;
			std::uint32_t Laps = 0;
			std::uint32_t TreasureCollected = 0;
			std::uint32_t FinishedPosition = 0;
			/** What the mode counts towards its target: laps in the races, treasure in the hunts, else 0. */
			std::int32_t Progress = 0;
			/** In milliseconds; -1 for the server's own players. */
			std::int32_t RoundTripTime = 0;
			/** The row is the receiving client's own player. */
			bool IsLocal = false;
		};
		/** A player's place in the final standings of a round. */
		struct RoundResult
		{
			Haxel::Containers::String Name;
			std::uint32_t PlayerIndex = 0;
			std::uint8_t Team = 255;
			std::uint32_t Position = 0;
			/** The mode's counter, shown against `Limit`. */
			std::uint32_t Score = 0;
			std::uint32_t Limit = 0;
			/** In seconds. */
			float Time = 0.0f;
			bool Finished = false;
			/** The result is the receiving client's own player. */
			bool IsLocal = false;
		};

		bool Initialize(const LevelInitialization& levelInit) override;

		/** The files of the level the clients must have, in the order the level names them. */
		const Haxel::Containers::SmallVector<RequiredAsset, 0>& GetRequiredAssets() const noexcept
		{
			return _requiredAssets;
		}
		/**
			Where a required asset is found on this machine: the download folder of `serverId` (16 bytes;
			null for none), which `forDownload` returns unchecked, else the content folders. Empty for no
			such file or an unknown type.
		*/
		static Haxel::Containers::String ResolveAssetPath(AssetType type, Haxel::Containers::StringView name, const std::uint8_t* serverId, bool forDownload);
		/** CRC-32 of what is left of `stream`, read in 8192-byte chunks. */
		static std::uint32_t CalculateStreamCrc32(Haxel::IO::Stream& stream);

		// The records a joining peer receives; each appends to `stream`.
		void WriteRequiredAssets(Haxel::IO::MemoryStream& stream) const;
		void WriteLoadLevel(Haxel::IO::MemoryStream& stream) const;
		static void WritePlayerCarryOver(Haxel::IO::MemoryStream& stream, const PlayerCarryOver& carryOver);
		void WriteRemoteActorCreation(Haxel::IO::MemoryStream& stream, std::uint32_t actorId, Actors::ActorBase* actor);
		/** An actor's light list relative to `origin`: at most 16 of `count`, evenly spaced. `buffer` is cleared first. */
		static void WriteLightEmitters(Haxel::IO::MemoryStream& buffer, Vorn::Vector2f origin, const Actors::LightEmitter* lights, std::uint32_t count);

		/** "Blue", "Red", "Green", "Yellow"; "Neutral" for any other team. */
		static Haxel::Containers::StringView GetTeamName(std::uint8_t team);
		/** The colour every display gives `team`; a grey for any team beyond the four. */
		static Vorn::Colorf GetTeamColor(std::uint8_t team);
		/**
			Moves `player` to `team`; false when it may not change now. Its least form answers false: teams
			come with the round rules.
		*/
		virtual bool ChangePlayerTeam(Actors::Player* player, std::uint8_t team, bool force);
		/**
			The weapon of `player` was set. The server tells the player's client the weapon it holds (`reason`
			2: a change it asked for was refused); a client tells the server its own player's choice, unless
			the server ordered the change.
		*/
		void HandlePlayerWeaponChanged(Actors::Player* player, std::int32_t reason);
		/** The single-player warp, and on the server a race lap of a warp that counts one. */
		void HandlePlayerWarped(Actors::Player* player, const Vorn::Vector2f& prevPos, WarpFlags flags) override;

		/** The frame number the application counts; 0 while it counts none. */
		using FrameNumberSource = std::uint32_t (*)();
		/** Test seam: where the key reports take the frame number from; null restores the application's. */
		static void SetFrameNumberSource(FrameNumberSource source) noexcept;

		// Standings and playlist (MpLevelHandler.Standings.cpp).

		/**
			Whether `a` ranks before `b` in the standings of a round. Finished racers come first by place,
			then running ones by laps and progress; other modes by their score, then by fewer deaths. A
			player without a descriptor ranks after every other.
		*/
		static bool ComparePlayersForStandings(bool raceMode, MpGameMode mode, const Actors::Multiplayer::MpPlayer* a, const Actors::Multiplayer::MpPlayer* b);
		/**
			The leading player of the round: the finisher with the best place, else the playing player with
			the best position in the round; null when nobody qualifies.
		*/
		Actors::Multiplayer::MpPlayer* FindRoundLeader() const;
		/** Back to the first playlist entry, shuffled when asked for; true when the server applied it. */
		bool RestartPlaylist();
		/** To the next playlist entry, from the last to the first (reshuffled when asked for), and applies it. */
		void AdvancePlaylist();
		/** The playlist's next index, from the last entry to the first, which reshuffles it when asked for; nothing is applied. */
		static void StepPlaylistIndex(ServerConfiguration& configuration);
		/**
			Applies the playlist entry at `PlaylistIndex`: its rules at once, then its game mode on the
			running level when the entry names it, else a change to the entry's level. False when the
			index is out of range (nothing changes) or the level does not exist (the rules stay applied;
			the game mode and the level stay) (MpLevelHandler.GameRules.cpp).
		*/
		virtual bool ApplyPlaylistEntry();
		/** Whether the clients make `actor` themselves from its event rather than follow the server's state. */
		static bool IsMirroredActor(const Actors::ActorBase* actor);

		// Spawn points and race track (MpLevelHandler.SpawnPoints.cpp).

		/** A spawn position for a player of `playerType` in `team`: one of the team's in a team mode, else any. */
		Vorn::Vector2f GetSpawnPoint(Actors::PlayerType playerType, std::uint8_t team);
		/** Moves every player to a fresh spawn point without modifier, shield or dizziness, as a round starts. */
		void ResetPlayersToSpawnPoints();
		/** Rebuilds the race track from the level's checkpoints, or from its geometry when it has none. */
		void ConsolidateOrderedRaceCheckpoints();
		/** Makes each 4-connected group of tiles of `_raceWaypoints` one entry at its mean tile. */
		void MergeAdjacentWaypoints();

		// Frame loop (MpLevelHandler.FrameLoop.cpp, MpLevelHandler.ActorUpdate.cpp), and the round's
		// operations it calls (MpLevelHandler.Round.cpp).

		/**
			The level's own start of a frame; then on the server the sounds waiting for a network id go to
			the peers in game or are dropped, and on a client the sounds on remote actors follow them and
			the first player's pressed actions go to the server when they changed.
		*/
		void OnBeginFrame() override;
		/**
			The level's own end of a frame; then the server's peer checks, poll, overtime, one-second
			updates and boss bar, or the client's flags and overtime; about every third frame a tick (the
			level state's step, the client's movement report, the server's actor update); a server whose
			level has no player pauses IdlePauseMs (ServicePause) before it returns.
		*/
		void OnEndFrame() override;

		/** A peer still not authenticated this long after it connected is kicked. */
		static constexpr std::int32_t AuthenticationTimeoutSecs = 20;
		/** The pause of a server whose level has no player, once per frame. */
		static constexpr std::int32_t IdlePauseMs = 500;
		/** Frames of each countdown step before a round. */
		static constexpr float CountdownStepFrames = 60.0f;

		/** The frame number the key reports and the peer checks see: the application's, or the test's source. */
		static std::uint32_t GetFrameNumber() noexcept;

		/**
			The body of the actor update, written into `body` (emptied first): the players that are not
			spectators and every replicated actor, with what changed since the last update, or everything
			while a full update is forced. The replicated actors' records and the players' light lists
			take what was written. Main thread; takes `_lock` for the replicated actors.
		*/
		void WriteActorUpdateBody(Haxel::IO::MemoryStream& body);
		/** `body` as raw deflate data of level 9, into `compressed` (emptied first); false when the compressor failed. */
		static bool CompressActorUpdate(Haxel::Containers::ArrayView<const std::uint8_t> body, Haxel::IO::MemoryStream& compressed);
		/** Builds, compresses and sends the actor update to the peers in game: reliable while a full update is forced. */
		void SendActorUpdate();

		/** Tells the peers that loaded the level the level state and its time (state 3: the players still missing). */
		void SendLevelStateToAll();
		/**
			Shows `text` as the level's text and, outside a local session, sends it to every connected peer;
			nothing for an empty text, nor for one longer than a client takes (MpLevelHandler.PlayerMessages.cpp).
		*/
		void ShowAlertToAll(Haxel::Containers::StringView text);
		/** Freezes or releases the players around a round. Its least form keeps the mark only. */
		virtual void SetPlayersCanMove(bool canMove);
		/** Starts a new championship. Its least form clears every descriptor's points. */
		virtual void ResetPoints();
		/** The level's rules for the current game mode, sent to the peers (MpLevelHandler.GameRules.cpp); always true. */
		virtual bool ApplyLevelRules();
		/** The statistics and items of a new round. Its least form does nothing. */
		virtual void ResetRoundState();
		/** Puts the level back to its last checkpoint for a new round. Its least form does nothing. */
		virtual void RollbackToCheckpoint();
		/** Ends the running round when its rules say so. Its least form does nothing. */
		virtual void CheckRoundEnd();
		/** The players' places in the round, sent when they changed or `forceSend`. Its least form does nothing. */
		virtual void CalculatePositionsInRound(bool forceSend);
		/** Server, team modes: the team scores and, in CaptureTheFlag, the flags' states, sent to the peers in game. */
		virtual void SyncTeamState();
		/**
			Once a frame on the server and in a local session: every authenticated peer that loaded the
			level gets its full state, every ready one its player, and every join cooldown runs down.
			Walks a copy of the descriptor pairs (MpLevelHandler.PeerSync.cpp).
		*/
		virtual void SynchronizePeers(float timeMult);
		/** Rebuilds the scoreboard from the descriptors and sends it. Its least form does nothing. */
		virtual void SyncScoreboard();
		/** Client: the flags the HUD shows, from the team states received. Its least form does nothing. */
		virtual void UpdateClientFlagStates();
		/** The active poll has run out: at least 3 descriptors and two thirds of them voting yes pass it. */
		void EndActivePoll();

	private:
		void sendPendingSounds();
		void updatePlayingSounds();
		void sendPressedActions();
		void sendPlayerUpdate();
		/** The authentication time-out and the inactivity of every peer; it kicks after the descriptor lock is released. */
		void checkPeers(float timeMult, std::uint32_t frame);
		void sendBossBar();
		void stepLevelState();
		void startRound();
		void beginRound();
		void updateCaptureTheFlag();
		void decideByTimeLimit();
		void endRoundResults();
		void restartCurrentLevel();
		void sendLevelChangedWebhook();
		void sendRoundStartedWebhook();
		void sendFlagCapturedWebhook(Haxel::Containers::StringView carrierName, std::uint8_t flagTeam, std::uint8_t team);
		/** Writes one player's entry of the actor update; `lights` is the pass's scratch light list. */
		void writePlayerEntry(Haxel::IO::MemoryStream& body, Haxel::IO::MemoryStream& lights, Actors::Player* player, bool full);
		/** Writes one replicated actor's entry of the actor update and keeps what it wrote in `info`. */
		void writeActorEntry(Haxel::IO::MemoryStream& body, Haxel::IO::MemoryStream& lights, Actors::ActorBase* actor, RemotingActorInfo& info, bool full);

	public:
		// -- end of frame loop --

		// Player state messages (MpLevelHandler.PlayerMessages.cpp). Each is sent at once and nothing is
		// kept; the host's and the local players have no client to tell. Main thread.

		/** Tells the client of `player` its ammunition of `weapon`. */
		void SendPlayerEvent(Actors::Multiplayer::MpPlayer* player, std::uint8_t weapon);
		/**
			The type of `player` changed to `playerType`: every other client re-skins its copy with the
			player's metadata, and the player's own client is told the new type.
		*/
		void SyncPlayerTypeChange(Actors::Player* player, std::uint8_t playerType);
		/**
			The server's new welcome text: kept in the configuration for the peers that join later and shown
			in the lobby of every peer in game. Nothing on a client; a text longer than a client's lobby takes
			is refused.
		*/
		void SetWelcomeMessage(Haxel::Containers::StringView text);
		// -- end of player state messages --

		// Teams and capture the flag (MpLevelHandler.Teams.cpp).
		/** Refreshes the palette of `player` and tells the peers in game its team. Server only. */
		void SyncPlayerTeam(Actors::Player* player);
		/**
			Removes the capture-the-flag bases and flags and zeroes the captures; in CaptureTheFlag makes
			a base and a flag for every team again, at its base event or else at one of its spawn points.
		*/
		void CreateCtfBases();
		/**
			The team for `player`: 0 in Cooperation, its index in the other modes without teams, and in a
			team mode `requestedTeam` unless it is automatic (255, or no team) or balancing refuses it, when
			one of the smallest teams is drawn. It changes nothing.
		*/
		std::uint8_t ChooseTeamForPlayer(Actors::Player* player, std::uint8_t requestedTeam);
		// -- end of teams --

		// Player spawning and peer synchronisation (MpLevelHandler.Spawning.cpp, MpLevelHandler.PeerSync.cpp).
		// The walk over the peers is SynchronizePeers(); each state's step is below.

		// Spawning (MpLevelHandler.Spawning.cpp).

		/** The first fur colour of a player in each team, when players are coloured by team. */
		static constexpr std::uint8_t TeamColors[MaxTeamCount] = {32, 24, 216, 40};
		/**
			Server outside a local session: every peer in game but the player's own hears whether `player`
			spectates (its descriptor's `SpectateState`). Nothing for a player without a descriptor.
		*/
		void BroadcastSpectateState(Actors::Player* player);
		/**
			Client: recolours the mirror of remote player `actorId` with `colours`, whose first fur colour
			is its team's when the server colours players by team (ColorPlayerByTeam()). An id that is not
			mirrored, or no player's, changes nothing.
		*/
		void ApplyTeamColorToRemotePlayer(std::uint32_t actorId, std::uint32_t colours, std::uint8_t team);
		/**
			`colours` with its low byte (the first fur colour) replaced by the colour of `team`, when
			`configuration` colours players by team in a team mode and `team` is below 4; else unchanged.
		*/
		static std::uint32_t ColorPlayerByTeam(const ServerConfiguration* configuration, std::uint32_t colours, std::uint8_t team) noexcept;
		/**
			`MarkRemoteActorAsPlayer` of the player with `playerIndex`: its name, its fur colours and its
			team from `descriptor`, appended to `writer`.
		*/
		static void WriteMarkRemoteActorAsPlayer(PacketWriter& writer, std::uint32_t playerIndex, const PeerDescriptor& descriptor);
		/** The `PlayerSetProperty` payload of `SpectateState` of the player with `playerIndex`, appended to `writer`. */
		static void WriteSpectateState(PacketWriter& writer, std::uint32_t playerIndex, std::uint8_t spectateState);

	protected:
		/** The server's own players, one per carry-over record with a player type, each in its spectating state. */
		void SpawnPlayers(const LevelInitialization& init) override;
		/** A host player of descriptor `playerIndex` for a restored level, not yet initialised nor in the level. */
		std::shared_ptr<Actors::Player> CreatePlayer(std::int32_t playerIndex) override;

	private:
		/**
			A peer whose character is chosen (`LevelState` 6) gets its player, or a spectator body when
			spawning is off, a boss fights, a running round admits nobody or it spectates; its state becomes 7.
		*/
		void spawnReadyPeer(const Peer& peer, const std::shared_ptr<PeerDescriptor>& descriptor);
		/** A playing peer's join cooldown runs down by `timeMult`; at its end the player may move and its client hears so. */
		void stepJoinCooldown(PeerDescriptor& descriptor, float timeMult);
		/** The health a playing player starts with in the configured game mode. */
		std::int32_t getInitialPlayerHealth() const;
		/** Initialises `player` as this level's player `playerIndex` of `playerType` (255: a spectator's body) at `position`. */
		void activatePlayer(Actors::Player* player, Vorn::Vector2f position, std::uint8_t playerType, std::int32_t playerIndex);
		/**
			Initialises `player` to play as `descriptor`'s character at `position`: its team (chosen for
			`teamOf` when players are coloured by team), its health, the join cooldown of a running round
			and the lap's start.
		*/
		void activatePlayingPlayer(Actors::Player* player, Actors::Player* teamOf, PeerDescriptor& descriptor, Vorn::Vector2f position,
			std::int32_t playerIndex);
		/** The smallest index from 1 to 253 no player has; 255 when all are taken. */
		std::int32_t findFreePlayerIndex() const;
		/** The players in the level that are not a spectator's body. */
		std::int32_t countPlayingPlayers() const;
		/**
			Tells the client of `descriptor` its own new player, with the kept progression when there is
			one (which is then cleared); `extraFlags` is added to the control and movement bits.
		*/
		void sendControllablePlayer(PeerDescriptor& descriptor, Actors::Player* player, std::uint8_t extraFlags);
		/** Appends `player` to the player list and to the level without a network id of its own. */
		void addPlayerWithoutRemoting(std::shared_ptr<Actors::Player> player);

	public:
		// -- end of spawning declarations --

		// Peer synchronisation (MpLevelHandler.PeerSync.cpp).
		/**
			Tells the client of `player` the ammunition and then the upgrades of each weapon. Server only, not
			in a local session; nothing for a player without a remote peer.
		*/
		void SyncPlayerWeapons(Actors::Player* player);

	private:
		/**
			The level's full state to a peer that loaded it (`LevelState` 3), whose state becomes 6 when
			its character is known, else 4: the rules and the standings, the level state, the tile map, the
			weather, a music that is not the default, the minimap's track where allowed, every player with
			its name and what it wears, then every replicated actor (a mirrored one as its event).
		*/
		void syncPeerFullState(const Peer& peer, PeerDescriptor& descriptor);
		/** The level state and its time (state 3: the players still missing) to `peer` alone. */
		void sendLevelStateTo(const Peer& peer);
		/** The race track the minimap draws, when the minimap is allowed and the track has checkpoints. */
		void sendMinimapTrackTo(const Peer& peer);
		/** Appends the record that makes `actor` again from its event tile; false when its tile holds no event. */
		bool writeMirroredActor(Haxel::IO::MemoryStream& stream, std::uint32_t actorId, Actors::ActorBase& actor);

	public:
		// -- end of spawning --

		// Actor and player announcements (MpLevelHandler.Announcements.cpp).

		/**
			Server outside a local session: gives `actor`, just added to the level, its network id and tells
			the peers in game of it, a mirrored actor as its event tile (nothing without one), any other as
			its creation record. AddActor() calls it unless remoting is suppressed.
		*/
		void ReplicateNewActor(const std::shared_ptr<Actors::ActorBase>& actor);
		/** Server outside a local session: every peer in game, the player's own included, hears the shield of `player`. */
		void SendPlayerPropertyToAll(Actors::Player* player, std::uint8_t shieldType, float shieldTime);
		/**
			The ids of the players a spectator may follow, ascending: on the server every player whose
			descriptor does not spectate; on a client every other known player that does not spectate and
			whose mirror exists.
		*/
		void GetSpectatablePlayerIds(Haxel::Containers::SmallVector<std::uint32_t, 0>& out);
		/** The `PlayerSetProperty` payload of the shield of the player with `playerIndex`, in whole frames, appended to `writer`. */
		static void WriteShield(PacketWriter& writer, std::uint32_t playerIndex, std::uint8_t shieldType, float shieldTime);
		// -- end of announcements --

		// What the multiplayer players ask of the level (MpLevelHandler.PlayerHooks.cpp): the spectator
		// camera's target and the server's bookkeeping of a hit (MpLevelHandler.Kills.cpp). Main thread.

		/** The position of the player with `playerId` that is in the level; false when there is none. */
		bool FindPlayerPosition(std::int32_t playerId, Vorn::Vector2f& pos);
		/**
			Whether the spectator camera follows a player, with that player's position. A followed player
			that is gone gives way to the next one listed, else the first.
		*/
		bool GetSpectateTarget(Vorn::Vector2f& pos);
		/** Follows the next player (any direction but -1) or the previous one (-1); past either end the camera is free. */
		void CycleSpectatedPlayer(std::int32_t direction);
		/**
			Server: `player` took a hit, already applied (its health is the health after it); `pushForceX`
			is the hit's horizontal push. Its client hears the new health and the push.
		*/
		void HandlePlayerRoasted(Actors::Multiplayer::MpPlayer* player, float pushForceX);
		/** The spectator camera stops following a player. */
		void StopSpectatingPlayer() noexcept
		{
			_spectatedPlayerIndex = -1;
		}
		/** The server's network id of `actor`; 0 for an actor it does not replicate. Takes `_lock`. */
		std::uint32_t GetRemotingActorId(const Actors::ActorBase* actor)
		{
			return getRemotingActorId(actor);
		}
		/**
			Server outside a local session: a `PlayerSetProperty` payload about `player` to its own peer and
			to every peer in game.
		*/
		void SendPlayerPropertyToOwnAndInGame(Actors::Player* player, Haxel::Containers::ArrayView<const std::uint8_t> payload);
		// -- end of player hooks --

		// Remote actors on a client (MpLevelHandler.RemoteActors.cpp): its own player, the mirrors of
		// the server's actors and the other players' records, from packets 110 to 116.
		/** The lock of the remote-actor table; a mirror takes it around reading its position history. */
		Vorn::SpinLock& GetRemoteActorsLock()
		{
			return _lock;
		}
		/** Ids below this are players' (their indices); the server numbers every other actor from here. */
		static constexpr std::uint32_t FirstNonPlayerActorId = 256;
		/** The most lights a creation or update record carries, on both ends. */
		static constexpr std::uint32_t MaxReceivedLights = 16;
		/**
			A light list of a creation or update record (a count byte and its records, positions relative
			to the actor) into `lights` (emptied first); false when the count is above MaxReceivedLights or
			a record is cut by the end.
		*/
		static bool ReadLightEmitters(Haxel::Containers::ArrayView<const std::uint8_t> data, Haxel::Containers::SmallVectorImpl<Actors::LightEmitter>& lights);

	protected:
		/** What `CreateControllablePlayer` and `CreateRemoteActor` carry to the main thread (MpLevelHandler.RemoteActors.cpp). */
		struct ControllablePlayerCreation;
		struct RemoteActorCreation;

		/** The client's own player from the server: its descriptor, the level's player list and a view of its own. Main thread. */
		void CreateControllablePlayer(const ControllablePlayerCreation& creation);
		/** A mirror of the server's actor, of the class its metadata path names; an id already listed keeps its mirror. Main thread. */
		void CreateRemoteActor(const RemoteActorCreation& creation);
		/**
			An actor the client makes itself from the server's event (`params`: its 16 parameter bytes) on
			tile (`tileX`, `tileY`) at render layer `depth`; an id already listed keeps its actor. Main thread.
		*/
		void CreateMirroredActor(std::uint32_t actorId, std::uint32_t eventType, const std::uint8_t* params, std::uint32_t actorFlags, std::int32_t tileX,
			std::int32_t tileY, std::int32_t depth);
		/** The listed actor leaves the level with its player record; the own player's id removes the own player. Main thread. */
		void DestroyRemoteActor(std::uint32_t actorId);
		/** The mirror of `actorId` shows the metadata at `path`, loaded outside `_lock`. Main thread. */
		void ChangeRemoteActorMetadata(std::uint32_t actorId, Haxel::Containers::StringView path);
		/**
			The name, flags, fur colour and team of player `actorId`; the own id changes only the local
			descriptor. Main thread.
		*/
		void MarkRemoteActorAsPlayer(std::uint32_t actorId, std::uint8_t flags, Haxel::Containers::String&& name, std::uint32_t furColor, std::uint8_t team);

	private:
		/** Lays the views out again for the drawable's size; a run without a device keeps its layout. */
		void relayoutViewportsNow();

	public:
		// -- end of remote actors --

		// Replicated level hooks (MpLevelHandler.Hooks.cpp). Each keeps the level's own effect and tells
		// the other side what it must know; the server sends nothing in a local session. Main thread.

		/**
			The level's sound; on the server a sound of an actor with a network id goes to every peer in
			game but its owner's when that client plays it itself, and one of an actor without an id yet
			waits for the next frame. The host hears a remote player's own sounds where that player is.
		*/
		std::shared_ptr<Vorn::AudioBufferPlayer> PlaySfx(Actors::ActorBase* self, Haxel::Containers::StringView identifier, Vorn::AudioBuffer* buffer,
			const Vorn::Vector3f& pos, bool sourceRelative, std::uint32_t flags, float gain, float pitch) override;
		/** Stops `sound`; on the server the peers stop theirs, or a sound still waiting for an id is forgotten. */
		void StopSfx(Actors::ActorBase* self, Haxel::Containers::StringView identifier, Vorn::AudioBufferPlayer* sound) override;
		/** A common sound (the tile map's too), sent first to the peers in game by its position in whole pixels. */
		std::shared_ptr<Vorn::AudioBufferPlayer> PlayCommonSfx(Haxel::Containers::StringView identifier, const Vorn::Vector3f& pos, float gain,
			float pitch) override;
		/**
			Only the server changes the level, only while a round runs with rules and no change is pending:
			the rules say whether the exit ends the round, sends the initiator back to the start, is ignored
			or changes the level, advancing the playlist at the end of an episode; the peers that loaded the
			level see the fade unless the exit is a fast one.
		*/
		void BeginLevelChange(Actors::ActorBase* initiator, ExitType exitType, Haxel::Containers::StringView nextLevel) override;
		/** An actor's remote call: the server's to the peers that loaded the level, a client's to the server. */
		void SendPacket(const Actors::ActorBase* self, Haxel::Containers::ArrayView<const std::uint8_t> data) override;
		void HandleCreateParticleDebrisOnPerish(const Actors::ActorBase* self, Actors::ParticleDebrisEffect effect, const Vorn::Vector2f& speed) override;
		void HandleCreateSpriteDebris(const Actors::ActorBase* self, AnimState state, std::int32_t count) override;
		/** As in a single-player level; the server's change reaches the peers that loaded the level. */
		void OverrideLevelText(std::uint32_t textId, Haxel::Containers::StringView value) override;
		void SetTrigger(std::uint8_t triggerId, bool newState) override;
		/** Nothing for the weather there is already; a change on the server reaches the peers that loaded the level. */
		void SetWeather(WeatherType type, std::uint8_t intensity) override;
		/** The level's music; the server tells the peers in game whatever came of it. */
		bool BeginPlayMusic(Haxel::Containers::StringView path, bool setDefault, bool forceReload) override;
		/** A destructible tile advanced: nothing here, and the server tells the peers in game. */
		void OnTileDestructed(std::int32_t tx, std::int32_t ty, std::int32_t amount) override;
		/** A peer in game whose player is not `owner` (null: any peer in game). */
		PeerFilter IsPeerInGameNotOwner(const Actors::ActorBase* owner) const;

	protected:
		/**
			The single-player attachment with the race data emptied; then the server collects the spawn
			points and the treasure, builds the minimap track where it is shown and turns Cooperation's
			extra lives and airboards into what the mode allows, and a client removes the events that the
			server alone runs.
		*/
		void AttachComponents(LevelDescriptor&& descriptor) override;

	private:
		/** The spawn points and the level's treasure, from one walk over the event map (server). */
		void collectSpawnPointsAndTreasure();
		/** The minimap track is built in the race modes, where `AllowMinimap` asks for it, and by default in Cooperation. */
		bool isMinimapTrackShown() const;
		/** Sends `packet` with the network id of `self` to the peers in game; a warning for an actor without one. Server only. */
		void sendDebris(const Actors::ActorBase* self, LevelPackets::Server::CreateDebris& packet);
		/** The server's network id of `actor`; 0 for an actor it does not replicate. Takes `_lock`. */
		std::uint32_t getRemotingActorId(const Actors::ActorBase* actor);

	public:
		// -- end of hooks --

		/** The level state (7: round running). */
		std::int32_t GetLevelState() const noexcept
		{
			return _levelState.load(std::memory_order_relaxed);
		}

	protected:
		/** The level's difficulty with the events that exist only in multiplayer games (MpLevelHandler.Hooks.cpp). */
		LevelLoadOptions GetDifficultyForLoading() override;
		/** A multiplayer level keeps no state for a return or a checkpoint. */
		bool SupportsStateSnapshots() override;

		// Level overrides (MpLevelHandler.Overrides.cpp).

		/**
			Never on a client; on the server only when its configuration or the host's preference allows
			cheats, then always for the host (null `player`: its console), its players and administrators,
			and for any other player only in Cooperation.
		*/
		bool AreCheatsAllowed(Actors::Player* player) override;
		/**
			The single-player preparation; then on the server the records carry only the host's players
			(a spectator as its preferred character), and a remote player's state stays in its descriptor.
		*/
		void PrepareNextLevel(LevelInitialization& levelInit) override;
		/** The server activates the level's events; a client has all its actors from the server. */
		void UpdateActiveRegion(float timeMult) override;
		/** The console opens; the clients see the host's players as away. */
		void ShowConsole() override;
		/** The console closes; the clients see the host's players back. */
		void HideConsole() override;
		/**
			Tells every peer in game whether the host's players have a menu or the console open
			(`MarkRemoteActorAsPlayer` with only the away flag); nothing in a local session or on a client.
		*/
		void SendLocalPlayersInMenu(bool inMenu);
		/**
			Client: stops and forgets every sound that plays on remote actor `actorId` under `identifier`;
			the order of the others is not kept. Takes no lock: the caller holds `_lock` where it must.
		*/
		void StopRemoteActorSound(std::uint32_t actorId, Haxel::Containers::StringView identifier);

	public:
		/**
			The player on whose head `player` lands: only where stacking is on (the configuration's
			`PlayerStacking`, else Cooperation alone), among the playing players on the server and the
			remote players' mirrors on a client.
		*/
		Actors::Player* FindPlayerToStandOn(Actors::Player* player, float timeMult) override;
		/** The pause menu opens (the level runs on outside a local session); the clients see the host's players as away. */
		void PauseGame() override;
		/** The pause menu closes; the clients see the host's players back. */
		void ResumeGame() override;

	protected:
		// -- end of level overrides --

		// Actor replication on a client (MpLevelHandler.Replication.cpp): the server's per-frame actor
		// update (packet 114) moves, animates and lights the mirrors. The network thread inflates and
		// checks each update and stamps it with its arrival; the main thread applies it at the start of the
		// next frame, after the mirror creations and removals that came before it.

	public:
		/** Most bytes an actor update may inflate to: a larger one is dropped with a warning. */
		static constexpr std::int64_t MaxActorUpdateSize = std::int64_t(8) << 20;

	protected:
		/** One accepted actor update on its way to the main thread; reused from one update to the next. */
		struct ReceivedActorUpdate
		{
			/** When the update came, in milliseconds of the monotonic clock: its positions are stamped so. */
			std::int64_t TimeMs = 0;
			/** The server's frames with the round trip's lead: the level clock moves towards it. */
			float TargetFrames = 0.0f;
			/** The records the network thread found sound: the rest of a malformed update is left out. */
			std::uint32_t RecordCount = 0;
			/** Where the records begin in `Body`, and its size; the vector may be longer, from an earlier update. */
			std::size_t RecordsOffset = 0;
			std::size_t BodySize = 0;
			/** The inflated update. */
			Haxel::Containers::SmallVector<std::uint8_t, 0> Body;
		};

		/** The client's round trip to its server in milliseconds, by which the level clock leads the server's. */
		virtual std::uint32_t GetServerRoundTripTime();
		/** Main thread: applies `update` to the mirrors and the level clock under `_lock`, then keeps its buffer for later updates. */
		void ApplyActorUpdate(std::unique_ptr<ReceivedActorUpdate>&& update);
		/** Network thread: inflates `data` into `update` within MaxActorUpdateSize; false (logged) when it does not fit. */
		static bool InflateActorUpdate(Haxel::Containers::ArrayView<const std::uint8_t> data, ReceivedActorUpdate& update);
		/** Keeps `update`'s buffer for a later update, unless enough are kept; the first takes `_lock`, the second is called holding it. */
		void keepSpare(std::unique_ptr<ReceivedActorUpdate>&& update);
		void keepSpareLocked(std::unique_ptr<ReceivedActorUpdate>&& update);

		/** The sequence of the last accepted actor update; the network thread's. */
		std::uint32_t _lastActorUpdateSequence = 0;
		/** Buffers of applied updates for the next ones; under `_lock`. */
		Haxel::Containers::SmallVector<std::unique_ptr<ReceivedActorUpdate>, 0> _spareActorUpdates;

		// -- end of actor replication --

		// Player properties and events on a client (MpLevelHandler.PlayerProperties.cpp): packets 130,
		// 131, 137, 141 and 71 about the client's own player and the other players.

		/** A property the server set, read on the network thread and applied on the main thread. */
		struct PlayerPropertyChange
		{
			/** The `PlayerPropertyType`. */
			std::uint8_t Type = 0;
			std::uint32_t ActorId = 0;
			/** The fields in packet order, each widened: signed and unsigned ones of 32 bits fit. */
			std::int64_t Values[4] = {};
			/** The ambient light of its sub-type. */
			float Light = 0.0f;
		};

		/**
			Main thread: applies `change` to the own player, its descriptor, or another player's mirror and
			entry; an own-player change does nothing while the level has no player.
		*/
		void ApplyPlayerProperty(const PlayerPropertyChange& change);
		/**
			Main thread, at a round start: the own player's round counters start again (not eliminated,
			the lap started now), the round results are emptied, and coins, gems, ammunition (the first
			weapon's unlimited), upgrades and the current weapon start again in both the current values
			and the checkpoint copies.
		*/
		void ResetPlayerProgress();
		/**
			Main thread: the server changed the own player's weapon. A pick-up (reason 3) while "Switch To
			New Weapon" is off keeps the weapon and tells the server which one is kept.
		*/
		void ApplyPlayerChangeWeapon(std::uint8_t weapon, std::uint8_t reason);
		/** Main thread: the own player leaves through `exitType`, or warps in place for the warp-in (255). */
		void ApplyPlayerLevelChanging(std::uint8_t exitType);

		// -- end of player properties --

		// Standings on a client (MpLevelHandler.Standings.Client.cpp): the positions in the round, the
		// race track, team scores and flags, the scoreboard and the round's results, packets 117 to 121.
		// Each list is read whole on the network thread and handed to the main thread by moving it.

	public:
		/** A player's place in the running round, as packet 117 lists it. */
		struct PositionInRound
		{
			std::uint32_t ActorId = 0;
			std::uint32_t Position = 0;
			std::uint32_t Score = 0;
		};
		/** The most checkpoints and lap warps packet 118 may carry. */
		static constexpr std::uint32_t MaxReceivedCheckpoints = 8192;
		static constexpr std::uint32_t MaxReceivedLapWarps = 1024;
		/** Track coordinates beyond this many tiles are refused: the minimap multiplies them by 32. */
		static constexpr std::int32_t MaxTrackCoordinate = 1 << 20;
		/** The most scoreboard rows packet 120 may carry, and the longest name of a row or a result. */
		static constexpr std::uint32_t MaxReceivedScoreboardEntries = 1024;
		static constexpr std::uint32_t MaxReceivedNameLength = 1024;

		/** Higher points first, then more kills; the order of rows equal in both is not defined. */
		static void SortScoreboard(Haxel::Containers::SmallVectorImpl<ScoreboardEntry>& entries);
		/** Packet 120 into `entries` (emptied first), unsorted; false for a cut or malformed packet. */
		[[nodiscard]] static bool ReadScoreboard(Haxel::Containers::ArrayView<const std::uint8_t> data, Haxel::Containers::SmallVectorImpl<ScoreboardEntry>& entries,
			bool& malformed);

	protected:
		/** Main thread: the team scores and, with `withFlags`, the flags of packet 119. */
		void ApplyTeamScores(Haxel::Containers::SmallVector<std::uint32_t, 0>&& scores, Haxel::Containers::SmallVector<CtfFlagState, 0>&& flags, bool withFlags);

		// -- end of standings --

		// Level properties on a client (MpLevelHandler.LevelProperties.cpp): packet 81, the round state,
		// the game rules, texts, music, boss bar, weather and overtime.

	public:
		/** The game rules of packet 81 as the server sent them, decoded on the network thread. */
		struct ReceivedGameRules
		{
			/** Bit 0 Reforged gameplay, 1 ledge climbing, 2 elimination, 3 spectating, 4 player stacking, 5 team selection, 6 friendly fire, 7 team balancing. */
			std::uint8_t Flags = 0;
			MpGameMode GameMode = MpGameMode::None;
			std::uint8_t TeamCount = 0;
			/** The receiving client's own team. */
			std::uint8_t OwnTeam = 0;
			std::uint8_t AllowedPlayerTypes = 0;
			std::int32_t InitialPlayerHealth = 0;
			std::int32_t MaxGameTimeSecs = 0;
			std::int32_t TotalKills = 0;
			std::int32_t TotalLaps = 0;
			std::int32_t TotalTreasureCollected = 0;
			bool ColorizePlayersByTeam = false;
		};

	protected:
		/**
			Client, main thread: the round state `state` with its value (the missing players in state 3,
			else the state's time left in hundredths of a frame); the countdown shows in states 4 to 7.
		*/
		void ApplyRoundState(std::int32_t state, std::int32_t value);
		/**
			Client, main thread: the server's game rules into the configuration copy, the level's rule set
			and the own team first, then the mode's rule object and the players' colours that follow them.
		*/
		void ApplyGameRules(const ReceivedGameRules& rules);

		// -- end of level properties --

		// Game mode and level rules (MpLevelHandler.GameRules.cpp). Main thread of a server or of a
		// local session, which sends nothing.

		/**
			Switches the game mode while the level runs: the mode's rules and teams, the rules and the
			minimap track told to the peers, the capture-the-flag objects of another mode removed, and the
			round restarted with the countdown (Cooperation keeps its round state); always true.
		*/
		bool SetGameMode(MpGameMode mode);
		/** Player stacking: as `PlayerStacking` gives it, else in Cooperation alone. */
		static bool IsPlayerStackingOn(const ServerConfiguration& configuration) noexcept;
		/** The minimap: as `AllowMinimap` gives it, else in Race, TeamRace and Cooperation. */
		static bool IsMinimapAllowed(const ServerConfiguration& configuration) noexcept;
		/**
			The treasure a player must collect when the configuration leaves it to the level: four fifths of
			`totalTreasure` shared among at least three players, to a multiple of 5, and never below 20
			unless the level holds less.
		*/
		static std::int32_t GetAutoTreasureTarget(std::int32_t totalTreasure, std::uint32_t playerCount) noexcept;
		/** The bounds of the minimap track, then its checkpoints and lap warps, or two empty lists without `withTrack`. */
		void WriteMinimapTrack(PacketWriter& writer, bool withTrack) const;
		/** The flag byte of the game rules the peers receive. */
		std::uint8_t GetGameRulesFlags(const ServerConfiguration& configuration) const noexcept;

		// -- end of game rules --

		/** The multiplayer HUD, whose countdown the round states show. */
		std::unique_ptr<UI::HUD> CreateHUD() override;

		/** Players may join and respawn. */
		bool _spawningEnabled;
		/**
			1 level ready, 2 pre-game, 3 waiting for players, 4 to 6 the countdown, 7 round running, 8 round
			ended. The main thread writes it; the network and streaming threads read it into a joining
			peer's `LoadLevel`.
		*/
		std::atomic<std::int32_t> _levelState{1};
		/** Given by the server with the local player's actor; the network thread writes it, both threads read it. */
		std::atomic<std::uint32_t> _localActorId;
		/** Set once a level change is ordered: from then on the level takes no packet. */
		std::atomic<bool> _levelChangePending;
		/** Set by a client that lost track of the actors: the next actor update is complete and reliable. */
		std::atomic<bool> _forceFullUpdate;
		std::unique_ptr<UI::Multiplayer::MpInGameLobby> _inGameLobby;
		/** Boss bar last sent to the peers (server); -1 sends it again with the next frame. */
		std::int32_t _bossHealth;
		std::int32_t _bossMaxHealth;
		Haxel::Containers::SmallVector<RequiredAsset, 0> _requiredAssets;

		// Where players enter and which route a race follows; main thread.
		Haxel::Containers::SmallVector<MultiplayerSpawnPoint, 0> _multiplayerSpawnPoints;
		/** The race track in route order. */
		Haxel::Containers::SmallVector<RaceCheckpoint, 0> _raceCheckpoints;
		/** Tiles of race-marked warps, one entry per group of touching tiles. */
		Haxel::Containers::SmallVector<Vorn::Vector2i, 0> _raceWaypoints;
		/** The same warp tiles unmerged, collected only in the race modes. */
		Haxel::Containers::SmallVector<Vorn::Vector2i, 0> _raceTrackMarkers;
		/** Minimum and maximum tile over the track's checkpoints and markers. */
		Vorn::Vector2i _raceTrackBounds[2];
		bool _raceTrackReady;
		/** The actors the server replicates, with their network ids; under `_lock`. */
		Vorn::HashMap<Actors::ActorBase*, RemotingActorInfo> _remotingActors;
		Vorn::SpinLock _lock;

		// The level's multiplayer state. Timers count frames at 60 a second.

		/** The rules of the current game mode; null without one. */
		std::unique_ptr<IMpGameModeRules> _gameModeRules;
		/** Below 0 a tick runs (state step and periodic sends) and it restarts at 2. */
		float _updateTimeLeft = 1.0f;
		/** Time left in the current level state. */
		float _gameTimeLeft = 0.0f;
		/** An exit to the end of the episode advanced the playlist: the next level change applies its entry. */
		bool _playlistLevelPending = false;
		/** Client: the mirrors of the server's actors by network id; server: the ids in use. Under `_lock`. */
		Vorn::HashMap<std::uint32_t, std::shared_ptr<Actors::ActorBase>> _remoteActors;
		/** Client: the other players by network id. Under `_lock` where the network thread reaches it. */
		Vorn::HashMap<std::uint32_t, RemotePlayerInfo> _remotePlayers;
		/** Client: the players' places in the running round as the server sent them. */
		Haxel::Containers::SmallVector<PositionInRound, 0> _scoreboard;
		/** Client: the team scores the server sent. */
		Haxel::Containers::SmallVector<std::uint32_t, 0> _teamScoresSynced;
		Haxel::Containers::SmallVector<CtfTeam, 0> _ctfTeams;
		std::uint32_t _teamCaptures[MaxTeamCount] = {};
		std::uint32_t _teamKills[MaxTeamCount] = {};
		/** Its size is the flag count. */
		Haxel::Containers::SmallVector<CtfFlagState, 0> _ctfFlagStates;
		/** What the scoreboard page shows: rebuilt every second on the server, received on a client. */
		Haxel::Containers::SmallVector<ScoreboardEntry, 0> _serverScoreboard;
		/** Server: the one-second timer of the scoreboard and team updates. */
		float _periodicSyncTimeLeft = 0.0f;
		/** The final standings of the ended round. */
		Haxel::Containers::SmallVector<RoundResult, 0> _roundResults;
		/** Server, main thread only. */
		Haxel::Containers::SmallVector<PendingSound, 0> _pendingSfx;
		/** Client: under `_lock`. */
		Haxel::Containers::SmallVector<PlayingSound, 0> _playingSfx;
		/** Spectator: the followed player; -1 none. */
		std::int32_t _spectatedPlayerIndex = -1;
		/** Players still missing before a round can start. */
		std::int32_t _missingPlayerCount = 0;
		/** Server: written into each actor update, then incremented. */
		std::uint32_t _actorUpdateSequence = 0;
		/** Client: repeated in every movement update until the server confirms it; 0 none. */
		std::uint64_t _pendingAcknowledgement = 0;
		/** Client: the pressed-action mask last sent. */
		std::uint64_t _lastSentPressedActions = 0;
		/** While set, actors added to the level are not registered for replication. */
		bool _suppressRemoting = false;
		/** False during the countdown before a round. */
		bool _playersCanMove = true;
		/** The treasure target follows the player count. */
		bool _autoTotalTreasure = false;
		/** 0 none, 1 restart the playlist, 2 reset the points, 3 skip the level. */
		std::uint8_t _activePoll = 0;
		float _pollTimeLeft = 0.0f;
		/** Race modes: positions are recomputed when it runs out. */
		float _racePositionsTimeLeft = 0.0f;
		float _overtimeTimeLeft = 0.0f;
		bool _isOvertime = false;
		std::int32_t _raceFinisherCount = 0;
		/** The level's elapsed frames when the round started. */
		float _roundStartTime = 0.0f;
		/** Camera limit (left, width) last set, repeated to joining peers. */
		std::int32_t _syncedCameraLimit[2] = {};
		Vorn::Vector2f _checkpointPos;
		float _checkpointAmbientLight = 0.0f;
		/** Sum of the level's gem values, for the automatic treasure target. */
		std::int32_t _totalTreasureInLevel = 0;
		/** Draws the players' names above them; null on a dedicated server. */
		std::unique_ptr<UI::Canvas> _playerNamesCanvas;
		/** The lobby was opened to change character: its choice changes it rather than readies the player. */
		bool _lobbyForCharacterChange = false;

		// The packets' handlers (MpLevelHandler.Packets.cpp): the payload after the type byte, on the
		// network thread; true when the packet was taken. Those that change the level post their work.
		using PacketData = Haxel::Containers::ArrayView<const std::uint8_t>;

		bool OnPeerAuthenticated(const Peer& peer);
		bool HandleClientPacketRpc(const Peer& peer, PacketData data);
		bool HandleClientPacketLevelReady(const Peer& peer, PacketData data);
		bool HandleClientPacketChatMessage(const Peer& peer, PacketData data);
		bool HandleClientPacketValidateAssetsResponse(const Peer& peer, PacketData data);
		bool HandleClientPacketForceResyncActors(const Peer& peer, PacketData data);
		bool HandleClientPacketPlayerReady(const Peer& peer, PacketData data);
		bool HandleClientPacketPlayerUpdate(const Peer& peer, PacketData data);
		bool HandleClientPacketPlayerKeyPress(const Peer& peer, PacketData data);
		bool HandleClientPacketPlayerChangeWeapon(const Peer& peer, PacketData data);
		bool HandleClientPacketPlayerSpectateRequest(const Peer& peer, PacketData data);
		bool HandleClientPacketPlayerAckWarped(const Peer& peer, PacketData data);
		bool HandleClientPacketPlayerChangeCharacter(const Peer& peer, PacketData data);
		bool HandleClientPacketPlayerChangeTeamRequest(const Peer& peer, PacketData data);

		bool HandleServerPacketRpc(const Peer& peer, PacketData data);
		bool HandleServerPacketPlayerNotice(const Peer& peer, PacketData data);
		bool HandleServerPacketLoadLevel(const Peer& peer, PacketData data);
		bool HandleServerPacketLevelSetProperty(const Peer& peer, PacketData data);
		bool HandleServerPacketShowInGameLobby(const Peer& peer, PacketData data);
		bool HandleServerPacketFadeOut(const Peer& peer, PacketData data);
		bool HandleServerPacketPlaySfx(const Peer& peer, PacketData data);
		bool HandleServerPacketPlayCommonSfx(const Peer& peer, PacketData data);
		bool HandleServerPacketShowAlert(const Peer& peer, PacketData data);
		bool HandleServerPacketChatMessage(const Peer& peer, PacketData data);
		bool HandleServerPacketSyncTileMap(const Peer& peer, PacketData data);
		bool HandleServerPacketSetTrigger(const Peer& peer, PacketData data);
		bool HandleServerPacketAdvanceTileAnimation(const Peer& peer, PacketData data);
		bool HandleServerPacketCreateDebris(const Peer& peer, PacketData data);
		bool HandleServerPacketStopSfx(const Peer& peer, PacketData data);
		bool HandleServerPacketCreateControllablePlayer(const Peer& peer, PacketData data);
		bool HandleServerPacketCreateRemoteActor(const Peer& peer, PacketData data);
		bool HandleServerPacketCreateMirroredActor(const Peer& peer, PacketData data);
		bool HandleServerPacketDestroyRemoteActor(const Peer& peer, PacketData data);
		bool HandleServerPacketUpdateAllActors(const Peer& peer, PacketData data);
		bool HandleServerPacketChangeRemoteActorMetadata(const Peer& peer, PacketData data);
		bool HandleServerPacketMarkRemoteActorAsPlayer(const Peer& peer, PacketData data);
		bool HandleServerPacketUpdatePositionsInRound(const Peer& peer, PacketData data);
		bool HandleServerPacketSyncMinimapTrack(const Peer& peer, PacketData data);
		bool HandleServerPacketSyncTeamScores(const Peer& peer, PacketData data);
		bool HandleServerPacketSyncScoreboard(const Peer& peer, PacketData data);
		bool HandleServerPacketSyncRoundResults(const Peer& peer, PacketData data);
		bool HandleServerPacketPlayerSetProperty(const Peer& peer, PacketData data);
		/** 131 to 141: the events of the client's own player; `actorId` is checked by the dispatcher. */
		bool HandleServerPacketPlayerEvent(ServerPacketType packetType, PacketData data);

		/** The body of a thread that sends one peer the files it lacks, then `LoadLevel`. */
		struct AssetStreamJob;
		static void StreamMissingAssets(std::unique_ptr<AssetStreamJob> job);
		/**
			Starts a thread streaming `missing` to `peer`, which keeps this level and the descriptor alive
			until it ends; false, with the reason logged, when none could start.
		*/
		virtual bool StartAssetStreaming(const Peer& peer, std::shared_ptr<PeerDescriptor> descriptor, Haxel::Containers::SmallVector<const RequiredAsset*, 6>&& missing);

	public:
		/** Starts `thread` with `function(argument)`; true when it runs. The thread is let go of, not joined. */
		using AssetStreamStarter = bool (*)(Vorn::Thread& thread, Vorn::Thread::ThreadFuncDelegate function, void* argument);
		/** Test seam: replaces starting a streaming thread (a test joins it, or refuses it); null restores Vorn::Thread::Run. */
		static void SetAssetStreamStarter(AssetStreamStarter starter) noexcept;

	protected:

		/** The client's copy of the server's welcome text, from its lobby packet. */
		Haxel::Containers::String _serverWelcomeMessage;

	private:
		/** What the rate limit makes of a packet. */
		enum class PacketAdmission : std::uint8_t
		{
			Admitted,
			/** The first packet past the limit of its window: dropped, and the sender named. */
			FirstDropped,
			Dropped,
		};
		/** Tells every peer but `about` of its arrival or departure (`PlayerNotice` of `kind`, with its name). */
		void sendPlayerNotice(const Peer& about, std::uint8_t kind, const PeerDescriptor& descriptor);
		/** The rate limit of the sender of a packet at `now` (ms): dropped once it sent more than 300 within its second. */
		static PacketAdmission admitPacket(PeerDescriptor& descriptor, std::uint64_t now) noexcept;
		bool dispatchClientPacket(const Peer& peer, bool inGame, ClientPacketType packetType, PacketData data);
		bool dispatchServerPacket(const Peer& peer, ServerPacketType packetType, PacketData data);
		/** The first local player; null while the level has none. */
		Actors::Player* getFirstPlayer() const;

		NetworkManager* _networkManager;
		bool _isServer;
		bool _isLocalSession;
		/**
			The weak self-reference as InvokeAsync() hands it to the root controller, made on its first call:
			the conversion from the screen's own takes a strong reference each time, a copy of this one does not.
		*/
		std::weak_ptr<void> _actionOwner;
		std::once_flag _actionOwnerMade;
	};
}
