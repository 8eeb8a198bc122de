#pragma once

// The OpenGL build's side of the render core's scene tests (Tests/Vorn/Graphics/*ParityTest.cpp):
// a texture with a framebuffer that a scene draws into and that other scenes sample, as the build's
// texture viewports are drawn (the projection flipped, rectangles not), and its pixels read back.
// The Vulkan folder has a header of the same name with the same interface; the test's build file
// puts the configured one on the include path.

#include <Support/TestSupport.h>
#include <Vorn/Graphics/RenderResources.h>
#include <Vorn/Graphics/RHI/GL/GLFramebuffer.h>
#include <Vorn/Graphics/RHI/GL/GLStateCache.h>
#include <Vorn/Graphics/RHI/GL/GLTexture.h>
#include <Vorn/Graphics/Texture.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace SceneTesting
{
	class SceneTarget
	{
	public:
		/** An RGBA8 texture of `width` × `height` with a framebuffer around it and a depth buffer, as a viewport's. */
		SceneTarget(std::int32_t width, std::int32_t height) : _width(width), _height(height)
		{
			_texture = std::make_unique<Vorn::Texture>();
			EXPECT_TRUE(_texture->Initialize("scene target", Vorn::PixelFormat::RGBA8, width, height));
			_texture->SetMinFiltering(Vorn::SamplerFilter::Nearest);
			_texture->SetMagFiltering(Vorn::SamplerFilter::Nearest);
			_framebuffer = std::make_unique<Vorn::RHI::GL::GLFramebuffer>();
			_framebuffer->AttachTexture(*_texture->GetGLTexture(), GL_COLOR_ATTACHMENT0);
			EXPECT_TRUE(_framebuffer->AttachRenderbuffer(GL_DEPTH_COMPONENT24, width, height, GL_DEPTH_ATTACHMENT));
			EXPECT_TRUE(_framebuffer->CheckStatus());
		}

		/** What the scene samples. */
		const Vorn::Texture& GetTexture() const noexcept
		{
			return *_texture;
		}

		/** The next draws go into this target, cleared to `colour` (and the far plane). */
		void Begin(const float (&colour)[4])
		{
			_framebuffer->Bind(GL_DRAW_FRAMEBUFFER);
			_framebuffer->DrawBuffers(1);
			Vorn::RHI::GL::GLViewport::SetDrawingOffscreen(true);
			Vorn::RHI::GL::GLViewport::SetRect(Vorn::Recti(0, 0, _width, _height));
			Vorn::RenderResources::SetProjectionFlipped(true);
			Vorn::RHI::GL::GLDepthTest::Enable();
			Vorn::RHI::GL::GLDepthTest::EnableDepthMask();
			glClearColor(colour[0], colour[1], colour[2], colour[3]);
			glClearDepth(1.0);
			glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
		}

		/** Back to the window. */
		void End()
		{
			Vorn::RenderResources::SetProjectionFlipped(false);
			Vorn::RHI::GL::GLFramebuffer::Unbind(GL_DRAW_FRAMEBUFFER);
			Vorn::RHI::GL::GLViewport::SetDrawingOffscreen(false);
		}

		/** After every target of the frame was drawn: the frame's work is done when this returns. */
		static void FinishFrame()
		{
			glFinish();
		}

		/** The pixels, rows from the top of the scene, four bytes each (red first). */
		std::vector<std::uint8_t> Read() const
		{
			_framebuffer->Bind(GL_READ_FRAMEBUFFER);
			std::vector<std::uint8_t> pixels(std::size_t(_width) * std::size_t(_height) * 4);
			glPixelStorei(GL_PACK_ALIGNMENT, 1);
			// The projection was flipped: GL's bottom row holds the top of the scene.
			glReadPixels(0, 0, _width, _height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
			Vorn::RHI::GL::GLFramebuffer::Unbind(GL_READ_FRAMEBUFFER);
			return pixels;
		}

		/** What the device itself reported as wrong during the test; OpenGL reports nothing this way. */
		static std::vector<std::string> DeviceErrors(const Testing::LogCapture& log)
		{
			(void)log;
			return {};
		}

	private:
		std::int32_t _width;
		std::int32_t _height;
		std::unique_ptr<Vorn::Texture> _texture;
		std::unique_ptr<Vorn::RHI::GL::GLFramebuffer> _framebuffer;
	};
}
