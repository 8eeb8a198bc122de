// The render queue's fixed-function state in the OpenGL build, through the state records.

#include "Vorn/Graphics/RHI/RenderBackend.h"

#include "Vorn/Graphics/RHI/GL/GLStateCache.h"

#include <epoxy/gl.h>

namespace Vorn::RHI
{
	// The engine's blend factors are GL's own numbers, checked at compile time, so
	// SetBlendingFactors() can pass them on without a translation table.
	static_assert(BlendFactor::Zero == GL_ZERO && BlendFactor::One == GL_ONE && BlendFactor::SrcColor == GL_SRC_COLOR
		&& BlendFactor::OneMinusSrcColor == GL_ONE_MINUS_SRC_COLOR && BlendFactor::SrcAlpha == GL_SRC_ALPHA
		&& BlendFactor::OneMinusSrcAlpha == GL_ONE_MINUS_SRC_ALPHA && BlendFactor::DstAlpha == GL_DST_ALPHA
		&& BlendFactor::OneMinusDstAlpha == GL_ONE_MINUS_DST_ALPHA && BlendFactor::DstColor == GL_DST_COLOR
		&& BlendFactor::OneMinusDstColor == GL_ONE_MINUS_DST_COLOR && BlendFactor::SrcAlphaSaturate == GL_SRC_ALPHA_SATURATE
		&& BlendFactor::ConstantColor == GL_CONSTANT_COLOR && BlendFactor::OneMinusConstantColor == GL_ONE_MINUS_CONSTANT_COLOR
		&& BlendFactor::ConstantAlpha == GL_CONSTANT_ALPHA && BlendFactor::OneMinusConstantAlpha == GL_ONE_MINUS_CONSTANT_ALPHA);
	// The same holds for primitive types, which RenderCommand::Issue() hands straight to the draw
	// calls.
	static_assert(PrimitiveType::Points == GL_POINTS && PrimitiveType::Lines == GL_LINES && PrimitiveType::LineLoop == GL_LINE_LOOP
		&& PrimitiveType::LineStrip == GL_LINE_STRIP && PrimitiveType::Triangles == GL_TRIANGLES
		&& PrimitiveType::TriangleStrip == GL_TRIANGLE_STRIP && PrimitiveType::TriangleFan == GL_TRIANGLE_FAN);

	// Goes through GLBlending so that its record keeps matching GL; a direct glEnable() would
	// leave the record stale.
	void RenderState::SetBlendingEnabled(bool enabled)
	{
		if (enabled) {
			GL::GLBlending::Enable();
		} else {
			GL::GLBlending::Disable();
		}
	}

	// Colour and alpha take separate factors. With One and OneMinusSrcAlpha for alpha, a source of
	// 0.5 over an opaque target gives 0.5 + 0.5 * 1 = 1 under additive blending, so the target
	// stays opaque.
	void RenderState::SetBlendingFactors(std::uint32_t srcRgb, std::uint32_t destRgb, std::uint32_t srcAlpha, std::uint32_t destAlpha)
	{
		GL::GLBlending::SetBlendFunc(srcRgb, destRgb, srcAlpha, destAlpha);
	}

	// Depth testing itself is left alone. The depth mask also governs glClear(), so a depth clear
	// needs writes enabled.
	void RenderState::SetDepthWritesEnabled(bool enabled)
	{
		if (enabled) {
			GL::GLDepthTest::EnableDepthMask();
		} else {
			GL::GLDepthTest::DisableDepthMask();
		}
	}

	void RenderState::DisableScissorTest()
	{
		GL::GLScissorTest::Disable();
	}

	bool RenderState::HasDepthTest() noexcept
	{
		return true;
	}

	bool RenderState::TextureRowsStartAtTheBottom() noexcept
	{
		// GL places a texture's first row at v = 0, the bottom, so an image stored top row first
		// appears upside down unless the coordinates allow for it.
		return true;
	}
}
