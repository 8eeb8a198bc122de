#pragma once

// The palette table through which paletted sprites and tiles are drawn: 256 rows of 256 colours,
// the texture the shaders look them up in, the player palettes shared by colour key, and the
// material set-up of a sprite drawn with or without it. The content resolver owns the one table
// and answers for it (ContentResolver::GetPalettesTexture() and the rest); main thread only.

#include "Zelk2/Actors/PlayerType.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class RenderCommand;
	class Shader;
	class Texture;
}

namespace Zelk2::Rendering
{
	/**
		Row 0 is the base palette of the current level, tile set or menu; rows 1 and 2 hold gradients
		derived from it; rows 8 to 255 are player palettes, each shared by every holder of one colour
		key and recolouring and counted. Colours are 32-bit, red in the low byte, alpha in the high one.
		Without graphics (headless) the table is kept but no texture is made.
	*/
	class PaletteTable
	{
	public:
		static constexpr std::int32_t PaletteSize = 256;
		static constexpr std::int32_t PaletteCount = 256;
		/** Rows 8 to 255 are the player palettes. */
		static constexpr std::int32_t FirstPlayerPalette = 8;
		/** The largest offset from which a whole palette can be read. */
		static constexpr std::int32_t MaxPaletteOffset = (PaletteCount - 1) * PaletteSize;

		PaletteTable();
		~PaletteTable();
		PaletteTable(const PaletteTable&) = delete;
		PaletteTable& operator=(const PaletteTable&) = delete;

		/** No graphics: no texture is made, and the base palette is never replaced. */
		void SetHeadless(bool isHeadless) noexcept
		{
			_isHeadless = isHeadless;
		}

		/** The 256 × 256 "Palettes" texture, made at the first call and brought up to date with the rows changed since; null when headless. */
		Vorn::Texture* GetPalettesTexture();
		/** The table: 256 palettes of 256 colours. */
		const std::uint32_t* GetPalettes() const noexcept
		{
			return _palettes.get();
		}
		/**
			Replaces the base palette (row 0) with `colors` (256 of them) and builds everything derived
			from it again. False, with nothing changed, when headless or when the colours are the same.
		*/
		bool ApplyBasePalette(const std::uint32_t* colors);
		/**
			A player palette for the colour key and character kind: the offset (row × 256) of a row
			shared with every holder of the same key and recolouring, or of a free row built for it;
			-1 when every player row is taken. Give it back with ReleasePlayerPalette().
		*/
		std::int32_t AcquirePlayerPalette(std::uint32_t colorKey, Actors::PlayerType type);
		/** Gives a player palette back (its row keeps its colours until a new key takes it) and sets `paletteOffset` to -1. */
		void ReleasePlayerPalette(std::int32_t& paletteOffset) noexcept;
		/** How many holders share palette row `row`; 0 for a free row or one that is no player palette. */
		std::int32_t GetPlayerPaletteReferences(std::int32_t row) const noexcept;
		/** Builds the player palette of `colorKey` with recolouring `variant` (0 to 2) from the base palette into `destination` (256 colours). */
		void BuildPlayerPalette(std::uint32_t colorKey, std::uint8_t variant, std::uint32_t* destination) const noexcept;
		/**
			The built-in base palette (256 colours), in use until a tile set or level brings its own:
			0 transparent, 1 to 9 and 246 to 254 black or nearly black, 255 near white (254, 255, 255),
			and between them ramps of eight shades from dark to light, one hue after the other.
		*/
		static const std::uint32_t* GetDefaultPalette() noexcept;
		/** `color` with its hue rotated by `degrees`; alpha unchanged. */
		static std::uint32_t ShiftHue(std::uint32_t color, float degrees) noexcept;
		/** Builds the gradients of rows 1 and 2 and every player palette in use again after the base palette changed. */
		void RecreateDerivedPalettes() noexcept;
		/**
			A 256 × 1 texture of the player palette of the key and kind, for menus: made in `target`
			when it is empty, refilled otherwise. Null when headless.
		*/
		Vorn::Texture* CreatePlayerColorPaletteTexture(std::unique_ptr<Vorn::Texture>& target, std::uint32_t colorKey, Actors::PlayerType type);
		/** A new 64 × 64 "Noise" texture of tiling gradient noise in blue and random red and green; null when headless. */
		std::unique_ptr<Vorn::Texture> CreateNoiseTexture();
		/**
			Prepares `command`'s material for a sprite drawn through the palette (with `paletteRemap`,
			the PaletteRemap program) or without it (the engine's sprite program): false when the
			material uses that program already, or the program is missing. Otherwise the uniform
			memory is reserved, the geometry becomes a strip of 4 vertices, "uTexture" reads unit 0
			and "uTexturePalette" unit 1.
		*/
		bool BindPaletteSamplers(Vorn::RenderCommand* command, bool usePalette, Vorn::Shader* paletteRemap);
		/** Binds `texture` to unit 0 of `command`'s material and, with `usePalette`, the palette texture to unit 1 and "palOffset". */
		void ApplyPaletteToMaterial(Vorn::RenderCommand* command, Vorn::Texture* texture, bool usePalette, std::uint16_t paletteOffset);

	private:
		/** Marks rows `first` to `last` for the next upload of the palette texture. */
		void MarkPalettesDirty(std::int32_t first, std::int32_t last) noexcept;

		bool _isHeadless;
		/** 256 rows of 256 colours. */
		std::unique_ptr<std::uint32_t[]> _palettes;
		/** Per row (only the player rows are used): holders, colour key and recolouring variant. */
		std::int32_t _paletteReferences[PaletteCount];
		std::uint32_t _paletteKeys[PaletteCount];
		std::uint8_t _paletteVariants[PaletteCount];
		/** Rows changed since the palette texture was last brought up to date; empty when last < first. */
		std::int32_t _dirtyPaletteFirst;
		std::int32_t _dirtyPaletteLast;
		std::unique_ptr<Vorn::Texture> _palettesTexture;
	};
}
