#pragma once

#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors::Environment
{
	/**
		The sign at the end of a level (event type 53): scenery. Reaching the end is the level's and the
		player's business, through the end-of-level event tile. Main thread.
	*/
	class SignEol : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::SignEol, ActorBase)

		/** What the class shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/SignEol"};
			static constexpr AnimState SignAnimation = AnimState(0);
			static constexpr ContentState States[] = {{"Sign", SignAnimation}};
			static constexpr ContentTable Table{.Owner = "SignEol", .MetadataPaths = MetadataPaths, .States = States};
		};

		bool OnActivated(const ActorActivationDetails& details) override;
		/** 24 × 24 on the frame's base point. */
		void OnUpdateHitbox() override;
	};
}
