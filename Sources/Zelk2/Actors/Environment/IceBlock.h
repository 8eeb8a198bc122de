#pragma once

// The block of ice the level puts on a destructible tile that a freezing shot hit: drawn over the
// tile in the frozen look, it lasts a while and then breaks, throwing shards into the open tiles
// beside and below it. A block whose tile was destroyed meanwhile simply vanishes.

#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors::Environment
{
	/** Made by the level (which sets and resets its life) at a frozen tile, on render layer 500. Main thread. */
	class IceBlock : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::IceBlock, ActorBase)

		/** What the block shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/IceBlock"};
			static constexpr AnimState Block = AnimState(0);
			/** Its breaking is the level's common "IceBreak" (`CommonContent::IceBreak`), not a sound of its own. */
			static constexpr ContentState States[] = {{"Block", Block}};
			static constexpr ContentTable Table{.Owner = "IceBlock", .MetadataPaths = MetadataPaths, .States = States};
		};

		IceBlock();
		~IceBlock() override;

		/** A box-only block in the frozen look that neither falls nor touches tiles. */
		bool OnActivated(const ActorActivationDetails& details) override;
		/** The standard step, then the life: gone with its tile at once, or broken into shards when it runs out. */
		void OnUpdate(float timeMult) override;

		/** Frames until the ice breaks. */
		float _timeLeft;

	private:
		/** The end of its life: shards into the open neighbours, the flash and the sound. */
		void Break(bool withShards);
	};
}
