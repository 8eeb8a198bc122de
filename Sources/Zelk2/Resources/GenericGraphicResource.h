#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Base/BitArray.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/Primitives/Rect.h"
#include "Zelk2/Resources/ImageFile.h"

#include <cstdint>
#include <memory>

namespace Zelk2::Resources
{
	/** Two 32-bit integers: a size, a grid or a spot in sheet pixels. */
	struct Vector2i
	{
		std::int32_t X = 0;
		std::int32_t Y = 0;

		friend constexpr bool operator==(const Vector2i& a, const Vector2i& b) noexcept = default;
	};

	/** Flags of a graphic resource. */
	enum class GenericGraphicResourceFlags : std::uint32_t
	{
		None = 0,
		/** Requested since the loading scope began (set when made and on every request). */
		Referenced = 0x01,
		/** The texture holds palette indices and is drawn through the palette texture. */
		Indexed = 0x02,
	};

	/**
		A sprite sheet on the device with its frame geometry, default animation duration, spots and a
		one-bit collision mask. Made once per path and palette by the content resolver, which owns it
		in its graphics cache and shares it with every requester until a loading scope releases it.
	*/
	struct GenericGraphicResource
	{
		/** A cold spot or gun spot the sheet does not give. */
		static constexpr std::int32_t AbsentSpot = 2147483647;

		std::uint32_t Flags = 0;
		/** Null when the resolver runs without graphics. */
		std::unique_ptr<Vorn::Texture> Texture;
		/**
			One bit per sheet pixel in row-major order (pitch: GetMaskPitch()), set for a solid pixel;
			null when the source asks for no mask.
		*/
		std::unique_ptr<Vorn::BitArray> Mask;
		Vector2i FrameSize;
		/** Frame columns and rows of the sheet grid. */
		Vector2i FrameConfiguration;
		float AnimDuration = 0.0f;
		std::int32_t FrameCount = 0;
		/** (0, 0) when the sheet gives none. */
		Vector2i Hotspot;
		Vector2i Coldspot = {AbsentSpot, AbsentSpot};
		Vector2i Gunspot = {AbsentSpot, AbsentSpot};
		/** The explicit frame table; empty for a plain grid. */
		Haxel::Containers::SmallVector<FrameEntry, 0> Frames;
		/** The sheet's width in pixels; 0 means frame columns × frame width (descriptor-made resources). */
		std::int32_t SheetWidth = 0;

		bool HasFlag(GenericGraphicResourceFlags flag) const noexcept
		{
			return (Flags & std::uint32_t(flag)) != 0;
		}
		void SetFlag(GenericGraphicResourceFlags flag, bool value = true) noexcept
		{
			Flags = (value ? Flags | std::uint32_t(flag) : Flags & ~std::uint32_t(flag));
		}

		/** The row pitch of Mask in bits: SheetWidth, or the grid's width when that is 0. */
		std::int32_t GetMaskPitch() const noexcept;

		/** How many frames the sheet holds: its table's entries, or its grid's cells; 0 for none. */
		std::int32_t GetSheetFrameCount() const noexcept;

		/**
			The source rectangle of frame `frameIndex` (0 or more) in the sheet: the table's entry (entry 0
			for an index past the table), or the grid cell counted row by row.
		*/
		Vorn::Recti GetFrameRect(std::int32_t frameIndex) const noexcept;
	};
}
