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

		Ovia();

		/** Requests "Object/Ovia". */
		static void Preload(const ActorActivationDetails& details);

		/** A controllable zivo is kissed; other players are handled without effect; other actors meet the freezing rules. */
		bool OnHandleCollision(ActorBase* other) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		/** The standard step, then the idle animation when no transition plays. */
		void OnUpdate(float timeMult) override;

		/** Frames until the next idle animation. */
		float _idleTime;
	};
}
