#pragma once

// What every level start requests beside its actors' metadata, named once: "Common/Scenery", whose
// sounds the level plays for any actor or tile (`ILevelHandler::PlayCommonSfx`) and whose animations
// are the weather's looks, and "Common/Explosions" (the explosion effect's table).

#include "Zelk2/Actors/ActorContent.h"

namespace Zelk2::CommonContent
{
	inline constexpr Haxel::Containers::StringView MetadataPaths[] = {"Common/Scenery"};
	/** The weather's flakes and drops. */
	inline constexpr AnimState Snow = AnimState(0);
	inline constexpr AnimState Rain = AnimState(1);
	inline constexpr Haxel::Containers::StringView SugarRush = "SugarRush";
	inline constexpr Haxel::Containers::StringView SceneryDestruct = "SceneryDestruct";
	inline constexpr Haxel::Containers::StringView SceneryCollapse = "SceneryCollapse";
	inline constexpr Haxel::Containers::StringView IceBreak = "IceBreak";
	inline constexpr Haxel::Containers::StringView Splat = "Splat";
	inline constexpr Haxel::Containers::StringView WaterSplash = "WaterSplash";

	inline constexpr Actors::ContentState States[] = {{"Snow", Snow}, {"Rain", Rain}};
	inline constexpr Haxel::Containers::StringView Sounds[] = {SugarRush, SceneryDestruct, SceneryCollapse, IceBreak, Splat, WaterSplash};
	inline constexpr Actors::ContentTable Table{.Owner = "LevelStart", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
}
