#pragma once

#include "Zelk2/Actors/Collectibles/CollectibleBase.h"

namespace Zelk2::Actors::Collectibles
{
	/** One health point, or full health with parameter 0 non-zero, with a short invulnerability. */
	class CarrotCollectible : public CollectibleBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::CarrotCollectible, CollectibleBase)

		/** What the pick-up shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Collectible/Carrot", "Collectible/CarrotFull"};
			static constexpr AnimState Shown = AnimState(0);
			static constexpr ContentState States[] = {{"Shown", Shown}};
			static constexpr ContentTable Table{.Owner = "CarrotCollectible", .MetadataPaths = MetadataPaths, .States = States};
		};

		CarrotCollectible();
		~CarrotCollectible() override;

		/** Requests the metadata the class uses, chosen by the parameters only. */
		static void Preload(const ActorActivationDetails& details);

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnCollect(Player* player) override;

		/** The full-health carrot. */
		bool _isFull;
	};
}
