// LAN discovery: the two sockets, the request and response datagrams, and the threads of both roles.
// The public list's requests live in ServerDiscovery.PublicList.cpp.

#include "Zelk2/Multiplayer/ServerDiscovery.h"

#include "Shared/Base/Log.h"
#include "Shared/Base/Utf8.h"
#include "Vorn/Base/PackedVersion.h"
#include "Vorn/Base/Version.h"
#include "Zelk2/Multiplayer/EnetAdapter.h"
#include "Zelk2/Multiplayer/ILevelInfoSource.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/ServicePause.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

using Haxel::Containers::ArrayView;
using Haxel::Containers::SmallVector;
using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Zelk2::Multiplayer
{
	namespace
	{
		// A response opens with this many bytes of Request, followed by ResponseType; a request is
		// matched against the whole of Request.
		constexpr std::size_t MagicSize = 8;
		constexpr StringView TrimmedCharacters = " \t\f\v\r\n";

		// While set, CreateSockets() gets both sockets from it. It is atomic because the discovery
		// thread reads it; sockets that already exist are not replaced.
		std::atomic<ServerDiscovery::SocketFactory> socketFactory{nullptr};

		/** Whether `socket` has a datagram waiting, without waiting. */
		bool isReadable(int socket)
		{
			// FD_SET with an index outside the set would write past it. A socket that was not
			// created is -1 and simply counts as having nothing to read.
			if (socket < 0 || socket >= FD_SETSIZE) {
				return false;
			}
			fd_set set;
			FD_ZERO(&set);
			FD_SET(socket, &set);
			struct timeval zero = {};
			// The first argument is the highest descriptor plus one. An error returns -1 and so
			// also reads as nothing waiting.
			return ::select(socket + 1, &set, nullptr, nullptr, &zero) > 0;
		}

		// Takes the descriptor by reference and resets it to -1, so closing twice cannot hit a
		// number the system has since given to something else.
		void closeSocket(int& socket)
		{
			if (socket >= 0) {
				::close(socket);
				socket = -1;
			}
		}

		/** The text up to its first "-": "3.9.0" of "3.9.0-abc". */
		StringView releaseOf(StringView version)
		{
			return version.partition('-')[0];
		}

		// Writes seven bits per byte, lowest group first, with the high bit set while more follow:
		// 300 becomes AC 02. The loop tests at its end so that 0 still takes one byte.
		void appendVariable(SmallVector<std::uint8_t, ServerDiscovery::MaxDatagramSize>& out, std::uint64_t value)
		{
			do {
				const std::uint8_t group = std::uint8_t(value & 0x7F);
				value >>= 7;
				out.push_back(std::uint8_t(group | (value != 0 ? 0x80 : 0)));
			} while (value != 0);
		}

		// Writes the lowest `size` bytes, lowest first: 7438 (0x1D0E) in two bytes becomes 0E 1D.
		// Higher bytes are dropped.
		void appendLittleEndian(SmallVector<std::uint8_t, ServerDiscovery::MaxDatagramSize>& out, std::uint64_t value, std::size_t size)
		{
			for (std::size_t i = 0; i < size; i++) {
				out.push_back(std::uint8_t(value >> (8 * i)));
			}
		}

		// The length goes into one byte, so callers must cut the text to 255 bytes first. A length
		// of 256 would be written as 0 and the receiver would read the text as the next fields.
		void appendText(SmallVector<std::uint8_t, ServerDiscovery::MaxDatagramSize>& out, StringView text)
		{
			out.push_back(std::uint8_t(text.size()));
			out.append(reinterpret_cast<const std::uint8_t*>(text.begin()), reinterpret_cast<const std::uint8_t*>(text.end()));
		}

		/** `text` cut at a character to at most `maxBytes`. */
		StringView cutText(StringView text, std::size_t maxBytes)
		{
			return text.prefix(Haxel::Utf8::CutPosition(text.data(), text.size(), maxBytes));
		}

		/**
			Reads a response the way the receiver must: a field cut by the end reads as 0, a text keeps
			the bytes that are there.
		*/
		class LenientReader
		{
		public:
			explicit LenientReader(ArrayView<const std::uint8_t> data) : _data(data), _position(0) {}

			std::size_t Remaining() const noexcept
			{
				return _data.size() - _position;
			}
			// Little-endian, at most 8 bytes, as the shift must stay below 64. Bytes past the end
			// count as 0: two bytes wanted with only 0E left give 14.
			std::uint64_t Fixed(std::size_t size)
			{
				std::uint64_t value = 0;
				for (std::size_t i = 0; i < size; i++) {
					if (_position < _data.size()) {
						value |= std::uint64_t(_data[_position++]) << (8 * i);
					}
				}
				return value;
			}
			// Reverses appendVariable(): AC 02 gives 0x2C + (2 << 7) = 300. Groups from bit 64 up
			// are consumed but not stored, which keeps the shift defined and leaves the position
			// behind the number.
			std::uint64_t Variable()
			{
				std::uint64_t value = 0;
				for (std::uint32_t shift = 0; _position < _data.size(); shift += 7) {
					const std::uint8_t byte = _data[_position++];
					if (shift < 64) {
						value |= std::uint64_t(byte & 0x7F) << shift;
					}
					if ((byte & 0x80) == 0) {
						break;
					}
				}
				return value;
			}
			String Text()
			{
				const std::size_t length = std::size_t(Fixed(1));
				// The sender's length is limited to what is left, since it may exceed the
				// datagram: a length of 200 with 10 bytes remaining takes 10.
				const std::size_t taken = (length < Remaining() ? length : Remaining());
				const String text(StringView(reinterpret_cast<const char*>(_data.data() + _position), taken));
				_position += taken;
				return text;
			}
			// Fills the whole target even when the data ends early; the missing bytes become 0.
			void Bytes(std::uint8_t* target, std::size_t size)
			{
				for (std::size_t i = 0; i < size; i++) {
					target[i] = std::uint8_t(Fixed(1));
				}
			}

		private:
			ArrayView<const std::uint8_t> _data;
			std::size_t _position;
		};

		/** The sender of a received datagram as the transport keeps addresses. */
		NetworkAddress addressOf(const sockaddr_storage& sender)
		{
			// A family other than the two below leaves the address at its default.
			NetworkAddress address;
			if (sender.ss_family == AF_INET) {
				sockaddr_in ipv4;
				// Copying into the concrete type avoids reading the storage through a pointer to
				// another type.
				std::memcpy(&ipv4, &sender, sizeof(ipv4));
				std::uint8_t bytes[4];
				std::memcpy(bytes, &ipv4.sin_addr, 4);
				address = NetworkAddress::FromIpv4(bytes, ntohs(ipv4.sin_port));
			} else if (sender.ss_family == AF_INET6) {
				sockaddr_in6 ipv6;
				std::memcpy(&ipv6, &sender, sizeof(ipv6));
				std::memcpy(address.Host, &ipv6.sin6_addr, 16);
				address.Port = ntohs(ipv6.sin6_port);
				// A link-local sender is ambiguous without its interface, so the scope goes along,
				// narrowed to the 16 bits the address keeps.
				address.ScopeId = std::uint16_t(ipv6.sin6_scope_id);
			}
			return address;
		}

		/**
			Reads one datagram of at most MaxDatagramSize bytes into `buffer`; the size read, or -1. A
			truncated IPv6 datagram is dropped as if nothing came.
		*/
		ssize_t receiveDatagram(int socket, bool ipv4, std::uint8_t (&buffer)[ServerDiscovery::MaxDatagramSize], NetworkAddress& sender)
		{
			sockaddr_storage from{};
			iovec vector{buffer, sizeof(buffer)};
			msghdr message{};
			message.msg_name = &from;
			message.msg_namelen = sizeof(from);
			message.msg_iov = &vector;
			message.msg_iovlen = 1;
			// MSG_DONTWAIT is needed even after isReadable(): the system may report a datagram and
			// then discard it, and a blocking read would hold up the thread and with it Stop().
			const ssize_t received = ::recvmsg(socket, &message, MSG_DONTWAIT);
			// An oversized IPv4 datagram is accepted with its first MaxDatagramSize bytes. On -1
			// `sender` is left untouched.
			if (received < 0 || (!ipv4 && (message.msg_flags & MSG_TRUNC) != 0)) {
				return -1;
			}
			sender = addressOf(from);
			return received;
		}

		/** Sends `datagram` to `address`; the bytes sent, where a full buffer counts as none. */
		ssize_t sendDatagram(int socket, const NetworkAddress& address, bool ipv4, ArrayView<const std::uint8_t> datagram)
		{
			if (ipv4) {
				sockaddr_in target{};
				target.sin_family = AF_INET;
				target.sin_port = htons(address.Port);
				// An IPv4 address sits in the last 4 of the 16 host bytes, the IPv4-mapped form.
				std::memcpy(&target.sin_addr, address.Host + 12, 4);
				return ::sendto(socket, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target), sizeof(target));
			}
			sockaddr_in6 target{};
			target.sin6_family = AF_INET6;
			target.sin6_port = htons(address.Port);
			target.sin6_scope_id = address.ScopeId;
			std::memcpy(&target.sin6_addr, address.Host, 16);
			// iovec has no const variant; sendmsg() does not write through the pointer.
			iovec vector{const_cast<std::uint8_t*>(datagram.data()), datagram.size()};
			msghdr message{};
			message.msg_name = &target;
			message.msg_namelen = sizeof(target);
			message.msg_iov = &vector;
			message.msg_iovlen = 1;
			const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
			// Both senders compare the result with the datagram's full size, so 0 is logged as a
			// failure just as -1 is.
			return (sent < 0 && (errno == ENOBUFS || errno == EAGAIN) ? 0 : sent);
		}
	}

	ServerDiscovery::ServerDiscovery(IServerObserver* observer)
		: _server(nullptr), _observer(observer), _stopped(false), _publicListTime(), _published(false), _localSocket(-1), _localTime(), _broadcastSocket(-1),
		  _broadcastTime()
	{
		// The thread starts in the body, after the initialiser list has set the state it reads. If
		// it cannot start, the observer is dropped because nothing would report to it.
		if (!_thread.Run(OnClientThread, this)) {
			_observer.store(nullptr, std::memory_order_release);
		}
	}

	ServerDiscovery::ServerDiscovery(NetworkManager* server)
		: _server(server), _observer(nullptr), _stopped(false), _publicListTime(), _published(false), _localSocket(-1), _localTime(), _broadcastSocket(-1),
		  _broadcastTime()
	{
		// As for the client, a thread that fails to start leaves the object without its role
		// pointer, and Stop() remains callable.
		if (!_thread.Run(OnServerThread, this)) {
			_server.store(nullptr, std::memory_order_release);
		}
	}

	ServerDiscovery::~ServerDiscovery()
	{
		Stop();
	}

	// Ends the thread of either role and waits for it. The server or observer must stay alive
	// until the first call returns, because the thread works with raw copies of the pointer, and a
	// server is still delisted after the members are cleared.
	void ServerDiscovery::Stop()
	{
		// The exchange lets one caller through. A second call returns at once, even while the
		// first is still joining.
		if (_stopped.exchange(true, std::memory_order_acq_rel)) {
			return;
		}
		// Both loops test these pointers, so clearing them is the signal to finish; it has to come
		// before the join, which would otherwise not end.
		_server.store(nullptr, std::memory_order_release);
		_observer.store(nullptr, std::memory_order_release);
		static_cast<void>(_thread.Join());
	}

	void ServerDiscovery::SetLevelInfoSource(std::weak_ptr<ILevelInfoSource> source)
	{
		Vorn::SpinLock::Guard guard(_levelHandlerLock);
		_levelHandler = std::move(source);
	}

	String ServerDiscovery::GetLevelName()
	{
		// The strong reference keeps the level alive during the call below, while the spin lock is
		// held just for taking it and not while the name is built.
		std::shared_ptr<ILevelInfoSource> level;
		{
			Vorn::SpinLock::Guard guard(_levelHandlerLock);
			level = _levelHandler.lock();
		}
		return (level != nullptr ? String(level->GetLevelDisplayName().trimmed(TrimmedCharacters)) : String());
	}

	// ---- Sockets ----

	void ServerDiscovery::SetSocketFactory(SocketFactory factory) noexcept
	{
		socketFactory.store(factory, std::memory_order_release);
	}

	// Opens the IPv4 socket for both sending and receiving. The caller owns the returned
	// descriptor; on -1 nothing stays open and `broadcastAddress` is unchanged.
	int ServerDiscovery::TryCreateLocalBroadcastSocket(NetworkAddress& broadcastAddress)
	{
		const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
		if (socket < 0) {
			LOGW("Failed to create IPv4 socket for local server discovery (error: {})", errno);
			return -1;
		}
		const int one = 1;
		// SO_REUSEADDR has to be set before bind() so that a client and a server on one machine
		// can share the port. Without SO_BROADCAST the system refuses to send to the broadcast
		// address.
		if (::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0 || ::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one)) != 0) {
			// Logged before close(), which may change errno.
			LOGW("Failed to enable broadcast on IPv4 socket for local server discovery (error: {})", errno);
			::close(socket);
			return -1;
		}
		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_port = htons(DiscoveryPort);
		address.sin_addr.s_addr = htonl(INADDR_ANY);
		if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
			LOGW("Failed to bind IPv4 socket for local server discovery (error: {})", errno);
			::close(socket);
			return -1;
		}
		// The limited broadcast address: routers do not forward it, so it reaches the local
		// network alone.
		const std::uint8_t everyone[4] = {255, 255, 255, 255};
		broadcastAddress = NetworkAddress::FromIpv4(everyone, DiscoveryPort);
		return socket;
	}

	// Picks the first interface that is up, can multicast and is not loopback. One listed with an
	// IPv4 address qualifies too, since the index belongs to the interface and not to an address.
	std::uint32_t ServerDiscovery::GetDefaultIPv6MulticastIfIndex()
	{
		struct ifaddrs* interfaces = nullptr;
		if (::getifaddrs(&interfaces) == 0) {
			for (const struct ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
				// getifaddrs() may list interfaces without an address, so the null test must
				// precede reading the family.
				if (entry->ifa_addr == nullptr || (entry->ifa_addr->sa_family != AF_INET && entry->ifa_addr->sa_family != AF_INET6)) {
					continue;
				}
				if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_MULTICAST) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) {
					continue;
				}
				const std::uint32_t index = ::if_nametoindex(entry->ifa_name);
				if (index == 0) {
					continue;
				}
				LOGI("Using {} interface \"{}\" ({}) for local discovery", entry->ifa_addr->sa_family == AF_INET6 ? "IPv6" : "IPv4", entry->ifa_name, index);
				::freeifaddrs(interfaces);
				return index;
			}
			::freeifaddrs(interfaces);
		}
		LOGI("No suitable network interface found for local discovery");
		// The index is 0 when this name does not exist either, and 0 leaves the choice of
		// interface to the system.
		return ::if_nametoindex("wlan0");
	}

	// Opens the IPv6 socket and joins `multicastGroup` on one interface, which also serves for
	// sending. `address` is filled before the join, so it has meaning only when the result is not
	// -1.
	int ServerDiscovery::TryCreateLocalSocket(StringView multicastGroup, NetworkAddress& address)
	{
		const std::uint32_t index = GetDefaultIPv6MulticastIfIndex();
		const int socket = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
		if (socket < 0) {
			LOGE("Failed to create socket for local server discovery (error: {})", errno);
			return -1;
		}
		const int one = 1;
		const int hops = 3;
		// Keeps this socket off IPv4 so that it does not compete with the broadcast socket for the
		// same port. A failure here is tolerated.
		static_cast<void>(::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one)));
		// Sending must use the interface whose group is joined below, hence the same index.
		// Loopback of multicast lets a client find a server running on its own machine.
		if (::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0 ||
			::setsockopt(socket, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof(index)) != 0 ||
			::setsockopt(socket, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof(hops)) != 0 ||
			::setsockopt(socket, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &one, sizeof(one)) != 0) {
			LOGE("Failed to enable multicast on socket for local server discovery (error: {})", errno);
			::close(socket);
			return -1;
		}
		sockaddr_in6 bound{};
		bound.sin6_family = AF_INET6;
		bound.sin6_port = htons(DiscoveryPort);
		bound.sin6_addr = in6addr_any;
		if (::bind(socket, reinterpret_cast<const sockaddr*>(&bound), sizeof(bound)) != 0) {
			LOGE("Failed to bind socket for local server discovery (error: {})", errno);
			::close(socket);
			return -1;
		}
		in6_addr group;
		// inet_pton() needs a terminated string, which a view does not guarantee. It returns 0 for
		// malformed text, so just 1 means success.
		const int parsed = ::inet_pton(AF_INET6, String::borrowNullTerminated(multicastGroup).data(), &group);
		if (parsed != 1) {
			LOGE("Failed to parse multicast address for local server discovery (result: {}, error: {})", parsed, errno);
			::close(socket);
			return -1;
		}
		address = NetworkAddress();
		std::memcpy(address.Host, &group, 16);
		address.Port = DiscoveryPort;
		// The same link-local group exists on each link; the scope tells sendmsg() which one is
		// meant.
		address.ScopeId = std::uint16_t(index);
		ipv6_mreq membership{};
		membership.ipv6mr_multiaddr = group;
		membership.ipv6mr_interface = index;
		if (::setsockopt(socket, IPPROTO_IPV6, IPV6_JOIN_GROUP, &membership, sizeof(membership)) != 0) {
			LOGE("Failed to join multicast group on socket for local server discovery (error: {})", errno);
			::close(socket);
			return -1;
		}
		return socket;
	}

	// Runs on the discovery thread. Either socket may end up as -1, and the loops then go on with
	// the other one.
	void ServerDiscovery::CreateSockets(bool serverRole)
	{
		if (SocketFactory factory = socketFactory.load(std::memory_order_acquire)) {
			_localSocket = factory(_localAddress, false, serverRole);
			_broadcastSocket = factory(_broadcastAddress, true, serverRole);
			return;
		}
		// The link-local group of all nodes, which is not routed beyond the local link.
		_localSocket = TryCreateLocalSocket("ff02::1", _localAddress);
		_broadcastSocket = TryCreateLocalBroadcastSocket(_broadcastAddress);
	}

	void ServerDiscovery::CloseSockets()
	{
		closeSocket(_localSocket);
		closeSocket(_broadcastSocket);
	}

	// ---- Endpoints ----

	bool ServerDiscovery::IsReachableEndpoint(StringView endpoint)
	{
		const StringView text = endpoint.trimmed();
		// Web socket addresses count as reachable by prefix alone; the rest of the text is not
		// examined.
		if (text.hasPrefix("ws://") || text.hasPrefix("wss://")) {
			return true;
		}
		StringView host;
		std::uint16_t port = 0;
		if (!NetworkManagerBase::TryParseAddressAndPort(text, host, port)) {
			return false;
		}
		// Neither a host name nor an IPv4 address holds a colon; an IPv6 address reaches the transport
		// only in its IPv4-mapped form.
		if (!host.contains(':')) {
			return true;
		}
		NetworkAddress address;
		// inet_pton() rejects a zone suffix, so "fe80::1%eth0" is tested as "fe80::1". The copy
		// also supplies the terminator.
		const String numeric(host.partition('%')[0]);
		return ::inet_pton(AF_INET6, numeric.data(), address.Host) == 1 && Enet::CanReach(address);
	}

	bool ServerDiscovery::HasReachableEndpoint(StringView endpoints)
	{
		for (StringView rest = endpoints; !rest.empty();) {
			// Without a "|" the third part is empty, which ends the loop after the last endpoint.
			const auto parts = rest.partition('|');
			if (IsReachableEndpoint(parts[0])) {
				return true;
			}
			rest = parts[2];
		}
		return false;
	}

	// Goes over the list twice, first for reachable endpoints, then for the rest, keeping the
	// order within both groups: "a|b|c" with only b and c reachable becomes "b|c|a". Blank parts
	// are dropped and duplicates stay.
	String ServerDiscovery::ReachableEndpointsFirst(StringView endpoints)
	{
		SmallVector<char, 256> joined;
		for (const bool reachable : {true, false}) {
			for (StringView rest = endpoints; !rest.empty();) {
				const auto parts = rest.partition('|');
				rest = parts[2];
				const StringView endpoint = parts[0];
				if (endpoint.trimmed().empty() || IsReachableEndpoint(endpoint) != reachable) {
					continue;
				}
				if (!joined.empty()) {
					joined.push_back('|');
				}
				joined.append(endpoint.begin(), endpoint.end());
			}
		}
		return String(joined.data(), joined.size());
	}

	// ---- Datagrams ----

	bool ServerDiscovery::IsLocalDiscoveryRequest(ArrayView<const std::uint8_t> datagram) noexcept
	{
		// The size test guards the comparison against short datagrams. Extra bytes after the
		// request are accepted.
		return datagram.size() >= sizeof(Request) && std::memcmp(datagram.data(), Request, sizeof(Request)) == 0;
	}

	SmallVector<std::uint8_t, ServerDiscovery::MaxDatagramSize> ServerDiscovery::WriteLocalDiscoveryResponse(const LocalDiscoveryInfo& info)
	{
		// The fields around the two names, which get what room is left, the server's name first, so
		// that a receiver reads the whole datagram.
		SmallVector<std::uint8_t, MaxDatagramSize> head;
		// The fields carry no tags, so their order and widths here must match
		// ParseLocalDiscoveryResponse().
		head.append(Request, Request + MagicSize);
		head.push_back(ResponseType);
		appendLittleEndian(head, info.GamePort, 2);
		head.append(info.ServerId.Bytes, info.ServerId.Bytes + sizeof(info.ServerId.Bytes));
		// The limit bounds the head: 8 + 1 + 2 + 16 for the id + 1 + 64 gives at most 92 bytes.
		appendText(head, cutText(releaseOf(info.Version), 64));
		SmallVector<std::uint8_t, MaxDatagramSize> counts;
		appendVariable(counts, info.Flags);
		counts.push_back(info.GameMode);
		appendVariable(counts, info.PlayerCount);
		appendVariable(counts, info.MaxPlayerCount);
		SmallVector<std::uint8_t, MaxDatagramSize> tail;
		appendLittleEndian(tail, info.WsPort, 2);
		// The TLS byte exists only with a web socket port. The parser makes the same test; writing
		// it regardless would shift the two versions.
		if (info.WsPort != 0) {
			tail.push_back(info.IsWss ? 1 : 0);
		}
		appendVariable(tail, info.CompatibleVersionFirst);
		appendVariable(tail, info.CompatibleVersionLast);

		// The two single bytes are the length prefixes of the name and the level.
		const std::size_t fixed = head.size() + 1 + counts.size() + 1 + tail.size();
		std::size_t room = (fixed < MaxDatagramSize ? MaxDatagramSize - fixed : 0);
		// A name is limited both by the room and by its one-byte length. With 300 bytes of room, a
		// 280-byte ASCII name is cut to 255 and leaves 45 for the level.
		const StringView name = cutText(info.Name, room < 255 ? room : 255);
		// Subtracts the size after the cut, so whatever the name does not use goes to the level.
		room -= name.size();
		const StringView level = cutText(info.LevelName, room < 255 ? room : 255);

		SmallVector<std::uint8_t, MaxDatagramSize> out;
		out.append(head.begin(), head.end());
		appendText(out, name);
		out.append(counts.begin(), counts.end());
		appendText(out, level);
		out.append(tail.begin(), tail.end());
		return out;
	}

	bool ServerDiscovery::ParseLocalDiscoveryResponse(ArrayView<const std::uint8_t> datagram, const NetworkAddress& sender, ServerDescription& description)
	{
		// Nine bytes are the minimum, which makes reading the type byte at index 8 valid.
		// Everything after it may be missing.
		if (datagram.size() < MagicSize + 1 || std::memcmp(datagram.data(), Request, MagicSize) != 0 || datagram[MagicSize] != ResponseType) {
			return false;
		}
		LenientReader reader(datagram.exceptPrefix(MagicSize + 1));
		// The host comes from the datagram's sender, but the port from its content: the sender's
		// port is that of discovery, not of the game.
		NetworkAddress endpoint = sender;
		endpoint.Port = std::uint16_t(reader.Fixed(2));
		// Clears what a reused record held, so optional fields that are absent below read as
		// defaults.
		description = ServerDescription();
		description.EndpointString = NetworkManagerBase::FormatAddress(endpoint);
		if (description.EndpointString.empty()) {
			return false;
		}
		// Heard over IPv6, the server is listed, but its endpoint is one the transport cannot reach.
		description.IsReachable = Enet::CanReach(endpoint);
		reader.Bytes(description.UniqueServerID.Bytes, sizeof(description.UniqueServerID.Bytes));
		description.Version = reader.Text();
		description.Name = reader.Text();
		// Bit 31 is set here whatever the server sent, marking a description that came from a
		// local response.
		description.Flags = std::uint32_t(reader.Variable()) | 0x80000000u;
		description.GameMode = MpGameMode(reader.Fixed(1));
		description.CurrentPlayerCount = std::uint32_t(reader.Variable());
		description.MaxPlayerCount = std::uint32_t(reader.Variable());
		description.LevelName = reader.Text();
		// The port needs two bytes. A response that ends after the level name is still accepted,
		// with no web socket port and default versions.
		if (reader.Remaining() > 1) {
			description.WsPort = std::uint16_t(reader.Fixed(2));
			if (description.WsPort != 0 && reader.Remaining() > 0) {
				description.IsWss = (reader.Fixed(1) & 1) != 0;
			}
			// Two versions take at least one byte each, so a single leftover byte is ignored.
			if (reader.Remaining() > 1) {
				description.CompatibleVersionFirst = reader.Variable();
				description.CompatibleVersionLast = reader.Variable();
			}
		}
		return true;
	}

	void ServerDiscovery::SendLocalDiscoveryRequest(int socket, const NetworkAddress& address, bool ipv4)
	{
		const ssize_t sent = sendDatagram(socket, address, ipv4, ArrayView<const std::uint8_t>(Request));
		// A failed request is just logged; RunClient() sends the next one after its interval.
		if (sent != ssize_t(sizeof(Request))) {
			LOGE("Failed to send local discovery request (result: {}, error: {})", sent, errno);
		}
	}

	void ServerDiscovery::SendLocalDiscoveryResponse(int socket, const NetworkAddress& address, NetworkManager* server, bool ipv4)
	{
		// The discovery thread reads one whole record, which a refresh meanwhile replaces rather than changes.
		const std::shared_ptr<const ServerConfiguration> snapshot = server->GetServerConfigurationSnapshot();
		const ServerConfiguration& configuration = *snapshot;
		// A server without a name stays hidden on the local network, as it does on the public
		// list.
		if (configuration.ServerName.empty()) {
			return;
		}
		const String levelName = GetLevelName();
		LocalDiscoveryInfo info;
		info.GamePort = server->GetBoundPort();
		info.ServerId = configuration.UniqueServerID;
		info.Version = Vorn::ProgramVersion;
		info.Name = configuration.ServerName;
		// Bit 0 is a password, bit 1 a whitelist, bit 2 Reforged gameplay: a server with a
		// password and Reforged gameplay sends 1 + 4 = 5.
		info.Flags = (configuration.ServerPassword.empty() ? 0 : 1) | (configuration.WhitelistedUniquePlayerIDs.empty() ? 0 : 2) |
					 (configuration.ReforgedGameplay ? 4 : 0);
		info.GameMode = std::uint8_t(configuration.GameMode);
		info.PlayerCount = server->GetPeerCount();
		info.MaxPlayerCount = configuration.MaxPlayerCount;
		info.LevelName = levelName;
		info.WsPort = configuration.WsPort;
		// Only a server that really runs with TLS says so, not one that fell back without its files.
		info.IsWss = server->IsWebSocketSecure();
		// Both ends of the range are the running version, so the server announces compatibility
		// with that one alone.
		info.CompatibleVersionFirst = Vorn::ParseVersion(Vorn::ProgramVersion);
		info.CompatibleVersionLast = info.CompatibleVersionFirst;
		const auto datagram = WriteLocalDiscoveryResponse(info);
		const ssize_t sent = sendDatagram(socket, address, ipv4, ArrayView<const std::uint8_t>(datagram.data(), datagram.size()));
		if (sent != ssize_t(datagram.size())) {
			LOGE("Failed to send local discovery response (result: {}, error: {})", sent, errno);
		}
	}

	bool ServerDiscovery::ReceiveLocalDiscoveryRequest(int socket, bool ipv4)
	{
		std::uint8_t buffer[MaxDatagramSize];
		NetworkAddress sender;
		// The sender is not used further: the answer goes to the group or broadcast address, not
		// back to whoever asked.
		const ssize_t received = receiveDatagram(socket, ipv4, buffer, sender);
		return received > 0 && IsLocalDiscoveryRequest(ArrayView<const std::uint8_t>(buffer, std::size_t(received)));
	}

	bool ServerDiscovery::ReceiveLocalDiscoveryResponse(int socket, ServerDescription& description, bool ipv4)
	{
		std::uint8_t buffer[MaxDatagramSize];
		NetworkAddress sender;
		const ssize_t received = receiveDatagram(socket, ipv4, buffer, sender);
		return received > 0 && ParseLocalDiscoveryResponse(ArrayView<const std::uint8_t>(buffer, std::size_t(received)), sender, description);
	}

	// ---- Threads ----

	void ServerDiscovery::OnClientThread(void* argument)
	{
		static_cast<ServerDiscovery*>(argument)->RunClient();
	}

	void ServerDiscovery::OnServerThread(void* argument)
	{
		ServerDiscovery* self = static_cast<ServerDiscovery*>(argument);
		// The pointer is loaded once and handed on, because Stop() clears the member while the
		// thread still needs the server for delisting.
		self->RunServer(self->_server.load(std::memory_order_acquire));
	}

	// Each pass sends what is due, then takes at most one response. The observer is called on this
	// thread and must outlive the pass that loaded it.
	void ServerDiscovery::RunClient()
	{
		Vorn::Thread::SetCurrentName("Server discovery");
		CreateSockets(false);
		while (IServerObserver* observer = _observer.load(std::memory_order_acquire)) {
			if (Vorn::TimeStamp::SecondsSince(_localTime) > RequestIntervalSeconds) {
				// Stamped before sending, so a failed attempt also waits out the full interval.
				_localTime = Vorn::TimeStamp::Now();
				if (_localSocket >= 0) {
					SendLocalDiscoveryRequest(_localSocket, _localAddress, false);
				}
				if (_broadcastSocket >= 0) {
					SendLocalDiscoveryRequest(_broadcastSocket, _broadcastAddress, true);
				}
			}
			if (Vorn::TimeStamp::SecondsSince(_publicListTime) > DownloadIntervalSeconds) {
				_publicListTime = Vorn::TimeStamp::Now();
				// Blocks this thread until the request ends; responses arriving meanwhile wait in
				// the socket buffers.
				DownloadPublicServerList(observer);
			}
			ServerDescription description;
			if (isReadable(_localSocket) && ReceiveLocalDiscoveryResponse(_localSocket, description, false)) {
				observer->OnServerFound(std::move(description));
				// Skips the pause, so a burst of responses is read without a delay between them.
				// The broadcast socket gets its turn once the IPv6 one yields no valid response.
				continue;
			}
			if (isReadable(_broadcastSocket) && ReceiveLocalDiscoveryResponse(_broadcastSocket, description, true)) {
				observer->OnServerFound(std::move(description));
				continue;
			}
			ServicePause::For(StepMs);
		}
		CloseSockets();
	}

	// `address` is where the answers go, and `lastResponse` belongs to one socket, so an answer
	// over IPv6 does not hold back the one over IPv4.
	void ServerDiscovery::AnswerRequests(int socket, const NetworkAddress& address, Vorn::TimeStamp& lastResponse, NetworkManager* server, bool ipv4)
	{
		// However fast requests come, one pass ends: the socket's buffer is what is read at most.
		for (std::int32_t i = 0; i < MaxRequestsPerPass && isReadable(socket) && ReceiveLocalDiscoveryRequest(socket, ipv4); i++) {
			// One response reaches every listener, so requests within the interval are only read.
			if (Vorn::TimeStamp::SecondsSince(lastResponse) > ResponseIntervalSeconds) {
				// Set before the send, which limits failed answers to the same rate.
				lastResponse = Vorn::TimeStamp::Now();
				SendLocalDiscoveryResponse(socket, address, server, ipv4);
			}
		}
	}

	void ServerDiscovery::RunServer(NetworkManager* server)
	{
		Vorn::Thread::SetCurrentName("Server discovery");
		// Stop() may have cleared the pointer before this thread first ran.
		if (server == nullptr) {
			return;
		}
		CreateSockets(true);
		std::int32_t steps = FirstServerPassSteps;
		while (GetServer() != nullptr) {
			// Waits in short steps and tests the pointer between them, so Stop() need not wait for
			// a whole pass.
			for (std::int32_t i = 0; i < steps && GetServer() != nullptr; i++) {
				ServicePause::For(StepMs);
			}
			if (GetServer() == nullptr) {
				break;
			}
			// The first wait has its own length; later passes use this one.
			steps = ServerPassSteps;
			// Port 0 marks an address that was not filled in, to which no answer could be sent.
			if (_localSocket >= 0 && _localAddress.Port != 0) {
				AnswerRequests(_localSocket, _localAddress, _localTime, server, false);
			}
			if (_broadcastSocket >= 0) {
				AnswerRequests(_broadcastSocket, _broadcastAddress, _broadcastTime, server, true);
			}
			if (Vorn::TimeStamp::SecondsSince(_publicListTime) > PublishIntervalSeconds) {
				// The time is taken before publishing, so a rejected or failed attempt is repeated
				// after the interval and not on the next pass.
				_publicListTime = Vorn::TimeStamp::Now();
				PublishToPublicServerList(server);
			}
		}
		// The member is already null here, hence the parameter. Stop() is still joining, which
		// keeps the server alive for this last request; it is skipped unless the latest
		// publication succeeded.
		DelistFromPublicServerList(server);
		CloseSockets();
	}
}
