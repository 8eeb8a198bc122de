#pragma once

// The drawing surface of every 2D interface of the game: a scene node on which its owner draws in
// immediate mode during the node's draw step. Each draw becomes a render command taken from a pool
// the canvas keeps and reuses every frame; text glyphs are merged into instanced glyph batches.

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Graphics/RenderBatcher.h"
#include "Vorn/Graphics/SceneNode.h"
#include "Vorn/Primitives/Colorf.h"
#include "Vorn/Primitives/Rect.h"
#include "Vorn/Primitives/Vector2.h"
#include "Vorn/Primitives/Vector4.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class RenderCommand;
	class RenderQueue;
	class Shader;
	class Texture;
}

namespace Zelk2::UI
{
	/**
		A scene node that its owner (the HUD, the console, the menus, the loading screen, the
		cinematics player) draws on in immediate mode. Every subclass's draw step first calls
		Canvas::OnDraw(), which remembers the drawing viewport's queue and resets the pools, then
		sets ViewSize, then draws; every draw call adds its command (or glyph instance) to that
		queue. Commands handed out in a frame stay valid until the next draw step.

		Positions and sizes are pixels of the viewport, z is the render layer (larger in front).
		Transitions move, scale, fade and tint a whole canvas through DrawOffset, DrawScale and
		DrawColor; drawing code never compensates for them. A draw whose program is missing (no
		render resources, as in a dedicated server) or that comes before the first draw step is
		dropped. Main thread only, during the draw pass.
	*/
	class Canvas : public Vorn::SceneNode
	{
	public:
		/** The glyphs of one texture, tint mode and layer drawn this frame, as instances of one batched command. */
		struct GlyphBatch
		{
			const Vorn::Texture* Texture = nullptr;
			/** Drawn with a tint program rather than the default sprite program. */
			bool IsTinted = false;
			std::uint16_t Layer = 0;
			/** Begun this frame. */
			bool InUse = false;
			/** Instanced drawing is possible this frame; otherwise each glyph is a command of its own. */
			bool CanBatch = true;
			std::uint32_t GlyphCount = 0;
			std::uint32_t LastGlyphCount = 0;
			/** Rented from the canvas pool: the material (texture, program, blending) of the batch. */
			Vorn::RenderCommand* BaseCommand = nullptr;
			Vorn::RenderBatcher::DirectBatch Batch;
			/** The commands that became batched commands of this record; PoolUsed resets every frame. */
			Haxel::Containers::SmallVector<std::unique_ptr<Vorn::RenderCommand>, 0> Pool;
			std::int32_t PoolUsed = 0;
			/** The depth written into each instance's model matrix. */
			float Depth = 0.0f;
			/** Byte offsets of the members in one instance; PalOffsetOffset is -1 without "palOffset". */
			std::int32_t ModelMatrixOffset = 0;
			std::int32_t ColorOffset = 0;
			std::int32_t TexRectOffset = 0;
			std::int32_t SpriteSizeOffset = 0;
			std::int32_t PalOffsetOffset = -1;

			/** The next command of the batch's own pool, made when the pool is exhausted. */
			Vorn::RenderCommand* RentRenderCommand();
		};

		/** Drawable size in pixels; the owner sets it after Canvas::OnDraw(). 0 or less in a component: no glyph culling. */
		Vorn::Vector2i ViewSize;
		/** Grows by 0.014 × timeMult at every update; text animation reads it. */
		float AnimTime;
		/** Added to every drawn position after DrawScale. */
		Vorn::Vector2f DrawOffset;
		/** Multiplies every drawn position and size. */
		float DrawScale;
		/** Multiplies every drawn colour. */
		Vorn::Colorf DrawColor;
		/** In the units of positions after DrawScale and DrawOffset; a width or height of 0 or less clips nothing. */
		Vorn::Rectf ClipRect;

		Canvas();
		~Canvas() override;
		Canvas(const Canvas&) = delete;
		Canvas& operator=(const Canvas&) = delete;

		/** The node's own update when enabled, then AnimTime grows in every case. */
		void OnUpdate(float timeMult) override;
		/** The per-frame reset before any drawing; takes no visit-order number (returns false). */
		bool OnDraw(Vorn::RenderQueue& renderQueue) override;

