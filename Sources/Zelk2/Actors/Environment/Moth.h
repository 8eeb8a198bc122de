#pragma once

// The moth (event type 54): it rests until a player touches it, then flutters away in loops for up to
// 100 frames, sinks slowly to the ground and rests again.

#include "Zelk2/Actors/ActorBase.h"

#include <cstdint>

namespace Zelk2::Actors::Environment
{
	/** Made by the spawner with its look (an animation state) in parameter byte 0. Main thread. */
	class Moth : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Moth, ActorBase)

		/** What the moth shows, named once: its looks are the states of parameter byte 0. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/Moth"};
			/** The four moths, by the kind of parameter byte 0. */
			static constexpr AnimState Green = AnimState(0);
			static constexpr AnimState Gray = AnimState(1);
			static constexpr AnimState Purple = AnimState(2);
			static constexpr AnimState Pink = AnimState(3);
			static constexpr ContentState States[] = {{"Green", Green}, {"Gray", Gray}, {"Purple", Purple}, {"Pink", Pink}};
			static constexpr ContentTable Table{.Owner = "Moth", .MetadataPaths = MetadataPaths, .States = States};
		};
		/** The longest flight; a moth touched with more than `RestlessFrames` of flight left flies on as it was. */
		static constexpr float FlightFrames = 100.0f;
		static constexpr float RestlessFrames = 50.0f;

		Moth();
		~Moth() override;

		/** A player's touch makes it take off, unless it has just done so. */
		bool OnHandleCollision(ActorBase* other) override;
		/** Above the scenery, not freezable, its animation paused until it flies. */
		bool OnActivated(const ActorActivationDetails& details) override;
		/** The actor's record, then the flight's frames left (32-bit float) and its direction (a zig-zag variable-length integer). */
		void OnSerialize(Haxel::IO::Stream& dest) override;
		/** Refuses, with a warning, flight frames that are no number or longer than a flight, and a direction other than -1 or 1. */
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** The standard step, then the flight's loops, or the slow sinking and the rest. */
		void OnUpdate(float timeMult) override;

		/** Frames of flight left; not above 0 while it rests or sinks. */
		float _flyTime;
		/** -1 or 1: the way its loops lean. */
		std::int32_t _flyDirection;
	};
}
