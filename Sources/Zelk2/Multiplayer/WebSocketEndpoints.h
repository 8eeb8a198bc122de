#pragma once

// The WebSocket library (websocketpp over standalone asio) as the transport reaches it. The library
// reports errors by throwing and its headers are heavy, so it lives in one file compiled with
// exceptions (WebSocketEndpoints.cpp, see Zelk2/CMakeLists.txt) behind the three classes below;
// nothing of it appears here.
//
// Connections are known by a 64-bit id from a counter, unique for the life of the process. The
// library's own threads call the listener; a listener only records what it is told (and may close
// a connection), it never waits for other threads.

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Zelk2::Multiplayer
{
	/** What the library's threads report. Every call comes on a library thread. */
	class IWebSocketListener
	{
	public:
		virtual ~IWebSocketListener() = default;

		/**
			A connection completed its opening handshake. `remoteAddress` is the remote IP text taken
			from the socket (empty on a client); `subprotocol` the one chosen during the handshake.
		*/
		virtual void OnWebSocketOpen(std::uint64_t id, Haxel::Containers::StringView remoteAddress, Haxel::Containers::StringView subprotocol) = 0;
		/** An open connection closed; `closeCode` is the code the other side sent (1006 when none arrived). */
		virtual void OnWebSocketClose(std::uint64_t id, std::uint16_t closeCode) = 0;
		/** A connection failed before it opened (a client that never connected, a server handshake that broke). */
		virtual void OnWebSocketError(std::uint64_t id, Haxel::Containers::StringView reason) = 0;
		/** One whole message; `binary` tells binary from text frames. `bytes` is valid during the call only. */
		virtual void OnWebSocketMessage(std::uint64_t id, Haxel::Containers::ArrayView<const std::uint8_t> bytes, bool binary) = 0;
	};

	/** How a server listens. */
	struct WebSocketServerOptions
	{
		/** The IPv4 address listened on. */
		Haxel::Containers::StringView BindAddress = "0.0.0.0";
		/** 0 lets the system choose (see WebSocketServer::GetPort()). */
		std::uint16_t Port = 0;
		/** TLS with this certificate chain and key when both are given; the files must exist. */
		Haxel::Containers::StringView CertificatePath;
		Haxel::Containers::StringView KeyPath;
		/** The "Server" header of the handshake's answer. */
		Haxel::Containers::StringView Identification;
		/** The first offered subprotocol that begins with this is chosen; empty chooses none. */
		Haxel::Containers::StringView SubprotocolPrefix;
		std::int32_t Backlog = 5;
		/** Connections open or still in their handshake; a newcomer beyond is closed at once. */
		std::uint32_t MaxConnections = 128;
		/** Time for a connection to finish its TLS and opening handshakes. */
		std::int32_t HandshakeTimeoutMs = 3000;
		/** Larger messages fail their connection with close code 1009. */
		std::size_t MaxMessageSize = 0;
	};

	/** How a client connects. */
	struct WebSocketClientOptions
	{
		/** A "ws://" or "wss://" URL. */
		Haxel::Containers::StringView Url;
		/** The one subprotocol offered; empty offers none. */
		Haxel::Containers::StringView Subprotocol;
		/** The "User-Agent" header of the handshake. */
		Haxel::Containers::StringView UserAgent;
		std::size_t MaxMessageSize = 0;
	};

	/**
		A WebSocket server on one IPv4 address, with its own network thread. Send(), Close() and the
		queries may be called from any thread; Stop() and the destructor from any thread but the
		library's own.
	*/
	class WebSocketServer
	{
	public:
		/** The listener must outlive the server (or its Stop()). */
		explicit WebSocketServer(IWebSocketListener* listener);
		~WebSocketServer();

		WebSocketServer(const WebSocketServer&) = delete;
		WebSocketServer& operator=(const WebSocketServer&) = delete;

		/** Listens and starts the thread. False, with the library's reason in `error`, when it cannot. */
		[[nodiscard]] bool Start(const WebSocketServerOptions& options, Haxel::Containers::String& error);
		/**
			Stops accepting, closes every connection with `closeCode` and `closeText`, gives the closing
			frames a moment to leave, then ends the thread. The listener hears nothing more afterwards.
		*/
		void Stop(std::uint16_t closeCode, Haxel::Containers::StringView closeText);

		/** One binary message [`packetType`][`payload`]; false when the connection is not open. */
		bool Send(std::uint64_t id, std::uint8_t packetType, Haxel::Containers::ArrayView<const std::uint8_t> payload);
		/** One binary message of `bytes`; false when the connection is not open. */
		bool SendRaw(std::uint64_t id, Haxel::Containers::ArrayView<const std::uint8_t> bytes);
		/** Starts the closing handshake with `code` and `text`; nothing for an unknown id. */
		void Close(std::uint64_t id, std::uint16_t code, Haxel::Containers::StringView text);

		/** The port listened on; 0 before Start(). */
		std::uint16_t GetPort() const noexcept;
		/** Whether the connections use TLS. */
		bool IsSecure() const noexcept;
		/** Connections open or in their handshake. */
		std::uint32_t GetConnectionCount() const noexcept;

		class Impl;

	private:
		IWebSocketListener* _listener;
		std::unique_ptr<Impl> _impl;
	};

	/**
		One client connection with its own network thread. Destroying it closes an open connection with
		1000 and waits briefly for the closing handshake. Any thread but the library's own.
	*/
	class WebSocketClient
	{
	public:
		explicit WebSocketClient(IWebSocketListener* listener);
		~WebSocketClient();

		WebSocketClient(const WebSocketClient&) = delete;
		WebSocketClient& operator=(const WebSocketClient&) = delete;

		/**
			Starts connecting. A "wss://" server must show a certificate chain the system's authorities
			vouch for, made out to the URL's host. Every failure, a malformed URL included, reaches the
			listener as OnWebSocketError(); false only when the thread could not start.
		*/
		[[nodiscard]] bool Start(const WebSocketClientOptions& options);
		bool Send(std::uint8_t packetType, Haxel::Containers::ArrayView<const std::uint8_t> payload);
		bool SendRaw(Haxel::Containers::ArrayView<const std::uint8_t> bytes);
		void Close(std::uint16_t code, Haxel::Containers::StringView text);

		/** The id of this client's connection, fixed at construction. */
		std::uint64_t GetId() const noexcept;

		class Impl;

	private:
		IWebSocketListener* _listener;
		std::uint64_t _id;
		std::unique_ptr<Impl> _impl;
	};

	/**
		The server's handlers over an in-memory byte stream instead of a socket: bytes written by a
		peer are fed in, what the server answers is collected. Used by the fuzz target; one thread.
	*/
	class WebSocketStreamServer
	{
	public:
		WebSocketStreamServer(IWebSocketListener* listener, const WebSocketServerOptions& options);
		~WebSocketStreamServer();

		WebSocketStreamServer(const WebSocketStreamServer&) = delete;
		WebSocketStreamServer& operator=(const WebSocketStreamServer&) = delete;

		/** Hands `bytes` to the connection; false once it has ended. */
		bool Feed(Haxel::Containers::ArrayView<const std::uint8_t> bytes);
		/** The peer's side ends: end of stream. */
		void End();
		bool Send(std::uint64_t id, Haxel::Containers::ArrayView<const std::uint8_t> bytes);
		void Close(std::uint64_t id, std::uint16_t code, Haxel::Containers::StringView text);
		/** Bytes the server wrote so far. */
		std::size_t GetOutputSize() const noexcept;

		class Impl;

	private:
		std::unique_ptr<Impl> _impl;
	};

	/**
		Routes the library's log into the program's log, as every endpoint here does: fatal and error
		records become Error, warnings Warning, information Info, the rest Verbose. Peers decide how often
		the library has something to say (its fatal records end one connection), so they share a budget.
	*/
	void WriteWebSocketLibraryLog(std::uint32_t libraryLevel, const char* text, std::size_t length);
}
