#pragma once

// The steam note (event type 55): a small cloud that settles onto what lies below it, plays its
// animation and sound once, vanishes for 80 frames and comes back.

#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors::Environment
{
	/** Made by the spawner. Main thread. */
	class SteamNote : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::SteamNote, ActorBase)

		/** What the note shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/SteamNote"};
			static constexpr AnimState Puff = AnimState(0);
			static constexpr Haxel::Containers::StringView Appear = "Appear";
			static constexpr ContentState States[] = {{"Puff", Puff}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Appear};
			static constexpr ContentTable Table{.Owner = "SteamNote", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};
		/** Frames the note stays away between two appearances. */
		static constexpr float HiddenFrames = 80.0f;

		SteamNote();
		~SteamNote() override;

		/** Appears, then settles onto what lies below: a note that moved drops a further 18 pixels. */
		bool OnActivated(const ActorActivationDetails& details) override;
		/** The actor's record, then the frames until it appears again (32-bit float). */
		void OnSerialize(Haxel::IO::Stream& dest) override;
		/** Refuses, with a warning, a delay that is no number or longer than the note ever waits. */
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** Counts down while hidden and appears again; it never moves. */
		void OnUpdate(float timeMult) override;
		/** 6 × 6 pixels on the frame's base point. */
		void OnUpdateHitbox() override;
		/** Its animation played once: hidden for a while. */
		void OnAnimationFinished() override;

		/** Frames until it appears again; not above 0 while it shows. */
		float _appearDelay;
	};
}
