// The OpenGL side of the SDL graphics device (WindowSurface.GL.cpp): the context, its fallback to
// lower versions, its flags, the state caches it starts, the buffer swap and the scene graph's state.

#include "Vorn/Backends/SdlTestSupport.h"

#include <Vorn/Backends/SdlGfxDevice.h>
#include <Vorn/Graphics/RHI/GL/GLBufferObject.h>
#include <Vorn/Graphics/RHI/GL/GLFramebuffer.h>
#include <Vorn/Graphics/RHI/GL/GLShaderProgram.h>
#include <Vorn/Graphics/RHI/GL/GLStateCache.h>
#include <Vorn/Graphics/RHI/GL/GLTexture.h>
#include <Vorn/Graphics/RHI/GL/GLVertexArrayObject.h>
#include <Vorn/Graphics/RHI/RenderBackend.h>

#include <Support/TestSupport.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Vorn;
using Vorn::Backends::SdlGfxDevice;
using Haxel::TraceLevel;
using SdlTesting::makeWindow;

namespace
{
	class GLWindowSurfaceTest : public ::testing::Test
	{
	protected:
		// Runs before each test makes its first window, so that the video driver is chosen by
		// then.
		void SetUp() override
		{
			SdlTesting::useX11();
		}
	};

	TEST_F(GLWindowSurfaceTest, TheWindowGetsACurrentCoreContextThatGoesWithTheDevice)
	{
		// Opened before the window, so that messages from creating the context are counted too.
		Testing::LogCapture log;
		auto device = makeWindow(320, 200);
		ASSERT_TRUE(device->isValid());
		EXPECT_EQ(RHI::WindowSurface::GetWindowFlags(), std::uint32_t(SDL_WINDOW_OPENGL));
		EXPECT_NE(SDL_GetWindowFlags(SdlGfxDevice::windowHandle()) & SDL_WINDOW_OPENGL, 0u);
		ASSERT_NE(SDL_GL_GetCurrentContext(), nullptr);
		EXPECT_EQ(SDL_GL_GetCurrentWindow(), SdlGfxDevice::windowHandle());

		GLint major = 0, minor = 0, profile = 0;
		glGetIntegerv(GL_MAJOR_VERSION, &major);
		glGetIntegerv(GL_MINOR_VERSION, &minor);
		glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
		// Puts the version into one number, 3.3 as 33 and 4.6 as 46. A driver may give a newer
		// context than the one asked for, hence the lower bound.
		EXPECT_GE(major * 10 + minor, 33);
		EXPECT_NE(profile & GL_CONTEXT_CORE_PROFILE_BIT, 0);
		// This is the version that was requested, not the one GL reports: it would be lower than 3
		// after a fallback.
		EXPECT_EQ(device->glContextInfo().minorVersion, 3) << "no fallback was needed";

		// The caches start from the context's own viewport and scissor box: the drawable, drawn to
		// the window, with the scissor test off and nothing requested of it.
		EXPECT_EQ(RHI::GL::GLViewport::GetRect(), Recti(0, 0, 320, 200));
		EXPECT_EQ(RHI::GL::GLViewport::GetAppliedRect(), Recti(0, 0, 320, 200));
		EXPECT_EQ(RHI::GL::GLViewport::GetTargetHeight(), 200);
		EXPECT_FALSE(RHI::GL::GLViewport::IsDrawingOffscreen());
		EXPECT_EQ(RHI::GL::GLScissorTest::GetAppliedRect(), Recti(0, 0, 320, 200));
		EXPECT_FALSE(RHI::GL::GLScissorTest::GetState().enabled);
		EXPECT_EQ(RHI::GL::GLScissorTest::GetState().rect, Recti());
		GLint viewport[4] = {};
		// GL is asked as well, to show that the cached rectangle matches the real state.
		glGetIntegerv(GL_VIEWPORT, viewport);
		EXPECT_EQ(viewport[2], 320);
		EXPECT_EQ(viewport[3], 200);
		EXPECT_EQ(log.count(TraceLevel::Warning), 0u);
		EXPECT_EQ(log.count(TraceLevel::Fatal), 0u);

		// A frame is shown by swapping the buffers; what was cleared is on screen afterwards.
		glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
		glClear(GL_COLOR_BUFFER_BIT);
		device->update();
		EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

		// The device owns the context, so after its end no context is current on this thread. GL
		// calls have to come before this line.
		device.reset();
		EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
	}

