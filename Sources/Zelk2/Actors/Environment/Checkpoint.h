#pragma once

#include "Zelk2/Actors/ActorBase.h"

#include <cstdint>

namespace Zelk2::Actors::Environment
{
	/**
		A checkpoint pole (event type 3): the first player to touch it makes it the place where the
		players come back after dying. Once reached it stays reached: it rewrites its own event tile so
		that it comes back reached whenever the tile spawns it again, and its state record carries it.
		Main thread.
	*/
	class Checkpoint : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Checkpoint, ActorBase)

		/** What the class shows and plays, named once. */
		struct Content
		{
			/** The look by parameter byte 0: the holiday look for 1, the plain pole for every other value. */
			static constexpr KindMetadata MetadataPaths[] = {
				{1, "Object/CheckpointXmas"},
			};
			static constexpr Haxel::Containers::StringView FallbackPath = "Object/Checkpoint";
			static constexpr AnimState WaitingAnimation = AnimState(0);
			static constexpr AnimState ReachedAnimation = AnimState(1);
			static constexpr AnimState ActivateTransition = AnimState(0x4F000000);
			static constexpr Haxel::Containers::StringView ActivateSound = "TransitionActivate";
			static constexpr ContentState States[] = {{"Waiting", WaitingAnimation}, {"Reached", ReachedAnimation}, {"Activate", ActivateTransition}};
			static constexpr Haxel::Containers::StringView Sounds[] = {ActivateSound};
			static constexpr ContentTable Table{.Owner = "Checkpoint", .MetadataPaths = {&FallbackPath, 1}, .KindPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};

		Checkpoint();

		/** Requests the look chosen by parameter byte 0 (1: the holiday look). */
		static void Preload(const ActorActivationDetails& details);

		/** The first player to touch it reaches it; afterwards every contact is handled without effect. */
		bool OnHandleCollision(ActorBase* other) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		/** The actor's record, then whether it was reached (one byte). */
		void OnSerialize(Haxel::IO::Stream& dest) override;
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** 20 × 20 on the frame's base point. */
		void OnUpdateHitbox() override;

		std::uint8_t _theme;
		bool _activated;
	};
}
