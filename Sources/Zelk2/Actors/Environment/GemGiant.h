#pragma once

#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors::Environment
{
	/**
		A large translucent gem (event type 109) that breaks when a shot of some strength, a TNT charge or
		an attacking player hits it, scattering 5 to 11 red gems that vanish after a while. It is no
		pick-up itself. Main thread.
	*/
	class GemGiant : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::GemGiant, ActorBase)

		/** What the class shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/GemGiant", "Collectible/Gems"};
			static constexpr AnimState GemAnimation = AnimState(0);
			static constexpr Haxel::Containers::StringView BreakSound = "Break";
			static constexpr ContentState States[] = {{"Gem", GemAnimation}};
			static constexpr Haxel::Containers::StringView Sounds[] = {BreakSound};
			/** Its own file only: the gems it holds are the pick-ups' own. */
			static constexpr ContentTable Table{.Owner = "GemGiant", .MetadataPaths = {MetadataPaths, 1}, .States = States, .Sounds = Sounds};
		};

		bool OnHandleCollision(ActorBase* other) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		/** Debris, "Break", and the gems thrown apart; then the base's ending. */
		bool OnPerish(ActorBase* collider) override;
	};
}
