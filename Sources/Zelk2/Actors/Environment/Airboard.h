#pragma once

#include "Zelk2/Actors/ActorBase.h"

#include <cstdint>

namespace Zelk2::Actors::Environment
{
	/**
		The pickup that puts a player on the airboard (event type 63). Taken, it disappears with a puff
		and comes back after the delay the level gave it; a player who cannot take the airboard leaves it
		where it is. Main thread.
	*/
	class Airboard : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Airboard, ActorBase)

		/** What the class shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/Airboard"};
			static constexpr AnimState PickupAnimation = AnimState(0);
			static constexpr ContentState States[] = {{"Pickup", PickupAnimation}};
			static constexpr ContentTable Table{.Owner = "Airboard", .MetadataPaths = MetadataPaths, .States = States};
		};

		Airboard();

		/** The first player to touch it while it is there gets the airboard, unless it refuses. */
		bool OnHandleCollision(ActorBase* other) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		/** The actor's record, then whether it is there (one byte) and the frames until it returns. */
		void OnSerialize(Haxel::IO::Stream& dest) override;
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** No movement: only the count towards its return. */
		void OnUpdate(float timeMult) override;

		/** Seconds until it returns after being taken (parameter byte 0). */
		std::uint8_t _respawnDelay;
		float _respawnTime;
		bool _isAvailable;

	private:
		/** Shows or hides it, and lets it be taken or not. */
		void SetAvailable(bool available);
	};
}
