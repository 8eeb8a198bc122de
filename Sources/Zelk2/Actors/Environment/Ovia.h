#pragma once

#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors::Environment
{
	/**
		Ovia (event type 51): a player changed into a zivo who touches her waits without control for her
		kiss, then turns back into the character it was before. Other characters pass her by. Between
		kisses she shows an idle animation every 160 to 200 frames. Main thread.
	*/
	class Ovia : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Ovia, ActorBase)

		/** What the class shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/Ovia"};
			static constexpr AnimState IdleAnimation = AnimState(0);
			static constexpr AnimState IdleTransition = AnimState(0x40000019);
			static constexpr AnimState KissTransition = AnimState(0x4F000001);
			static constexpr AnimState AfterKissTransition = AnimState(0x4F000002);
			static constexpr Haxel::Containers::StringView KissSound = "Kiss";
			static constexpr ContentState States[] = {{"Idle", IdleAnimation}, {"Blink", IdleTransition}, {"Kiss", KissTransition}, {"AfterKiss", AfterKissTransition}};
			static constexpr Haxel::Containers::StringView Sounds[] = {KissSound};
			static constexpr ContentTable Table{.Owner = "Ovia", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};

		Ovia();

		/** A controllable zivo is kissed; other players are handled without effect; other actors meet the freezing rules. */
		bool OnHandleCollision(ActorBase* other) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		/** The standard step, then the idle animation when no transition plays. */
		void OnUpdate(float timeMult) override;

		/** Frames until the next idle animation. */
		float _idleTime;
	};
}
