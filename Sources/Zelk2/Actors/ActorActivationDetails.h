#pragma once

// What a creator passes to a new actor, apart from the actor itself: the spawner, the containers
// and the peers fill it without knowing any actor class.

#include "Vorn/Primitives/Vector3.h"
#include "Zelk2/Actors/ActorState.h"
#include "Zelk2/EventType.h"

#include <cstdint>

namespace Zelk2
{
	class ILevelHandler;
}

namespace Zelk2::Actors
{
	/** What a creator passes to ActorBase::Initialize(). */
	struct ActorActivationDetails
	{
		ILevelHandler* Level = nullptr;
		/** Pixels, and the render layer as Z. */
		Vorn::Vector3i Position;
		/** Added to the actor's own state bits. */
		ActorState ExtraState = ActorState::None;
		/** Empty for an actor not made for an event. */
		Zelk2::EventType EventType = Zelk2::EventType::Empty;
		/** The event's 16 parameter bytes, or null; valid only during the call. */
		const std::uint8_t* EventParams = nullptr;
	};
}
