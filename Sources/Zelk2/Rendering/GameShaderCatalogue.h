#pragma once

// The game's two tables of the shader catalogue (see Vorn/Graphics/ShaderCatalogue.h for the
// records): the programs the root controller compiles at start-up through the content resolver,
// and the special tile-layer programs the player viewports compile when a level first needs them.
// Their texts are the files of Zelk2/Shaders, embedded at build time. The order of each table is
// fixed: callers address a program by its position.

#include "Vorn/Graphics/ShaderCatalogue.h"

#include <cstdint>

namespace ShaderCompiler
{
	/** The entry position of every program of the game table, in table order. */
	enum class GameProgram : std::uint32_t
	{
		TouchCircle = 0,
		Transition,
		Antialiasing,
		ResizeCleanEdge,
		ResizeSabr,
		ResizeMonochrome,
		ResizeCrtApertureGrille,
		ResizeCrtShadowMask,
		ResizeCrtScanlines,
		Resize3xBrz,
		ResizeHQ2x,
		TileMapMeshPalette,
		TileMapMesh,
		BatchedShieldLightning,
		ShieldLightning,
		BatchedShieldFire,
		ShieldFire,
		BatchedOutlinePalette,
		OutlinePalette,
		BatchedPaletteRemap,
		PaletteRemap,
		BatchedFrozenMask,
		FrozenMask,
		BatchedPartialWhiteMask,
		PartialWhiteMask,
		BatchedWhiteMask,
		WhiteMask,
		BatchedOutline,
		Outline,
		BatchedTinted,
		Tinted,
		BatchedColorized,
		Colorized,
		TexturedBackgroundCircle,
		TexturedBackground,
		CombineWithWaterLow,
		CombineWithWater,
		Combine,
		Downsample,
		Blur,
		LightingMesh,

		Count
	};

	/** The entry position of every program of the player viewports' table, in table order. */
	enum class PlayerViewportProgram : std::uint32_t
	{
		Silhouette = 0,
		TileMapMeshBlur,
		TileMapMeshXRay,

		Count
	};

	/** The define of the variant that looks texels up in a palette. */
	inline constexpr const char* UsePaletteDefine = "USE_PALETTE";
	/** The define of the textured backgrounds' variant with ordered dithering toward the horizon. */
	inline constexpr const char* DitherDefine = "DITHER";

	/** The game table: sprite effects, the level's render passes, the finished frame's scalers and the UI's programs. */
	extern const Program GamePrograms[std::uint32_t(GameProgram::Count)];
	/** The player viewports' table: the x-ray, blur-behind and silhouette programs of the special tile layers. */
	extern const Program PlayerViewportPrograms[std::uint32_t(PlayerViewportProgram::Count)];

	inline const Program& GetGameProgram(GameProgram program) noexcept
	{
		return GamePrograms[std::uint32_t(program)];
	}

	inline const Program& GetPlayerViewportProgram(PlayerViewportProgram program) noexcept
	{
		return PlayerViewportPrograms[std::uint32_t(program)];
	}
}
