#pragma once

// The multiplayer level screen, as the root controller reaches it. This is its least form, the
// single-player level's with the network manager it was made for; the multiplayer level handler
// replaces the body.

#include "Shared/Containers/StringView.h"
#include "Vorn/Base/TypeId.h"
#include "Zelk2/LevelHandler.h"
#include "Zelk2/Multiplayer/INetworkHandler.h"

#include <cstdint>

namespace Zelk2::Multiplayer
{
	class NetworkManager;

	/** The level's side through which the server discovery reads the current level's name. */
	class IServerStatusProvider
	{
	public:
		virtual ~IServerStatusProvider() = default;
		virtual Haxel::Containers::StringView GetLevelDisplayName() const = 0;
	};

	class MpLevelHandler : public LevelHandler, public IServerStatusProvider
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0xC56D6FDD106CE67Dull, LevelHandler)

		MpLevelHandler(IRootController* root, NetworkManager* networkManager);
		~MpLevelHandler() override;

		/** The manager's local-session flag. */
		bool IsLocalSession() const override;
		/** True when the manager serves (state 1) or is a local session (state 4). */
		bool IsServer() const;

		Haxel::Containers::StringView GetLevelDisplayName() const override;

		NetworkManager* GetNetworkManager() const noexcept { return _networkManager; }

		/**
			Runs a console or chat command of `peer` (an empty peer is the server itself) with or
			without administrator rights; false when `line` is no command it knows. Its least form
			knows none.
		*/
		virtual bool ProcessCommand(const Peer& peer, Haxel::Containers::StringView line, bool isAdmin);
		/** Sends a chat line to every player, marked as the server's when `fromServer`. Its least form logs it. */
		virtual void SendMessageToAll(Haxel::Containers::StringView message, bool fromServer);

	private:
		NetworkManager* _networkManager;
		bool _isServer;
		bool _isLocalSession;
	};
}
