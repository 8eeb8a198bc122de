// Reads arbitrary bytes as a peer's remote call to an actor, as the multiplayer level hands one to
// OnRpcReceived(): the first byte picks the receiving class (the falling pole, the bridge's sag
// update), the rest is the payload. The actor is made outside any level, receives the
// call, writes its state record and runs two frames, so that whatever the call started reaches its
// update. Any crash, sanitizer report, leak, hang or runaway allocation is a fault of the class's
// handling of its peers. Seeds: the pole's and the bridge's tests.

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Actors/Environment/Bridge.h>
#include <Zelk2/Actors/Environment/Pole.h>
#include <Zelk2/Events/EventSpawner.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{
	using MakeFunction = std::shared_ptr<Zelk2::Actors::ActorBase> (*)(const Zelk2::Actors::ActorActivationDetails& details);

	/** The classes that read remote calls, by the input's first byte. */
	constexpr MakeFunction Receivers[] = {
		&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Environment::Pole>,
		&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Environment::Bridge>,
	};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	if (size < 1) {
		return 0;
	}
	static const std::uint8_t params[Zelk2::EventParameterSize] = {};
	Zelk2::Actors::ActorActivationDetails details;
	details.Position = Vorn::Vector3i(16, 16, 500);
	details.EventParams = params;
	std::shared_ptr<Zelk2::Actors::ActorBase> actor = Receivers[data[0] % std::size(Receivers)](details);
	if (actor == nullptr) {
		return 0;
	}
	Haxel::IO::MemoryStream call(data + 1, std::int64_t(size - 1));
	actor->OnRpcReceived(call);
	Haxel::IO::MemoryStream out(128);
	actor->OnSerialize(out);
	for (int frame = 0; frame < 2; frame++) {
		actor->_renderer.OnUpdate(1.0f);
	}
	return 0;
}
