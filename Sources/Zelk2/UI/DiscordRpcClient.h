#pragma once

// The rich-presence client: what the player does, told to the desktop chat client over its local
// socket, and the signed-in user's id and name learnt from it.

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Threading/Thread.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Zelk2::UI
{
	/** What the player does, as the chat client shows it; an empty field is left out of the request. */
	struct RichPresence
	{
		Haxel::Containers::String State;
		Haxel::Containers::String Details;
		Haxel::Containers::String LargeImage;
		Haxel::Containers::String LargeText;
		Haxel::Containers::String SmallImage;
		Haxel::Containers::String SmallText;
	};

	/**
		The rich-presence client: tells the chat client running on this machine what the player does
		and learns the signed-in user's id and name from it. One instance per process.

		Connect() tries the chat client's socket paths and, once one accepts, writes the handshake and
		starts a background thread that reads the chat client's frames: it answers pings, takes the
		user from a DISPATCH and ends when the peer closes. Every write goes under one lock, so whole
		messages never interleave and the handshake comes before any presence. Disconnect() shuts the
		socket down, joins the thread and only then closes the descriptor, so nothing ever reads or
		writes a descriptor number that was reused. There is no automatic reconnection.
	*/
	class DiscordRpcClient
	{
	public:
		/** The first word of every frame. */
		enum class Opcode : std::uint32_t
		{
			Handshake = 0,
			Frame = 1,
			Close = 2,
			Ping = 3,
			Pong = 4,
		};

		/** Bytes of a frame's header: the opcode and the payload's length. */
		static constexpr std::uint32_t HeaderSize = 8;
		/** The largest payload a frame may carry to be handled; larger ones are skipped unread. */
		static constexpr std::uint32_t MaxReceivedPayload = 2048 - HeaderSize;
		/** The presence request's payload is composed in a buffer of this size; longer texts are shortened. */
		static constexpr std::uint32_t MaxRequestSize = 1024;
		/** The longest socket path (the address holds 108 bytes with the terminating zero). */
		static constexpr std::uint32_t MaxSocketPath = 107;
		/** Four folders, ten indexes each. */
		static constexpr std::int32_t CandidatePathCount = 40;

		/** The single client, created on the first call (thread-safe) and destroyed at process exit. */
		static DiscordRpcClient& Get();

		~DiscordRpcClient();
		DiscordRpcClient(const DiscordRpcClient&) = delete;
		DiscordRpcClient& operator=(const DiscordRpcClient&) = delete;

		/**
			Connects to the local chat client with the application id `clientId`, writes the handshake
			and starts the reading thread. Nothing happens while connected (the id given is not kept), nor
			with an empty id (a build without one). True when connected afterwards. Any thread.
		*/
		bool Connect(Haxel::Containers::StringView clientId);
		/** Closes the connection and joins the reading thread; the user fields keep their last values. */
		void Disconnect();
		/** True from a successful Connect() until the connection closes. Any thread. */
		bool IsConnected() const noexcept
		{
			return _sockFd.load(std::memory_order_acquire) >= 0;
		}
		/**
			Sends `presence` to the chat client. It does not test the connection itself (its callers test
			IsConnected() first): without one nothing is sent. Texts that would make the request longer
			than MaxRequestSize are shortened at whole characters, the longest first. Main thread.
		*/
		void SetRichPresence(const RichPresence& presence);
		/** The signed-in user's id; 0 until the chat client reported one. */
		std::uint64_t GetUserId() const;
		/** The signed-in user's display name; empty until reported. */
		Haxel::Containers::String GetUserDisplayName() const;

		/**
			The background thread's body: reads the frames of the socket `client` connected until the
			peer closes it or Disconnect() shuts it down.
		*/
		static void OnBackgroundThread(void* client);
		/**
			Reads and handles frames from `fd` until its end or an error: pings are answered on the
			connection's socket, a DISPATCH carrying a user is taken, Handshake and Close end the
			reading. Returns how the reading ended: 0 at the end of the stream, -1 on an error, 1 when
			the peer asked to close. Exposed for the frame fuzz target.
		*/
		std::int32_t ReadFrames(std::int32_t fd);
		/** Takes the user from a DISPATCH frame's payload; false (nothing changed) for any other payload. */
		bool TakeUserFrom(Haxel::Containers::StringView payload);

		/**
			The folder whose socket paths are tried: the first of XDG_RUNTIME_DIR, TMPDIR, TMP and TEMP
			that is set and not empty, else the fallback folder ("/tmp"). `fromRuntimeDir` tells whether
			it is the user's own runtime folder, where no other user can place a socket.
		*/
		static Haxel::Containers::String GetSocketFolder(bool* fromRuntimeDir = nullptr);
		/** The candidate paths in the order they are tried; those longer than MaxSocketPath are empty. */
		static void GetCandidatePaths(Haxel::Containers::StringView folder, Haxel::Containers::String (&paths)[CandidatePathCount]);
		/** Test seam: the fallback folder in place of "/tmp"; empty restores it. */
		static void SetFallbackFolder(Haxel::Containers::StringView folder);

	private:
		DiscordRpcClient();

		/** The socket of the open connection, -1 without one; set only once the handshake was written. */
		std::atomic<std::int32_t> _sockFd;
		Vorn::Thread _thread;
		std::uint32_t _nonce;
		Haxel::Containers::String _clientId;
		std::uint64_t _userId;
		Haxel::Containers::String _userDisplayName;
		/** Connect() and Disconnect() one at a time. */
		std::mutex _connectionLock;
		/** Every write of a whole message, the request counter, and closing the socket. */
		std::mutex _writeLock;
		/** The user fields, written by the reading thread and read by the main thread. */
		mutable std::mutex _userLock;

		/** Writes one whole message on the connection's socket; false when there is none or a write failed. */
		bool SendMessage(Opcode opcode, const void* payload, std::uint32_t length);
		/** Writes one whole message on `fd`; the caller holds _writeLock. */
		static bool WriteMessage(std::int32_t fd, Opcode opcode, const void* payload, std::uint32_t length);
	};
}
