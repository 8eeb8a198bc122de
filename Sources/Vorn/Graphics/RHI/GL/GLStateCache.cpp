#include "Vorn/Graphics/RHI/GL/GLStateCache.h"

#include <epoxy/gl.h>

namespace Vorn::RHI::GL
{
	GLBlending::State GLBlending::_state;
	bool GLDepthTest::_enabled = false;
	GLRectangle GLViewport::_rect;
	GLRectangle GLScissorTest::_rect;
	bool GLScissorTest::_enabled = false;

	void GLBlending::SetBlendFunc(std::uint32_t source, std::uint32_t destination)
	{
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

	void GLDepthTest::Enable()
	{
		if (!_enabled) {
			glEnable(GL_DEPTH_TEST);
			_enabled = true;
		}
	}

	void GLDepthTest::Disable()
	{
		if (_enabled) {
			glDisable(GL_DEPTH_TEST);
			_enabled = false;
		}
	}

	void GLViewport::SetRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
	{
		const GLRectangle rect{x, y, width, height};
		if (rect != _rect) {
			glViewport(x, y, width, height);
			_rect = rect;
		}
	}

	void GLScissorTest::Enable(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
	{
		if (!_enabled) {
			glEnable(GL_SCISSOR_TEST);
			_enabled = true;
		}
		const GLRectangle rect{x, y, width, height};
		if (rect != _rect) {
			glScissor(x, y, width, height);
			_rect = rect;
		}
	}

	void GLScissorTest::Disable()
	{
		if (_enabled) {
			glDisable(GL_SCISSOR_TEST);
			_enabled = false;
		}
	}
}