		/** The next pooled command, its visit order 0; it keeps everything it had when last used except a texture on unit 1. */
		Vorn::RenderCommand* RentRenderCommand();
		/**
			A pooled command set up for `texture` with `program` (null: the built-in sprite program),
			normal blending; null when the program is missing. The caller sets the uniforms, the
			transformation and the layer and queues it.
		*/
		Vorn::RenderCommand* RentTexturedRenderCommand(const Vorn::Texture* texture, Vorn::Shader* program);
		/**
			Cuts the quad at `pos` of `size` to ClipRect, and its texture rectangle (scale u, offset u,
			scale v, offset v) in proportion when given; false when nothing of it is left.
		*/
		bool ClipQuad(Vorn::Vector2f& pos, Vorn::Vector2f& size, Vorn::Vector4f* texCoords) const;

		/** A rectangle of one colour. */
		void DrawSolid(Vorn::Vector2f pos, std::uint16_t z, Vorn::Vector2f size, const Vorn::Colorf& color, bool additiveBlending = false);
		/** A textured quad; `texCoords` is (scale u, offset u, scale v, offset v); `paletteOffset` -1 draws without the palette. */
		void DrawPalettedTexture(const Vorn::Texture& texture, Vorn::Vector2f pos, std::uint16_t z, Vorn::Vector2f size, const Vorn::Vector4f& texCoords,
			const Vorn::Colorf& color, bool additiveBlending = false, std::int32_t paletteOffset = -1);
		/** The same turned by `angle` radians about the quad's centre; a turned quad is only culled, never cut. */
		void DrawPalettedTextureRotated(const Vorn::Texture& texture, Vorn::Vector2f pos, std::uint16_t z, Vorn::Vector2f size,
			const Vorn::Vector4f& texCoords, float angle, const Vorn::Colorf& color, bool additiveBlending = false, std::int32_t paletteOffset = -1);

		/** The index of the glyph batch of (texture, tint or not, layer), begun at its first use in the frame. */
		std::int32_t AcquireGlyphBatch(const Vorn::Texture* texture, Vorn::Shader* tintProgram, std::uint16_t layer);
		/**
			Draws one glyph quad (already in canvas pixels, clipped) through glyph batch `batchIndex`:
			as an instance while the batch can batch, else as a command of its own. `remainingBytes`
			of the text still to come size a new batch.
		*/
		void DrawGlyph(std::int32_t batchIndex, Vorn::Shader* tintProgram, Vorn::Vector2f pos, Vorn::Vector2f size, const Vorn::Vector4f& texRect,
			const Vorn::Colorf& color, std::uint32_t remainingBytes);
		/** Brings every batched command of the frame up to the glyphs appended so far; after each string. */
		void FinishGlyphBatches();

		Vorn::RenderQueue* GetCurrentRenderQueue() const noexcept
		{
			return _currentRenderQueue;
		}
		std::int32_t GetRenderCommandsUsed() const noexcept
		{
			return _renderCommandsUsed;
		}
		const Haxel::Containers::SmallVector<std::unique_ptr<Vorn::RenderCommand>, 0>& GetRenderCommands() const noexcept
		{
			return _renderCommands;
		}
		const Haxel::Containers::SmallVector<GlyphBatch, 0>& GetGlyphBatches() const noexcept
		{
			return _glyphBatches;
		}

	private:
		std::int32_t _renderCommandsUsed;
		Haxel::Containers::SmallVector<std::unique_ptr<Vorn::RenderCommand>, 0> _renderCommands;
		Vorn::RenderQueue* _currentRenderQueue;
		Haxel::Containers::SmallVector<GlyphBatch, 0> _glyphBatches;

		/** The common part of the two textured draws; `angle` 0 for the unrotated one. */
		void DrawTextured(const Vorn::Texture& texture, Vorn::Vector2f pos, std::uint16_t z, Vorn::Vector2f size, const Vorn::Vector4f& texCoords,
			float angle, const Vorn::Colorf& color, bool additiveBlending, std::int32_t paletteOffset);
		/** Draws one glyph as a command of its own. */
		void DrawGlyphAlone(const GlyphBatch& batch, Vorn::Shader* tintProgram, Vorn::Vector2f pos, Vorn::Vector2f size, const Vorn::Vector4f& texRect,
			const Vorn::Colorf& color);
	};
}
