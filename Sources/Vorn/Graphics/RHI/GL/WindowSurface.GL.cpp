// The OpenGL side of the SDL graphics device: context attributes and creation with its fallback to
// lower minor versions, the drawable size, the buffer swap and the scene graph's starting state.

#include "Vorn/Graphics/RHI/RenderBackend.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/RHI/GL/GLBufferObject.h"
#include "Vorn/Graphics/RHI/GL/GLFramebuffer.h"
#include "Vorn/Graphics/RHI/GL/GLShaderProgram.h"
#include "Vorn/Graphics/RHI/GL/GLStateCache.h"
#include "Vorn/Graphics/RHI/GL/GLTexture.h"
#include "Vorn/Graphics/RHI/GL/GLVertexArrayObject.h"

#include <SDL.h>
#include <epoxy/gl.h>

namespace Vorn::RHI
{
	using namespace Vorn::RHI::GL;

	namespace
	{
		/** The context of the process's one window; null while there is none. */
		SDL_GLContext contextHandle = nullptr;
	}

	std::uint32_t WindowSurface::GetWindowFlags() noexcept
	{
		return SDL_WINDOW_OPENGL;
	}

	void WindowSurface::SetAttributes(const IGfxDevice::GLContextInfo& contextInfo, const IGfxDevice::DisplayMode& displayMode)
	{
		SDL_GL_SetAttribute(SDL_GL_RED_SIZE, displayMode.redBits);
		SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, displayMode.greenBits);
		SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, displayMode.blueBits);
		SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, displayMode.alphaBits);
		SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, displayMode.doubleBuffering ? 1 : 0);
		SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, displayMode.depthBits);
		SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, displayMode.stencilBits);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, contextInfo.majorVersion);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, contextInfo.minorVersion);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, contextInfo.coreProfile ? SDL_GL_CONTEXT_PROFILE_CORE : SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
		// The forward-compatible flag is asked for when the configuration's switch is off; a debug
		// context replaces it. By default no flag is set.
		if (!contextInfo.forwardCompatible) {
			SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
		}
		if (contextInfo.debugContext) {
			SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_DEBUG_FLAG);
		}
	}

	bool WindowSurface::Create(SDL_Window* window, int drawableWidth, int drawableHeight, IGfxDevice::GLContextInfo& contextInfo, bool vsync)
	{
		const char* const profile = (contextInfo.coreProfile ? "Core " : "");
		while (true) {
			contextHandle = SDL_GL_CreateContext(window);
			if (contextHandle != nullptr) {
				break;
			}
			const char* error = SDL_GetError();
			// The major version is never lowered: 3.3 falls back to 3.2, 3.1 and 3.0.
			if (contextInfo.minorVersion <= 0) {
				LOGF("SDL_GL_CreateContext() with OpenGL {}{}.{} failed: {}", profile, contextInfo.majorVersion, contextInfo.minorVersion, error);
				return false;
			}
			LOGW("SDL_GL_CreateContext() with OpenGL {}{}.{} failed, retrying with lower version: {}", profile, contextInfo.majorVersion,
				contextInfo.minorVersion, error);
			contextInfo.minorVersion--;
			SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, contextInfo.minorVersion);
		}

		// A new context starts from OpenGL's defaults: its viewport and scissor box are the window's
		// drawable, nothing is bound.
		GLViewport::InitRect(0, 0, drawableWidth, drawableHeight);
		GLScissorTest::InitRect(0, 0, drawableWidth, drawableHeight);
		GLBlending::Reset();
		GLClearColor::Reset();
		GLDepthTest::Reset();
		GLTexture::ResetBindings();
		GLBufferObject::ResetBindings();
		GLShaderProgram::ResetBoundProgram();
		GLFramebuffer::ResetBindings();
		GLVertexArrayObject::ResetBinding();
		SDL_GL_SetSwapInterval(vsync ? 1 : 0);
		return true;
	}

	void WindowSurface::Destroy() noexcept
	{
		if (contextHandle != nullptr) {
			SDL_GL_DeleteContext(contextHandle);
			contextHandle = nullptr;
		}
	}

	void WindowSurface::GetDrawableSize(SDL_Window* window, int& width, int& height) noexcept
	{
		SDL_GL_GetDrawableSize(window, &width, &height);
	}

	void WindowSurface::OnDrawableSizeChanged(int width, int height)
	{
		// The default framebuffer follows the window by itself; viewports set their rectangles when drawn.
		(void)width;
		(void)height;
	}

	void WindowSurface::SetSwapInterval(int interval)
	{
		SDL_GL_SetSwapInterval(interval);
	}

	void WindowSurface::SetupRenderState()
	{
		if (contextHandle == nullptr) {
			return;
		}
		glDisable(GL_DITHER);
		GLBlending::SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
		GLDepthTest::Enable();
	}

	void WindowSurface::Present(SDL_Window* window)
	{
		if (contextHandle != nullptr) {
			SDL_GL_SwapWindow(window);
		}
	}
}
