#pragma once

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"

#include <atomic>
#include <cstdint>

namespace Zelk2::UI
{
	namespace Implementation
	{
		/** Test seam: lets tests stand in for a connection. Defined only by tests. */
		struct DiscordRpcClientInspector;
	}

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

		So far it never connects: Connect() finds no chat client, and the user fields stay empty. The
		socket protocol and its background thread come with the rest of the game's interface.
	*/
	class DiscordRpcClient
	{
		friend struct Implementation::DiscordRpcClientInspector;

	public:
		/** The single client, created on the first call (thread-safe) and destroyed at process exit. */
		static DiscordRpcClient& Get();

		~DiscordRpcClient();
		DiscordRpcClient(const DiscordRpcClient&) = delete;
		DiscordRpcClient& operator=(const DiscordRpcClient&) = delete;

		/** Connects to the local chat client with the application id `clientId`; false when none answered. */
		bool Connect(Haxel::Containers::StringView clientId);
		/** Closes the connection; the user fields keep their last values. */
		void Disconnect();
		/** True from a successful Connect() until the connection closes. Any thread. */
		bool IsConnected() const noexcept
		{
			return _sockFd.load(std::memory_order_acquire) >= 0;
		}
		/**
			Sends `presence` to the chat client. It does not test the connection itself (its callers
			test IsConnected() first); until the socket protocol comes, it only keeps the presence.
			Main thread.
		*/
		void SetRichPresence(const RichPresence& presence);
		/** The presence last sent. */
		const RichPresence& GetLastPresence() const noexcept
		{
			return _lastPresence;
		}
		/** The signed-in user's id; 0 until the chat client reported one. Read only while connected. */
		std::uint64_t GetUserId() const noexcept
		{
			return _userId;
		}
		/** The signed-in user's display name; empty until reported. Read only while connected. */
		Haxel::Containers::StringView GetUserDisplayName() const noexcept
		{
			return _userDisplayName;
		}

	private:
		DiscordRpcClient();

		/** The socket of the open connection, -1 without one. */
		std::atomic<std::int32_t> _sockFd;
		std::uint32_t _nonce;
		Haxel::Containers::String _clientId;
		std::uint64_t _userId;
		Haxel::Containers::String _userDisplayName;
		RichPresence _lastPresence;
	};
}
