#pragma once

// Remote calls to an actor as ActorRpcFuzzer takes them: a byte for the class (its index among the
// classes an event makes, Fixtures/SpawnedClasses.h), a byte for the level that receives the call (0
// a server's, 1 a client's), then the call's bytes. The actor tests keep the calls they hand to
// OnRpcReceived() as its seeds through KeepActorRpcSeed().

#include "SpawnedClasses.h"

#include <Support/TestSupport.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Fixtures
{
	enum class RpcReceiver : std::uint8_t
	{
		Server = 0,
		Client = 1,
	};

	static_assert(SpawnedClasses.size() <= 256, "a class is named by one byte");

	/** Keeps `call` to the class of index `classIndex` among SpawnedClasses. */
	inline void KeepActorRpcSeed(std::size_t classIndex, RpcReceiver receiver, const std::vector<std::uint8_t>& call)
	{
		std::string seed;
		seed.push_back(char(classIndex));
		seed.push_back(char(receiver));
		seed.append(call.begin(), call.end());
		Testing::KeepFuzzSeed("ActorRpcFuzzer", seed);
	}

	template<class T>
	void KeepActorRpcSeed(RpcReceiver receiver, const std::vector<std::uint8_t>& call)
	{
		static_assert(SpawnedIndexOf<T>() < SpawnedClasses.size(), "no event makes this class");
		KeepActorRpcSeed(SpawnedIndexOf<T>(), receiver, call);
	}
}
