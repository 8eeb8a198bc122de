/*
 * Mirrors pieces of the GL context's state in static records and compares each request with them
 * before calling the driver. Blending, clear colour and depth state are compared as given.
 * Viewport and scissor rectangles are kept twice, as requested and as applied, because the same
 * request converts differently once the target changes. GLViewport owns the target height and the
 * off-screen flag that both conversions use, so its Reapply() renews the scissor rectangle too.
 * InitRect() of both classes has to run for a new context before rectangles are set.
 */
#include "Vorn/Graphics/RHI/GL/GLStateCache.h"

#include "Shared/Base/Log.h"

#include <epoxy/gl.h>

namespace Vorn::RHI::GL
{
	GLBlending::State GLBlending::_state;
	Colorf GLClearColor::_color(0.0f, 0.0f, 0.0f, 0.0f);
	bool GLDepthTest::_enabled = false;
	bool GLDepthTest::_depthMaskEnabled = true;
	Recti GLViewport::_requestedRect;
	Recti GLViewport::_appliedRect;
	// With a height of 0, a rectangle at y 0 and 100 high would flip to y -100, hence the need for
	// InitRect() or SetTargetHeight() first.
	std::int32_t GLViewport::_targetHeight = 0;
	bool GLViewport::_drawingOffscreen = false;
	bool GLScissorTest::_enabled = false;
	Recti GLScissorTest::_requestedRect;
	Recti GLScissorTest::_appliedRect;

	namespace
	{
		/** glEnable() or glDisable() of `capability` unless `recorded` says it is so already. */
		void setCapability(GLenum capability, bool& recorded, bool enabled)
		{
			if (recorded == enabled) {
				return;
			}
			if (enabled) {
				glEnable(capability);
			} else {
				glDisable(capability);
			}
			// This is the calling class's own flag, passed by reference, so its IsEnabled() or
			// GetState() follows the switch.
			recorded = enabled;
		}
	}

	void GLBlending::Enable()
	{
		setCapability(GL_BLEND, _state.enabled, true);
	}

	void GLBlending::Disable()
	{
		setCapability(GL_BLEND, _state.enabled, false);
	}

	void GLBlending::SetBlendFunc(std::uint32_t source, std::uint32_t destination)
	{
		// The alpha factors count as well: after a separate call with the same colour factors but
		// other alpha ones, glBlendFunc() is still needed to set all four.
		if (_state.sourceRgb == source && _state.destinationRgb == destination && _state.sourceAlpha == source
			&& _state.destinationAlpha == destination) {
			return;
		}
		glBlendFunc(source, destination);
		_state.sourceRgb = source;
		_state.destinationRgb = destination;
		_state.sourceAlpha = source;
		_state.destinationAlpha = destination;
	}

	void GLBlending::SetBlendFunc(std::uint32_t sourceRgb, std::uint32_t destinationRgb, std::uint32_t sourceAlpha, std::uint32_t destinationAlpha)
	{
		if (_state.sourceRgb == sourceRgb && _state.destinationRgb == destinationRgb && _state.sourceAlpha == sourceAlpha
			&& _state.destinationAlpha == destinationAlpha) {
			return;
		}
		glBlendFuncSeparate(sourceRgb, destinationRgb, sourceAlpha, destinationAlpha);
		_state.sourceRgb = sourceRgb;
		_state.destinationRgb = destinationRgb;
		_state.sourceAlpha = sourceAlpha;
		_state.destinationAlpha = destinationAlpha;
	}

	void GLClearColor::Set(const Colorf& color)
	{
		if (color == _color) {
			return;
		}
		glClearColor(color.R, color.G, color.B, color.A);
		_color = color;
	}

	void GLDepthTest::Enable()
	{
		setCapability(GL_DEPTH_TEST, _enabled, true);
	}

	void GLDepthTest::Disable()
	{
		setCapability(GL_DEPTH_TEST, _enabled, false);
	}

