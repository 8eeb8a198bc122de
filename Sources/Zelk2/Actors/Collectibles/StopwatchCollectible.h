#pragma once

#include "Zelk2/Actors/Collectibles/CollectibleBase.h"

namespace Zelk2::Actors::Collectibles
{
	/** 600 frames more shield time (Reforged gameplay: only while a shield runs). */
	class StopwatchCollectible : public CollectibleBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::StopwatchCollectible, CollectibleBase)

		/** What the pick-up shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Collectible/Stopwatch"};
			static constexpr AnimState Shown = AnimState(0);
			static constexpr ContentState States[] = {{"Shown", Shown}};
			static constexpr ContentTable Table{.Owner = "StopwatchCollectible", .MetadataPaths = MetadataPaths, .States = States};
		};

		StopwatchCollectible();
		~StopwatchCollectible() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnCollect(Player* player) override;
	};
}
