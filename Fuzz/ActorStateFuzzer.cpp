// Reads arbitrary bytes as the state record of an actor, as a resume file, a level state carried
// between levels or a peer hands it over: the first byte picks the class (every class of the event
// spawner's table and those actors make themselves: explosions, players, every shot and the placed
// charge), the rest is the record. The actor is then written again, placed and run for two frames
// outside any level, so that whatever it restored reaches its renderer and its movement. Any crash,
// sanitizer report, leak, hang or runaway allocation is a fault of the actor core or of a class's own
// fields.
// Seeds: the state record's tests.

#include "Zelk2/Actors/Fixtures/ActorClasses.h"

#include <Shared/IO/MemoryStream.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	if (size < 1) {
		return 0;
	}
	static const Fixtures::ActorClasses classes;
	std::shared_ptr<Zelk2::Actors::ActorBase> actor = classes.make(data[0]);
	if (actor == nullptr) {
		return 0;
	}
	Haxel::IO::MemoryStream in(data + 1, std::int64_t(size - 1));
	actor->OnDeserialize(in);
	Haxel::IO::MemoryStream out(128);
	actor->OnSerialize(out);
	actor->UpdateRenderPosition();
	actor->UpdateCollisionAABB();
	// Two frames with what was restored: the movement step takes restored speeds and forces as they are.
	for (int frame = 0; frame < 2; frame++) {
		actor->_renderer.OnUpdate(1.0f);
	}
	return 0;
}