	TEST_F(GLWindowSurfaceTest, ContextFlagsFollowTheConfiguration)
	{
		struct Case
		{
			bool forwardCompatible;
			bool debugContext;
			int expectedFlags;
		};
		const Case cases[] = {
			{true, false, 0},
			{false, false, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG},
			{false, true, SDL_GL_CONTEXT_DEBUG_FLAG},
			{true, true, SDL_GL_CONTEXT_DEBUG_FLAG},
		};
		for (const Case& c : cases) {
			IGfxDevice::GLContextInfo info = SdlTesting::defaultContextInfo();
			info.forwardCompatible = c.forwardCompatible;
			info.debugContext = c.debugContext;
			auto device = makeWindow(64, 64, false, info);
			ASSERT_TRUE(device->isValid());
			// Starts at a value that is no valid set of flags, so an answer that was never written
			// can't pass.
			int flags = -1;
			// SDL reports the flags set for context creation. The query further down asks the
			// context itself, and there just the debug bit is compared.
			ASSERT_EQ(SDL_GL_GetAttribute(SDL_GL_CONTEXT_FLAGS, &flags), 0);
			EXPECT_EQ(flags, c.expectedFlags) << c.forwardCompatible << " " << c.debugContext;

			GLint contextFlags = 0;
			glGetIntegerv(GL_CONTEXT_FLAGS, &contextFlags);
			EXPECT_EQ((contextFlags & GL_CONTEXT_FLAG_DEBUG_BIT) != 0, c.debugContext);
		}
	}

	TEST_F(GLWindowSurfaceTest, RefusedCoreContextFallsBackOneMinorVersionWithOneWarning)
	{
		// Mesa refuses every version above its override.
		SdlTesting::runInFreshProcess("3.2", [] {
			Testing::LogCapture log;
			auto device = makeWindow(64, 64);
			ASSERT_TRUE(device->isValid());
			EXPECT_EQ(device->glContextInfo().majorVersion, 3);
			EXPECT_EQ(device->glContextInfo().minorVersion, 2);
			GLint minor = -1;
			glGetIntegerv(GL_MINOR_VERSION, &minor);
			EXPECT_EQ(minor, 2);

			// 3.3 is refused with a warning and 3.2 succeeds, so there is one warning and nothing
			// fatal.
			EXPECT_EQ(log.count(TraceLevel::Warning), 1u);
			EXPECT_TRUE(log.contains(TraceLevel::Warning, "SDL_GL_CreateContext() with OpenGL Core 3.3 failed, retrying with lower version: "));
			EXPECT_EQ(log.count(TraceLevel::Fatal), 0u);
		}, {"MESA_GL_VERSION_OVERRIDE=3.2"});
	}

	TEST_F(GLWindowSurfaceTest, WithoutAnyVersionTheDeviceIsInvalidAfterAWarningPerVersion)
	{
		SdlTesting::runInFreshProcess("2.1", [] {
			Testing::LogCapture log;
			{
				// The inner scope ends the device before the last two checks, which look at what
				// it leaves behind.
				auto device = makeWindow(64, 64);
				EXPECT_FALSE(device->isValid());
				EXPECT_NE(SdlGfxDevice::windowHandle(), nullptr) << "the window was made; the context was not";
				EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
				// The versions are tried downwards. 3.3, 3.2 and 3.1 warn because another try
				// follows; 3.0 is the last and is reported as fatal.
				EXPECT_EQ(log.count(TraceLevel::Warning), 3u);
				for (const char* version : {"3.3", "3.2", "3.1"}) {
					EXPECT_TRUE(log.contains(TraceLevel::Warning, std::string("OpenGL Core ") + version + " failed, retrying with lower version"));
				}
				ASSERT_EQ(log.count(TraceLevel::Fatal), 1u);
				EXPECT_TRUE(log.contains(TraceLevel::Fatal, "SDL_GL_CreateContext() with OpenGL Core 3.0 failed: "));
				// Nothing reaches OpenGL without a context.
				device->setupGL();
				// Both calls are made on the invalid device to show that they return without a
				// context to draw to.
				device->update();
			}
			EXPECT_EQ(SdlGfxDevice::windowHandle(), nullptr);
			// Destroying a device that never became valid still closes the window and shuts down
			// SDL's video part.
			EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
		}, {"MESA_GL_VERSION_OVERRIDE=2.1"});
	}

