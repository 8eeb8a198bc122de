// Reads arbitrary bytes as the connection's packets: the first byte says which reader gets the rest,
// 0 the server's reading and checks of a client's authentication (with a configuration that has a
// password, a whitelist, bans and a required chat user), 1 the client's reading of the server's
// answer. Any crash, sanitizer report, leak, hang or runaway allocation is a fault of the reader; so
// is a verdict that contradicts what was read.

#include "Support/FuzzSupport.h"

#include <Zelk2/Multiplayer/Authentication.h>
#include <Zelk2/Multiplayer/NetworkManager.h>

#include <cstddef>
#include <cstdint>

using Haxel::Containers::ArrayView;
using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Zelk2::Multiplayer::AuthRequest;
using Zelk2::Multiplayer::AuthVerdict;
using Zelk2::Multiplayer::ServerConfiguration;

namespace
{
	const ServerConfiguration& configuration()
	{
		static const ServerConfiguration c = [] {
			ServerConfiguration record;
			record.SetDefaults();
			record.ServerPassword = "secret";
			record.RequiresDiscordAuth = true;
			record.WhitelistedUniquePlayerIDs.emplace(String("0000:0000:0000:0000:0000:0000:0000:0001"), String());
			record.WhitelistedUniquePlayerIDs.emplace(String("0000:0000:0000:0000:0000:0000:0000:0002"), String());
			record.BannedUniquePlayerIDs.emplace(String("0000:0000:0000:0000:0000:0000:0000:0002"), String());
			return record;
		}();
		return c;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	if (size < 1) {
		return 0;
	}
	const ArrayView<const std::uint8_t> payload(data + 1, size - 1);
	if (data[0] == 0) {
		AuthRequest request;
		String idText;
		const AuthVerdict verdict = Zelk2::Multiplayer::CheckAuthRequest(payload, configuration(), request, idText);
		if (verdict.IsAccepted()) {
			// Accepted means every check held for what was read.
			Fuzzing::Require(!request.PlayerName.empty() && request.PlayerName.size() <= Zelk2::Multiplayer::Authentication::MaxPlayerNameLength);
			Fuzzing::Require(request.Password == StringView("secret"));
			Fuzzing::Require(request.ChatUserId != 0);
			Fuzzing::Require(StringView(idText) == StringView("0000:0000:0000:0000:0000:0000:0000:0001"));
		} else {
			Fuzzing::Require(verdict.LogText != nullptr);
		}
		// Every text read lies within the packet.
		for (StringView text : {request.Password, request.PlayerName}) {
			Fuzzing::Require(text.empty() ||
				(reinterpret_cast<const std::uint8_t*>(text.data()) >= payload.data() &&
					reinterpret_cast<const std::uint8_t*>(text.end()) <= payload.data() + payload.size()));
		}
	} else if (data[0] == 1) {
		Vorn::Uuid serverId;
		bool hasServerId = false;
		const bool accepted = Zelk2::Multiplayer::ReadAuthResponse(payload, serverId, hasServerId);
		Fuzzing::Require(!accepted || hasServerId);
		Fuzzing::Require(hasServerId == (payload.size() >= 17));
	}
	return 0;
}
