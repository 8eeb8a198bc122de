/*
 * Keeps a sprite's texture, texture rectangle and palette offset, and copies them into the node's
 * render command when they have changed. The setters only record a value and set a dirty bit;
 * UpdateRenderCommand() later writes the uniforms whose bits are set. OnShaderChanged() has to
 * follow a change of program, because it marks everything dirty so that the new program's uniforms
 * are filled.
 */
#include "Vorn/Graphics/SpriteNode.h"

#include "Vorn/Graphics/Texture.h"

namespace Vorn
{
	SpriteNode::SpriteNode() : _texture(nullptr), _paletteOffset(0.0f)
	{
		_renderCommand.GetGeometry().SetDrawParameters(RHI::PrimitiveType::TriangleStrip, 0, 4);
	}

	SpriteNode::~SpriteNode() = default;

	void SpriteNode::SetTexture(Texture* texture) noexcept
	{
		if (texture != _texture) {
			_texture = texture;
			_dirtyBits |= DirtyBits::Texture;
		}
	}

	void SpriteNode::SetTexRect(const Recti& texRect) noexcept
	{
		if (texRect != _texRect) {
			_texRect = texRect;
			// Shares the Size bit, which also makes UpdateRenderCommand() write the texture
			// rectangle again.
			_dirtyBits |= DirtyBits::Size;
		}
	}

	void SpriteNode::SetPaletteOffset(float paletteOffset) noexcept
	{
		if (paletteOffset != _paletteOffset) {
			_paletteOffset = paletteOffset;
			_dirtyBits |= DirtyBits::Size;
		}
	}

	void SpriteNode::OnShaderChanged()
	{
		Material& material = _renderCommand.GetMaterial();
		material.ReserveUniformsDataMemory();
		if (RHI::UniformCache* sampler = material.shaderUniforms.GetUniform("uTexture"); sampler != nullptr && sampler->GetIntValue(0) != 0) {
			sampler->SetIntValue(0);
		}
		_dirtyBits |= DirtyBits::Transformation | DirtyBits::Color | DirtyBits::Size | DirtyBits::Texture;
	}

	void SpriteNode::UpdateRenderCommand()
	{
		Material& material = _renderCommand.GetMaterial();
		// These stay null without a program, and each is tested before use, as the untextured
		// programs have no texRect and only some have palOffset.
		RHI::UniformCache* color = nullptr;
		RHI::UniformCache* spriteSize = nullptr;
		RHI::UniformCache* palOffset = nullptr;
		RHI::UniformCache* texRect = nullptr;
		if (material.GetShaderProgram() != nullptr) {
			_renderCommand.RefreshUniformLookups();
			color = _renderCommand.GetColorUniform();
			spriteSize = _renderCommand.GetSpriteSizeUniform();
			palOffset = _renderCommand.GetPalOffsetUniform();
			texRect = _renderCommand.GetTexRectUniform();
		}

		if (IsDirty(DirtyBits::CommandTransformation)) {
			_renderCommand.SetTransformation(_worldMatrix);
		}
		if (IsDirty(DirtyBits::CommandColor) && color != nullptr) {
			color->SetFloatVector(_absColor.Data());
		}
		if (IsDirty(DirtyBits::Size)) {
			if (spriteSize != nullptr) {
				spriteSize->SetFloatValue(_width, _height);
			}
			if (palOffset != nullptr) {
				palOffset->SetFloatValue(_paletteOffset);
			}
		}
		// A new texture rectangle (an animation's next frame) reaches the shader without a new texture.
		if (IsDirty(DirtyBits::Texture | DirtyBits::Size)) {
			if (_texture != nullptr) {
				material.SetTexture(0, _texture);
				const float textureWidth = float(_texture->GetWidth());
				const float textureHeight = float(_texture->GetHeight());
				if (texRect != nullptr && textureWidth > 0.0f && textureHeight > 0.0f) {
					// Scale and offset per axis, in texture fractions: X 64, Y 32, W 32, H 16 in a
					// 256 × 128 texture gives (0.125, 0.25, 0.125, 0.25). A negative W or H gives
					// a negative scale, which mirrors.
					texRect->SetFloatValue(float(_texRect.W) / textureWidth, float(_texRect.X) / textureWidth, float(_texRect.H) / textureHeight,
						float(_texRect.Y) / textureHeight);
				}
			} else if (IsDirty(DirtyBits::Texture)) {
				material.SetTexture(0, nullptr);
			}
		}
		// Cleared even if no uniform took the values; OnShaderChanged() sets both bits again for a
		// new program.
		ClearDirty(DirtyBits::Size | DirtyBits::Texture);
	}
}