	TEST_F(GLWindowSurfaceTest, SetupGLSetsBlendingDepthAndDithering)
	{
		auto device = makeWindow(64, 64);
		ASSERT_TRUE(device->isValid());
		device->setupGL();

		GLint value = 0;
		// The source factor is read for colour and the destination factor for alpha, then the
		// cache is compared with GL's state.
		glGetIntegerv(GL_BLEND_SRC_RGB, &value);
		EXPECT_EQ(value, GL_SRC_ALPHA);
		glGetIntegerv(GL_BLEND_DST_ALPHA, &value);
		EXPECT_EQ(value, GL_ONE_MINUS_SRC_ALPHA);
		EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
		EXPECT_FALSE(glIsEnabled(GL_DITHER));
		EXPECT_TRUE(RHI::GL::GLDepthTest::IsEnabled());
		EXPECT_EQ(RHI::GL::GLBlending::GetState().destinationRgb, std::uint32_t(GL_ONE_MINUS_SRC_ALPHA));

		// The cache answers for the state from now on: a change behind its back is not undone.
		glBlendFunc(GL_ONE, GL_ZERO);
		// The cache still holds the factors of the first call, so no GL call is made and GL_ONE
		// stays. Code that changes blending has to go through the cache for this reason.
		device->setupGL();
		glGetIntegerv(GL_BLEND_SRC_RGB, &value);
		EXPECT_EQ(value, GL_ONE);
		EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

		// A new context starts from OpenGL's defaults, and so do the caches.
		device.reset();
		// The old device is ended first, so the two contexts never exist side by side.
		device = makeWindow(64, 64);
		ASSERT_TRUE(device->isValid());
		EXPECT_FALSE(RHI::GL::GLDepthTest::IsEnabled());
		// GL_ONE is OpenGL's initial source factor. Had the cache kept GL_SRC_ALPHA from the old
		// context, the next request for it would have been skipped.
		EXPECT_EQ(RHI::GL::GLBlending::GetState().sourceRgb, std::uint32_t(GL_ONE));
	}

	TEST_F(GLWindowSurfaceTest, ANewContextStartsTheBindingRecordsAfresh)
	{
		auto device = makeWindow(64, 64);
		ASSERT_TRUE(device->isValid());
		// Objects of the old context, still recorded as bound when it goes.
		auto texture = std::make_unique<RHI::GL::GLTexture>();
		// Unit 3 rather than 0, so that a record that is not reset shows up in the checks below.
		ASSERT_TRUE(texture->Bind(3));
		auto buffer = std::make_unique<RHI::GL::GLBufferObject>(GL_UNIFORM_BUFFER);
		// The buffer needs storage before a range of it is bound: 16 bytes are allocated and the
		// range covers all 16.
		buffer->BufferData(16, nullptr, GL_DYNAMIC_DRAW);
		buffer->BindBufferRange(2, 0, 16);
		auto program = std::make_unique<RHI::GL::GLShaderProgram>();
		program->Use();
		ASSERT_EQ(RHI::GL::GLTexture::GetActiveTextureUnit(), 3u);
		auto framebuffer = std::make_unique<RHI::GL::GLFramebuffer>();
		framebuffer->Bind(GL_DRAW_FRAMEBUFFER);
		auto vertexArray = std::make_unique<RHI::GL::GLVertexArrayObject>();
		ASSERT_TRUE(vertexArray->Bind());
		// The offscreen flag is kept next to the bindings and has to start afresh with them.
		RHI::GL::GLViewport::SetDrawingOffscreen(true);

		// The context goes while the wrappers above are still alive, so their handles outlast the
		// context that issued them.
		device.reset();
		device = makeWindow(64, 64);
		ASSERT_TRUE(device->isValid());
		// Zero means that nothing is recorded as bound. A handle left over from the old context
		// could equal a new one, and the bind of the new object would then be skipped as already
		// done.
		EXPECT_EQ(RHI::GL::GLTexture::GetBoundHandle(GL_TEXTURE_2D, 3), 0u);
		EXPECT_EQ(RHI::GL::GLTexture::GetActiveTextureUnit(), 0u);
		EXPECT_EQ(RHI::GL::GLBufferObject::GetBoundHandle(GL_UNIFORM_BUFFER), 0u);
		EXPECT_EQ(RHI::GL::GLBufferObject::GetBoundRange(2).glHandle, 0u);
		EXPECT_EQ(RHI::GL::GLShaderProgram::GetBoundProgram(), 0u);
		EXPECT_EQ(RHI::GL::GLFramebuffer::GetBoundDrawHandle(), 0u);
		EXPECT_EQ(RHI::GL::GLVertexArrayObject::GetBoundHandle(), 0u);
		EXPECT_FALSE(RHI::GL::GLViewport::IsDrawingOffscreen());
		// The old objects' names mean nothing in the new context; they go without touching its bindings.
		vertexArray.reset();
		framebuffer.reset();
		program.reset();
		buffer.reset();
		texture.reset();
		// Deleting the texture that was bound to unit 3 must not switch the active unit of the new
		// context.
		EXPECT_EQ(RHI::GL::GLTexture::GetActiveTextureUnit(), 0u);
	}
}
