#include "Zelk2/UI/DiscordRpcClient.h"

namespace Zelk2::UI
{
	DiscordRpcClient& DiscordRpcClient::Get()
	{
		static DiscordRpcClient instance;
		return instance;
	}

	DiscordRpcClient::DiscordRpcClient()
		: _sockFd(-1), _nonce(0), _userId(0)
	{
	}

	DiscordRpcClient::~DiscordRpcClient()
	{
		Disconnect();
	}

	bool DiscordRpcClient::Connect(Haxel::Containers::StringView clientId)
	{
		(void)clientId;
		return IsConnected();
	}

	void DiscordRpcClient::Disconnect()
	{
		_sockFd.store(-1, std::memory_order_release);
	}

	void DiscordRpcClient::SetRichPresence(const RichPresence& presence)
	{
		_lastPresence = presence;
	}
}
