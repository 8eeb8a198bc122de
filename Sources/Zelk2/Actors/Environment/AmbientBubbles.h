#pragma once

// The ambient bubbles (event type 35): an invisible source that releases rising bubbles as the tile
// map's particles, a burst every 20 frames spread evenly over it, while particles are shown at all.

#include "Zelk2/Actors/ActorBase.h"

#include <cstdint>

namespace Zelk2::Actors::Environment
{
	/** Made by the spawner with the bubbles of a burst in parameter byte 0. Main thread. */
	class AmbientBubbles : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::AmbientBubbles, ActorBase)

		/** What the bubbles look like, named once: a frame of the state's animation each. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Common/AmbientBubbles"};
			static constexpr AnimState Bubble = AnimState(0);
			static constexpr ContentState States[] = {{"Bubble", Bubble}};
			static constexpr ContentTable Table{.Owner = "AmbientBubbles", .MetadataPaths = MetadataPaths, .States = States};
		};
		/** Frames from one burst to the next. */
		static constexpr float BurstFrames = 20.0f;

		AmbientBubbles();
		~AmbientBubbles() override;

		/** Out of every collision and the broad phase. */
		bool OnActivated(const ActorActivationDetails& details) override;
		/** The burst's timers, only while the "Particle Quality" preference is not Off: a burst's bubbles come at even spaces from its start. */
		void OnUpdate(float timeMult) override;

		std::uint8_t _burstSize;
		float _burstTimer;
		/** Bubbles of the burst not released yet. */
		std::int32_t _bubblesLeft;
		float _bubbleTimer;

	private:
		/** One bubble into the tile map, of a random size, drift and frame. */
		void ReleaseBubble();
	};
}
