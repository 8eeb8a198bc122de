#include "Vorn/Graphics/RHI/GL/GLStateCache.h"

#include <epoxy/gl.h>

namespace Vorn::RHI::GL
{
	GLBlending::State GLBlending::_state;
	bool GLDepthTest::_enabled = false;
	GLRectangle GLViewport::_rect;
	GLRectangle GLScissorTest::_rect;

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
}