	void GLDepthTest::EnableDepthMask()
	{
		if (!_depthMaskEnabled) {
			glDepthMask(GL_TRUE);
			_depthMaskEnabled = true;
		}
	}

	void GLDepthTest::DisableDepthMask()
	{
		// The mask also governs glClear(): while it is off, a clear leaves the depth buffer
		// untouched.
		if (_depthMaskEnabled) {
			glDepthMask(GL_FALSE);
			_depthMaskEnabled = false;
		}
	}

	// ---- Viewport ----------------------------------------------------------------------------------

	void GLViewport::InitRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) noexcept
	{
		_requestedRect = Recti(x, y, width, height);
		// The rectangle is recorded unflipped, which agrees with Convert() for a drawable at y 0:
		// 600 - 0 - 600 is 0 again.
		_appliedRect = _requestedRect;
		_targetHeight = height;
		_drawingOffscreen = false;
	}

	Recti GLViewport::Convert(const Recti& rect) noexcept
	{
		Recti converted = rect;
		if (!_drawingOffscreen) {
			// The distance from the top becomes that from the bottom: in a target 600 high, y 10
			// with height 100 gives 600 - 10 - 100 = 490.
			converted.Y = _targetHeight - rect.Y - rect.H;
		}
		return converted;
	}

	void GLViewport::Apply(const Recti& converted)
	{
		if (converted == _appliedRect) {
			return;
		}
		const Recti& rect = converted;
		HX_FATAL_ASSERT(rect.W >= 0 && rect.H >= 0);
		glViewport(converted.X, converted.Y, converted.W, converted.H);
		_appliedRect = converted;
	}

	void GLViewport::SetRect(const Recti& rect)
	{
		_requestedRect = rect;
		Apply(Convert(rect));
	}

	void GLViewport::SetTargetHeight(std::int32_t height)
	{
		if (height == _targetHeight) {
			return;
		}
		_targetHeight = height;
		// Off-screen rectangles don't depend on the height; the new one takes effect when
		// SetDrawingOffscreen(false) re-applies them.
		if (!_drawingOffscreen) {
			Reapply();
		}
	}

	void GLViewport::SetDrawingOffscreen(bool drawingOffscreen)
	{
		if (drawingOffscreen == _drawingOffscreen) {
			return;
		}
		// The flag has to change before Reapply(), since Convert() reads it.
		_drawingOffscreen = drawingOffscreen;
		Reapply();
	}

	void GLViewport::Reapply()
	{
		Apply(Convert(_requestedRect));
		// Passing the scissor state through itself converts its rectangle anew; with the test off,
		// no GL call results.
		GLScissorTest::SetState(GLScissorTest::GetState());
	}

	// ---- Scissor test ------------------------------------------------------------------------------

	void GLScissorTest::InitRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) noexcept
	{
		_enabled = false;
		_requestedRect = Recti();
		_appliedRect = Recti(x, y, width, height);
	}

	void GLScissorTest::EnableConverted(const Recti& converted)
	{
		setCapability(GL_SCISSOR_TEST, _enabled, true);
		// GL keeps its box while the test is off, so turning the test on again with the same
		// converted rectangle needs no glScissor().
		if (converted == _appliedRect) {
			return;
		}
		const Recti& rect = converted;
		HX_FATAL_ASSERT(rect.W >= 0 && rect.H >= 0);
		glScissor(converted.X, converted.Y, converted.W, converted.H);
		_appliedRect = converted;
	}

	void GLScissorTest::Enable(const Recti& rect)
	{
		_requestedRect = rect;
		EnableConverted(GLViewport::Convert(rect));
	}

	void GLScissorTest::Disable()
	{
		setCapability(GL_SCISSOR_TEST, _enabled, false);
	}

	void GLScissorTest::SetState(const State& state)
	{
		_requestedRect = state.rect;
		if (state.enabled) {
			EnableConverted(GLViewport::Convert(state.rect));
		} else {
			// The box GL holds stays what it was: recording the unapplied rectangle as applied would
			// let a later Enable() with it skip the glScissor() it needs.
			Disable();
		}
	}
}
