#pragma once

#include "Vorn/Primitives/Rect.h"
#include "Vorn/Primitives/Vector2.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class RenderCommand;
	class RenderQueue;
}

namespace Zelk2::Resources
{
	struct GenericGraphicResource;
}

namespace Zelk2::Actors::Environment
{
	/**
		One piece of an object drawn in many pieces (a bridge's planks, a platform's chain links, a
		vine's strips, a ring's gems): its own render command, made when the object is made, set up
		for a rectangle of a sprite sheet each time it is queued. Made only where the program draws;
		main thread.
	*/
	class PieceSprite
	{
	public:
		/** Where and how a piece is drawn this frame. */
		struct Placement
		{
			/** The rectangle of the sheet shown. */
			Vorn::Recti Source;
			/** The size on screen (the source's size times a scale). */
			Vorn::Vector2f Size;
			/** The piece's centre, or its top left corner when not `Centred`. */
			Vorn::Vector2f Position;
			/** Radians, about the centre (or the corner). */
			float Angle = 0.0f;
			bool Centred = true;
			std::uint16_t Layer = 0;
			/** The palette row of an indexed sheet. */
			std::uint16_t PaletteOffset = 0;
			float Alpha = 1.0f;
			/** The red, green and blue of the piece are multiplied by this: below 1 it is darker. */
			float Shade = 1.0f;
		};

		/** Without a render command: a piece that is never drawn (on a dedicated server). */
		PieceSprite();
		~PieceSprite();
		PieceSprite(PieceSprite&& other) noexcept;
		PieceSprite& operator=(PieceSprite&& other) noexcept;

		/**
			Queues the piece: the palette program for an indexed sheet, else the sprite program, with
			alpha blending, the sheet's texture and the placement. False when it cannot be drawn (no
			texture, no program); nothing is queued then.
		*/
		/** Makes the piece's render command. */
		void Create();

		bool Draw(Vorn::RenderQueue& queue, const Resources::GenericGraphicResource& graphics, const Placement& placement);

		Vorn::RenderCommand* GetCommand() const noexcept
		{
			return _command.get();
		}

	private:
		std::unique_ptr<Vorn::RenderCommand> _command;
	};
}
