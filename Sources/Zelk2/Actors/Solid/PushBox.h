#pragma once

#include "Zelk2/Actors/Solid/SolidObjectBase.h"

namespace Zelk2::Actors::Solid
{
	/** A rock or crate that players push (event type 50); parameter byte 0 chooses its look. Freezable. */
	class PushBox : public SolidObjectBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::PushBox, SolidObjectBase)

		/** Requests the look chosen by parameter byte 0. */
		static void Preload(const ActorActivationDetails& details);

		/** Shots end, freeze, thaw, pass or bounce by their weapon; anything else meets the freezing rules and is not handled. */
		bool OnHandleCollision(ActorBase* other) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		float GetIceShrapnelScale() override;
	};
}
