#pragma once

// What a fallen player leaves where it died: a still actor that shows the character's corpse in the
// player's own colours and stays in the level, out of the collision pass, kept on a return to a
// checkpoint and never saved with the level's actors.

#include "Zelk2/Actors/ActorBase.h"

#include <cstdint>

namespace Zelk2::Actors::Environment
{
	/**
		Made by the dying player with the parameter bytes (player type, facing left, the fur colour key as
		a little-endian uint32 in bytes 2 to 5, 0 for a player drawn without a palette of its own) and
		added to the level. Main thread.
	*/
	class PlayerCorpse : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::PlayerCorpse, ActorBase)

		/** What the corpse shows, named once: the character sheets by player type (Zelk for any other). */
		struct Content
		{
			static constexpr KindMetadata MetadataPaths[] = {{2, "Interactive/PlayerBrix"}, {3, "Interactive/PlayerIvra"}};
			static constexpr Haxel::Containers::StringView FallbackPath = "Interactive/PlayerZelk";
			static constexpr AnimState Corpse = AnimState(0x20000000);
			static constexpr ContentState States[] = {{"Corpse", Corpse}};
			static constexpr ContentTable Table{.Owner = "PlayerCorpse", .MetadataPaths = {&FallbackPath, 1}, .KindPaths = MetadataPaths, .States = States};
		};

		PlayerCorpse();
		/** Gives its palette row back. */
		~PlayerCorpse() override;

		/** The character's sheet, in the player's palette when it has a colour key; the corpse animation. */
		bool OnActivated(const ActorActivationDetails& details) override;

		/** The player palette held (row × 256); -1 for none. */
		std::int32_t _paletteOffset;
	};
}
