// The OpenGL part of the SDL graphics device: context attributes and creation, the drawable size,
// the buffer swap and the scene graph's starting state.

#include "Vorn/Backends/SdlGfxDevice.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/RHI/GL/GLStateCache.h"

#include <epoxy/gl.h>

namespace Vorn::Backends
{
	using namespace Vorn::RHI::GL;

	std::uint32_t SdlGfxDevice::backendWindowFlags() noexcept
	{
		return SDL_WINDOW_OPENGL;
	}

	void SdlGfxDevice::setBackendAttributes()
	{
		SDL_GL_SetAttribute(SDL_GL_RED_SIZE, _displayMode.redBits);
		SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, _displayMode.greenBits);
		SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, _displayMode.blueBits);
		SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, _displayMode.alphaBits);
		SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, _displayMode.doubleBuffering ? 1 : 0);
		SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, _displayMode.depthBits);
		SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, _displayMode.stencilBits);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, _glContextInfo.majorVersion);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, _glContextInfo.minorVersion);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, _glContextInfo.coreProfile ? SDL_GL_CONTEXT_PROFILE_CORE : SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
		// The forward-compatible flag is asked for when the configuration's switch is off; a debug
		// context replaces it. By default no flag is set.
		if (!_glContextInfo.forwardCompatible) {
			SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
		}
		if (_glContextInfo.debugContext) {
			SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_DEBUG_FLAG);
		}
	}

	void SdlGfxDevice::onWindowCreated()
	{
		queryDrawableSize(_drawableWidth, _drawableHeight);
		GLViewport::InitRect(0, 0, _drawableWidth, _drawableHeight);
		GLScissorTest::InitRect(0, 0, _drawableWidth, _drawableHeight);
	}

	bool SdlGfxDevice::createContext()
	{
		const char* const profile = (_glContextInfo.coreProfile ? "Core " : "");
		while (true) {
			_contextHandle = SDL_GL_CreateContext(_windowHandle);
			if (_contextHandle != nullptr) {
				break;
			}
			const char* error = SDL_GetError();
			// The major version is never lowered: 3.3 falls back to 3.2, 3.1 and 3.0.
			if (_glContextInfo.minorVersion <= 0) {
				LOGF("SDL_GL_CreateContext() with OpenGL {}{}.{} failed: {}", profile, _glContextInfo.majorVersion, _glContextInfo.minorVersion, error);
				return false;
			}
			LOGW("SDL_GL_CreateContext() with OpenGL {}{}.{} failed, retrying with lower version: {}", profile, _glContextInfo.majorVersion,
				_glContextInfo.minorVersion, error);
			_glContextInfo.minorVersion--;
			SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, _glContextInfo.minorVersion);
		}

		// A new context starts from OpenGL's defaults.
		GLBlending::Reset();
		GLDepthTest::Reset();
		return true;
	}

	void SdlGfxDevice::destroyContext()
	{
		if (_contextHandle != nullptr) {
			SDL_GL_DeleteContext(_contextHandle);
			_contextHandle = nullptr;
		}
	}

	void SdlGfxDevice::queryDrawableSize(int& width, int& height) noexcept
	{
		SDL_GL_GetDrawableSize(_windowHandle, &width, &height);
	}

	void SdlGfxDevice::setSwapInterval(int interval)
	{
		SDL_GL_SetSwapInterval(interval);
	}

	void SdlGfxDevice::setupGL()
	{
		if (_contextHandle == nullptr) {
			return;
		}
		glDisable(GL_DITHER);
		GLBlending::SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
		GLDepthTest::Enable();
	}

	void SdlGfxDevice::update()
	{
		SDL_GL_SwapWindow(_windowHandle);
	}
}
