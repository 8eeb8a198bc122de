#pragma once

#include <cstdint>

namespace Vorn
{
	class Texture;
}

namespace Zelk2::Tiles
{
	/** One flying particle of debris that the tile map moves, fades, draws and removes. */
	struct DestructibleDebris
	{
		/** Bits of CollisionAction. */
		static constexpr std::uint32_t StopOnTiles = 0x01;
		static constexpr std::uint32_t BounceOnTiles = 0x02;
		static constexpr std::uint32_t Additive = 0x04;

		float PosX = 0.0f, PosY = 0.0f;
		std::uint16_t Depth = 0;
		float SizeX = 0.0f, SizeY = 0.0f;
		/** Offset of the quad's centre from the position. */
		float PivotX = 0.0f, PivotY = 0.0f;
		/** Pixels per frame. */
		float SpeedX = 0.0f, SpeedY = 0.0f;
		float AccelerationX = 0.0f, AccelerationY = 0.0f;
		float Scale = 1.0f, ScaleSpeed = 0.0f;
		/** Radians. */
		float Angle = 0.0f, AngleSpeed = 0.0f;
		float Alpha = 1.0f, AlphaSpeed = 0.0f;
		/** Frames before the particle starts to fade. */
		float Time = 0.0f;
		/** Speed kept when bouncing. */
		float Elasticity = 0.8f;
		/** The texture rectangle in 0..1 coordinates. */
		float TexScaleX = 0.0f, TexBiasX = 0.0f, TexScaleY = 0.0f, TexBiasY = 0.0f;
		/** Not owned. */
		Vorn::Texture* DiffuseTexture = nullptr;
		/** Palette row of a palette-indexed texture, -1 for true colour. */
		std::int32_t PaletteOffset = -1;
		std::uint32_t CollisionAction = 0;
	};
}
