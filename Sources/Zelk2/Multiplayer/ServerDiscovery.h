#pragma once

// Finding servers and being found: LAN discovery over an IPv4 broadcast socket and an IPv6 socket in
// the link-local all-nodes group (ServerDiscovery.cpp), and the public server list service
// (ServerDiscovery.PublicList.cpp). Each role runs one thread of its own.

#include "Shared/Base/SpinLock.h"
#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Base/TimeStamp.h"
#include "Vorn/Base/Uuid.h"
#include "Vorn/Threading/Thread.h"
#include "Zelk2/Multiplayer/NetworkAddress.h"
#include "Zelk2/Multiplayer/ProtocolTables.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Zelk2::Multiplayer
{
	class ILevelInfoSource;
	class NetworkManager;

	/** One server found on the local network or on the public list; moved to the observer. */
	struct ServerDescription
	{
		/** One or more endpoints (address, colon, port) joined by vertical bars. */
		Haxel::Containers::String EndpointString;
		/** ServerConfiguration::UniqueServerID of the server; zero for list entries. */
		Vorn::Uuid UniqueServerID = {};
		Haxel::Containers::String Version;
		/** Packed as major << 48 | minor << 32 | patch; 0 when unknown. */
		std::uint64_t CompatibleVersionFirst = 0;
		std::uint64_t CompatibleVersionLast = 0;
		Haxel::Containers::String Name;
		MpGameMode GameMode = MpGameMode(0);
		/** Bit 0 password required, bit 1 whitelist in force, bit 2 Reforged gameplay, bit 31 found on the local network. */
		std::uint32_t Flags = 0;
		std::uint32_t CurrentPlayerCount = 0;
		std::uint32_t MaxPlayerCount = 0;
		Haxel::Containers::String LevelName;
		/** WebSocket port; 0 = none. */
		std::uint16_t WsPort = 0;
		bool IsWss = false;
		/** Filled in by the server list. */
		bool IsCompatible = false;
		/**
			Whether this build's transport can connect to an endpoint of EndpointString; set by the
			discovery, which puts those endpoints first. False for a server heard of only over IPv6,
			which is listed as unreachable rather than failing when joined. A list that joins the
			endpoints of two reports asks ServerDiscovery::HasReachableEndpoint() of the joined text.
		*/
		bool IsReachable = false;
	};

	/** Who hears of found servers: called on the discovery's thread; it synchronises its own list. */
	class IServerObserver
	{
	public:
		virtual ~IServerObserver() = default;
		virtual void OnServerFound(ServerDescription&& description) = 0;
	};

	/** What a LAN response announces. */
	struct LocalDiscoveryInfo
	{
		std::uint16_t GamePort = 0;
		Vorn::Uuid ServerId = {};
		/** The program's version text; only what comes before its first "-" is sent. */
		Haxel::Containers::StringView Version;
		Haxel::Containers::StringView Name;
		std::uint32_t Flags = 0;
		std::uint8_t GameMode = 0;
		std::uint32_t PlayerCount = 0;
		std::uint32_t MaxPlayerCount = 0;
		Haxel::Containers::StringView LevelName;
		std::uint16_t WsPort = 0;
		/** Sent only with a WebSocket port. */
		bool IsWss = false;
		std::uint64_t CompatibleVersionFirst = 0;
		std::uint64_t CompatibleVersionLast = 0;
	};

	/** What a publish or delist announces to the public list. */
	struct PublicServerInfo
	{
		Haxel::Containers::StringView Name;
		/** The unique-id text ("XXXX:...", 39 characters). */
		Haxel::Containers::StringView Id;
		/** ServerAddressOverrides; when empty, LocalEndpoints. */
		Haxel::Containers::ArrayView<const Haxel::Containers::String> AddressOverrides;
		Haxel::Containers::ArrayView<const Haxel::Containers::String> LocalEndpoints;
		/** The UDP host's port, for overrides of port 0. */
		std::uint16_t GamePort = 0;
		Haxel::Containers::StringView Version;
		Haxel::Containers::StringView DeviceDescription;
		std::uint32_t PlayerCount = 0;
		std::uint32_t MaxPlayerCount = 0;
		std::uint64_t StartUnixTimestamp = 0;
		/** Whole milliseconds of the last frame, or -1 above 400. */
		std::int32_t Load = 0;
		std::uint32_t GameMode = 0;
		std::uint32_t Flags = 0;
		Haxel::Containers::StringView LevelName;
		std::uint16_t WsPort = 0;
		bool IsWss = false;
	};

	/** A reply of the public list to a publish or delist. */
	struct PublicListReply
	{
		/** The text could be parsed as JSON. */
		bool Parsed = false;
		/** The parser's message when it could not. */
		Haxel::Containers::String Error;
		/** "r" as an integer; -1 when missing or not a number. */
		std::int64_t Result = -1;
		/** "e" is a string. */
		bool HasEndpoint = false;
	};

	class ServerDiscovery
	{
	public:
		/** One above the default game port. */
		static constexpr std::uint16_t DiscoveryPort = 7439;
		/** What a receiver reads of one datagram. */
		static constexpr std::size_t MaxDatagramSize = 512;
		static constexpr std::uint8_t RequestType = 1;
		static constexpr std::uint8_t ResponseType = 2;
		/** The request: the content file magic, then its type. */
		static constexpr std::uint8_t Request[9] = {0xEF, 0xBB, 0xBF, 0xF0, 0x9F, 0xA5, 0x95, 0x20, RequestType};
		/** The threads' step, at the end of which they look whether to stop. */
		static constexpr std::int32_t StepMs = 500;
		/** The server's first pass comes after this many steps, later passes after ServerPassSteps. */
		static constexpr std::int32_t FirstServerPassSteps = 29;
		static constexpr std::int32_t ServerPassSteps = 10;
		static constexpr float RequestIntervalSeconds = 10.0f;
		static constexpr float ResponseIntervalSeconds = 15.0f;
		static constexpr float DownloadIntervalSeconds = 60.0f;
		static constexpr float PublishIntervalSeconds = 300.0f;
		/** Datagrams one pass reads from a socket at most, however fast they come. */
		static constexpr std::int32_t MaxRequestsPerPass = 4096;
		/** The publish and delist bodies fit this. */
		static constexpr std::size_t MaxPublishBodySize = 2048;
		/** "e" ends with the endpoint that takes the body past this. */
		static constexpr std::size_t EndpointBodyLimit = 1228;
		/** One request of the public list may take this long as a whole, so that a stalled service never holds a stopping server. */
		static constexpr std::int32_t RequestTimeoutMs = 10000;
		/** The most of a publish or delist reply that is read. */
		static constexpr std::int64_t MaxReplySize = 64 * 1024;
		/** The most of a downloaded list that is read. */
		static constexpr std::int64_t MaxListSize = 4 * 1024 * 1024;

		/** The client role: asks the local network and the public list for servers, for `observer`. */
		explicit ServerDiscovery(IServerObserver* observer);
		/** The server role: answers requests for `server` and publishes it. */
		explicit ServerDiscovery(NetworkManager* server);
		/** Stops first. */
		~ServerDiscovery();

		ServerDiscovery(const ServerDiscovery&) = delete;
		ServerDiscovery& operator=(const ServerDiscovery&) = delete;

		/** Ends the thread, within one step; a server delists first. The owner calls it before letting go. */
		void Stop();

		/** The level whose name a server announces; empty between levels. Main thread. */
		void SetLevelInfoSource(std::weak_ptr<ILevelInfoSource> source);
		/** The server it announces; null for a client and once stopped. */
		NetworkManager* GetServer() const noexcept
		{
			return _server.load(std::memory_order_acquire);
		}
		/** The observer it reports to; null for a server and once stopped. */
		IServerObserver* GetObserver() const noexcept
		{
			return _observer.load(std::memory_order_acquire);
		}

		// ---- Sockets ----

		/** The IPv4 socket on port 7439 with broadcast on; fills `broadcastAddress` (255.255.255.255:7439). -1 on failure, logged. */
		static int TryCreateLocalBroadcastSocket(NetworkAddress& broadcastAddress);
		/** The IPv6 socket on port 7439 in `multicastGroup`; fills `address` (the group, the port, the interface as scope). -1 on failure, logged. */
		static int TryCreateLocalSocket(Haxel::Containers::StringView multicastGroup, NetworkAddress& address);
		/** The interface IPv6 multicast goes out on. */
		static std::uint32_t GetDefaultIPv6MulticastIfIndex();
		static void SendLocalDiscoveryRequest(int socket, const NetworkAddress& address, bool ipv4);
		/** Sends this server's response to `address`; nothing while the server has no name. */
		void SendLocalDiscoveryResponse(int socket, const NetworkAddress& address, NetworkManager* server, bool ipv4);
		/** Reads one datagram; true when it was a request. */
		static bool ReceiveLocalDiscoveryRequest(int socket, bool ipv4);
		/** Reads one datagram; true when it was a response, which then fills `description`. */
		static bool ReceiveLocalDiscoveryResponse(int socket, ServerDescription& description, bool ipv4);

		/**
			Test seam: replaces the two socket makers (the IPv4 one when `ipv4`, for the server role when
			`serverRole`), so that tests outside a private network namespace send to addresses of their
			choosing rather than to the whole network. Null restores them. Not for product code.
		*/
		using SocketFactory = int (*)(NetworkAddress& address, bool ipv4, bool serverRole);
		static void SetSocketFactory(SocketFactory factory) noexcept;

		// ---- Endpoints ----

		/**
			Whether this build's transport can connect to one endpoint text: a WebSocket address, an
			IPv4 address or a host name (resolved when connecting, its IPv4 addresses first), but not an
			IPv6 address, since the UDP transport reaches IPv4 only.
		*/
		static bool IsReachableEndpoint(Haxel::Containers::StringView endpoint);
		/** Whether any endpoint of `endpoints` (joined by "|") is one IsReachableEndpoint() accepts. */
		static bool HasReachableEndpoint(Haxel::Containers::StringView endpoints);
		/**
			`endpoints` (joined by "|") with those IsReachableEndpoint() accepts first, each group in its
			own order, and without empty ones; so a connection tries first what can connect.
		*/
		static Haxel::Containers::String ReachableEndpointsFirst(Haxel::Containers::StringView endpoints);

		// ---- Datagrams ----

		static bool IsLocalDiscoveryRequest(Haxel::Containers::ArrayView<const std::uint8_t> datagram) noexcept;
		/** The response announcing `info`; names cut at a character so that the whole fits MaxDatagramSize. */
		static Haxel::Containers::SmallVector<std::uint8_t, MaxDatagramSize> WriteLocalDiscoveryResponse(const LocalDiscoveryInfo& info);
		/**
			Reads a response from `sender` into `description` (bit 31 of the flags set, IsReachable for an
			IPv4 sender): fields past the end read as 0, texts keep the bytes present. False for anything
			but a response, or a sender that cannot be written as an address.
		*/
		static bool ParseLocalDiscoveryResponse(Haxel::Containers::ArrayView<const std::uint8_t> datagram, const NetworkAddress& sender,
			ServerDescription& description);

		// ---- The public list (ServerDiscovery.PublicList.cpp) ----

		/** Publishes `server`; `_published` tells whether the list took it. Server thread. */
		void PublishToPublicServerList(NetworkManager* server);
		/** Delists `server` when it was published. Server thread. */
		void DelistFromPublicServerList(NetworkManager* server);
		/** Downloads the list and hands each usable entry to `observer`. Client thread. */
		void DownloadPublicServerList(IServerObserver* observer);

		/** The publish body, or with `delist` the delist body; names cut at a character to fit MaxPublishBodySize. */
		static Haxel::Containers::String BuildPublicListBody(const PublicServerInfo& info, bool delist);
		/** Reads a publish or delist reply. */
		static PublicListReply ParsePublicListReply(Haxel::Containers::StringView body);
		/**
			Reads a downloaded list: every usable element of "s" is appended to `found`, its reachable
			endpoints first. Returns the number of elements, or -1 (with `error`) when the text is no JSON.
		*/
		static std::int64_t ParsePublicServerList(Haxel::Containers::StringView body, Haxel::Containers::SmallVectorImpl<ServerDescription>& found,
			Haxel::Containers::String& error);
		/** The load a server reports for a frame of `frameSeconds`: whole milliseconds, or -1 above 400 ms. */
		static std::int32_t GetServerLoad(float frameSeconds) noexcept;
		/** The download's path and query below the service's address. */
		static Haxel::Containers::String GetPublicServerListPath(Haxel::Containers::StringView deviceDescription);

		/**
			Replaces the list service's address (scheme and host, such as "https://list.example.org"); the
			build's ZELK2_SERVER_LIST_ENDPOINT until then. Empty makes no request at all.
		*/
		static void SetPublicListEndpoint(Haxel::Containers::StringView endpoint);
		static Haxel::Containers::String GetPublicListEndpoint();

	private:
		static void OnClientThread(void* argument);
		static void OnServerThread(void* argument);
		void RunClient();
		void RunServer(NetworkManager* server);
		/** Makes both sockets, through the test's factory when one is set. */
		void CreateSockets(bool serverRole);
		void CloseSockets();
		/** Reads the requests waiting on one socket; answers at most one per ResponseIntervalSeconds. */
		void AnswerRequests(int socket, const NetworkAddress& address, Vorn::TimeStamp& lastResponse, NetworkManager* server, bool ipv4);
		/** The current level's name, trimmed; empty without a level. */
		Haxel::Containers::String GetLevelName();

		std::atomic<NetworkManager*> _server;
		std::atomic<IServerObserver*> _observer;
		std::atomic<bool> _stopped;
		std::weak_ptr<ILevelInfoSource> _levelHandler;
		/** Guards `_levelHandler`, which the main thread writes and the server thread reads. */
		Vorn::SpinLock _levelHandlerLock;
		Vorn::TimeStamp _publicListTime;
		bool _published;
		int _localSocket;
		NetworkAddress _localAddress;
		Vorn::Thread _thread;
		Vorn::TimeStamp _localTime;
		int _broadcastSocket;
		NetworkAddress _broadcastAddress;
		Vorn::TimeStamp _broadcastTime;
	};
}
