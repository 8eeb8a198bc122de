// Arbitrary bytes as what the public server list service answers: a downloaded list and the replies
// to a publish and a delist. Any crash, sanitizer report, hang or runaway allocation is a fault; so is
// an entry handed on without its name, id or endpoints, or more entries than the list holds.

#include "Support/FuzzSupport.h"

#include <Zelk2/Multiplayer/ServerDiscovery.h>

#include <cstddef>
#include <cstdint>

using Haxel::Containers::SmallVector;
using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Zelk2::Multiplayer::PublicListReply;
using Zelk2::Multiplayer::ServerDescription;
using Zelk2::Multiplayer::ServerDiscovery;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	const StringView body(reinterpret_cast<const char*>(data), size);
	SmallVector<ServerDescription, 0> found;
	String error;
	const std::int64_t count = ServerDiscovery::ParsePublicServerList(body, found, error);
	Fuzzing::Require(count >= -1);
	Fuzzing::Require(count >= 0 ? std::int64_t(found.size()) <= count : found.empty() && !error.empty());
	for (const ServerDescription& description : found) {
		Fuzzing::Require(!description.Name.empty() && !description.EndpointString.empty());
		// The list's entries are not found on the local network, and carry no id of their own.
		for (const std::uint8_t byte : description.UniqueServerID.Bytes) {
			Fuzzing::Require(byte == 0);
		}
	}

	const PublicListReply reply = ServerDiscovery::ParsePublicListReply(body);
	Fuzzing::Require(reply.Parsed || !reply.Error.empty());
	Fuzzing::Require(reply.Parsed || (reply.Result == -1 && !reply.HasEndpoint));
	return 0;
}
