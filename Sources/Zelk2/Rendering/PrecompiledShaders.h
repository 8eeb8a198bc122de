#pragma once

// The game's shader programs kept for its drawing, one slot each: the root controller compiles them
// at start-up (CompileShader()) and the content resolver keeps them for every screen
// (ContentResolver::GetPrecompiledShader()).

#include <cstdint>
#include <memory>

namespace Vorn
{
	class Shader;
}

namespace Zelk2::Rendering
{
	/**
		The shader programs the resolver keeps for the game's drawing, by slot. The root controller
		compiles every named slot at start-up; slots 40 to 45 are left to the player viewports, which
		compile their special tile-layer programs there when a level first needs them.
	*/
	enum class PrecompiledShader : std::uint32_t
	{
		LightingMesh = 0,
		Blur,
		Downsample,
		Combine,
		CombineWithWater,
		CombineWithWaterLow,
		TexturedBackground,
		TexturedBackgroundDither,
		TexturedBackgroundCircle,
		TexturedBackgroundCircleDither,
		Colorized,
		BatchedColorized,
		Tinted,
		BatchedTinted,
		Outline,
		BatchedOutline,
		WhiteMask,
		BatchedWhiteMask,
		PartialWhiteMask,
		BatchedPartialWhiteMask,
		FrozenMask,
		BatchedFrozenMask,
		/** Sprites whose texels are palette indices, looked up in the palette texture. */
		PaletteRemap,
		BatchedPaletteRemap,
		OutlinePalette,
		BatchedOutlinePalette,
		WhiteMaskPalette,
		BatchedWhiteMaskPalette,
		PartialWhiteMaskPalette,
		BatchedPartialWhiteMaskPalette,
		FrozenMaskPalette,
		BatchedFrozenMaskPalette,
		TintedPalette,
		BatchedTintedPalette,
		ShieldFire,
		BatchedShieldFire,
		ShieldLightning,
		BatchedShieldLightning,
		TileMapMesh,
		TileMapMeshPalette,
		/** The first of the six slots of the player viewports' programs. */
		FirstPlayerViewportSlot,
		ResizeHQ2x = FirstPlayerViewportSlot + 6,
		Resize3xBrz,
		ResizeCrtScanlines,
		ResizeCrtShadowMask,
		ResizeCrtApertureGrille,
		ResizeMonochrome,
		ResizeSabr,
		ResizeCleanEdge,
		Antialiasing,
		Transition,
		TouchCircle,

		Count
	};
	static_assert(std::uint32_t(PrecompiledShader::PaletteRemap) == 22 && std::uint32_t(PrecompiledShader::TintedPalette) == 32 &&
		std::uint32_t(PrecompiledShader::FirstPlayerViewportSlot) == 40 && std::uint32_t(PrecompiledShader::ResizeHQ2x) == 46 &&
		std::uint32_t(PrecompiledShader::Count) == 57, "other code fetches the programs by these slot numbers");

	/** The special tile layers' programs, which the player viewports compile into the six slots from FirstPlayerViewportSlot on. */
	enum class LayerEffectProgram : std::uint32_t
	{
		TileMapMeshXRay = 0,
		TileMapMeshXRayPalette,
		TileMapMeshBlur,
		TileMapMeshBlurPalette,
		Silhouette,
		SilhouettePalette,

		Count
	};
	static_assert(std::uint32_t(LayerEffectProgram::Count) == 6, "six slots are left to the player viewports");

	/** The slot of a special tile layers' program. */
	constexpr PrecompiledShader LayerEffectSlot(LayerEffectProgram program) noexcept
	{
		return PrecompiledShader(std::uint32_t(PrecompiledShader::FirstPlayerViewportSlot) + std::uint32_t(program));
	}

	/** One kept program per slot; main thread. */
	class PrecompiledShaders
	{
	public:
		PrecompiledShaders();
		~PrecompiledShaders();
		PrecompiledShaders(const PrecompiledShaders&) = delete;
		PrecompiledShaders& operator=(const PrecompiledShaders&) = delete;

		/** A kept program; null when it was never given or did not compile. */
		Vorn::Shader* Get(PrecompiledShader shader) const noexcept;
		/** Keeps `program` in its slot, replacing (and destroying) what was there. */
		void Set(PrecompiledShader shader, std::unique_ptr<Vorn::Shader> program);
		/** Destroys every kept program, the last slot first. */
		void Release() noexcept;

	private:
		std::unique_ptr<Vorn::Shader> _shaders[std::uint32_t(PrecompiledShader::Count)];
	};
}
