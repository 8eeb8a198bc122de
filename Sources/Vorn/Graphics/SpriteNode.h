#pragma once

#include "Vorn/Graphics/DrawableNode.h"
#include "Vorn/Primitives/Rect.h"

namespace Vorn
{
	class Texture;

	/**
		A drawable node that shows a rectangle of a texture (or, without a texture, a rectangle of its
		colour) through a sprite program: its command is a four-vertex strip whose instance uniforms
		are the world matrix, the absolute colour, the size, the texture rectangle and the palette
		offset. The quad covers the node's width × height from its local origin. The concrete class
		sets the program (then calls OnShaderChanged()) and reacts to texture changes. Main thread only.
	*/
	class SpriteNode : public DrawableNode
	{
	public:
		/** No texture, an empty texture rectangle, palette offset 0; the command draws a strip of four vertices. */
		SpriteNode();
		~SpriteNode() override;

		/** Not owned: it must outlive its use by the node. */
		Texture* GetTexture() const noexcept
		{
			return _texture;
		}
		void SetTexture(Texture* texture) noexcept;
		/** In texels; a negative width or height mirrors the sprite. */
		const Recti& GetTexRect() const noexcept
		{
			return _texRect;
		}
		void SetTexRect(const Recti& texRect) noexcept;
		/** The palette row offset that paletted sprite programs read. */
		float GetPaletteOffset() const noexcept
		{
			return _paletteOffset;
		}
		void SetPaletteOffset(float paletteOffset) noexcept;

		void OnShaderChanged() override;
		void UpdateRenderCommand() override;
		/** The concrete sprite's answer to a new texture (the render core never calls it). */
		virtual bool OnTextureChanged(Texture* texture) = 0;

	protected:
		Texture* _texture;
		Recti _texRect;
		float _paletteOffset;
	};
}
