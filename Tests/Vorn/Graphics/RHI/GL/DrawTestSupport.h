#pragma once

// What the OpenGL tests of the draw path share: the render resources with the engine's sprite and
// mesh programs (and their batched twins registered), an off-screen target to draw into and read
// back, sprite and mesh commands set up as the scene graph sets them up, and one frame's steps
// (`DrawTest`, `drawFrame`).

#include "Vorn/Graphics/RHI/GL/GLTestSupport.h"

#include <Vorn/Application.h>
#include <Vorn/Graphics/Camera.h>
#include <Vorn/Graphics/RenderBatcher.h>
#include <Vorn/Graphics/RenderBuffersManager.h>
#include <Vorn/Graphics/RenderCommand.h>
#include <Vorn/Graphics/RenderCommandPool.h>
#include <Vorn/Graphics/RenderQueue.h>
#include <Vorn/Graphics/RenderResources.h>
#include <Vorn/Graphics/RHI/GL/GLFramebuffer.h>
#include <Vorn/Graphics/RHI/GL/GLStateCache.h>
#include <Vorn/Graphics/Shader.h>
#include <Vorn/Graphics/ShaderCatalogue.h>
#include <Vorn/Graphics/Texture.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace DrawTesting
{
	/** An RGBA colour as glReadPixels() gives it, red in the lowest byte. */
	using Pixel = std::uint32_t;

	constexpr Pixel rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255)
	{
		return Pixel(r) | Pixel(g) << 8 | Pixel(b) << 16 | Pixel(a) << 24;
	}

	/** Loads the first variant of an engine program into a shader; `batchSize` 0 keeps the shader's own. */
	inline std::unique_ptr<Vorn::Shader> loadEngineShader(ShaderCompiler::EngineProgram entry, Vorn::Shader::Introspection introspection,
		std::int32_t batchSize = 0)
	{
		const ShaderCompiler::Program& program = ShaderCompiler::GetEngineProgram(entry);
		auto shader = std::make_unique<Vorn::Shader>(program);
		EXPECT_TRUE(shader->LoadFromRecord(program.name, introspection, program.variants[0], batchSize)) << program.name;
		return shader;
	}

	/**
		A window, the render resources with default sizes, the sprite and mesh programs (batched twins
		registered) and a `Width` × `Height` off-screen target with a depth buffer, bound for drawing
		with the default camera looking at it. The rendering settings are restored at the end.
	*/
	class DrawTest : public GLTesting::GLContextTest
	{
	protected:
		static constexpr std::int32_t Width = 64;
		static constexpr std::int32_t Height = 64;

		void SetUp() override
		{
			GLContextTest::SetUp();
			_settings = Vorn::GetApplication().GetRenderingSettings();
			Vorn::RenderResources::CreateMinimal("", false, true, 512 * 1024, 128 * 1024, 16);
			Vorn::RenderResources::Create(32, Vorn::ServiceLocator::Get().GetRhiCapabilities());
			Vorn::RenderResources::GetDefaultCamera()->SetOrthoProjection(0.0f, float(Width), 0.0f, float(Height));

			using ShaderCompiler::EngineProgram;
			using Introspection = Vorn::Shader::Introspection;
			sprite = loadEngineShader(EngineProgram::DefaultSprite, Introspection::Enabled);
			batchedSprites = loadEngineShader(EngineProgram::DefaultBatchedSprites, Introspection::NoUniformsInBlocks);
			mesh = loadEngineShader(EngineProgram::DefaultMeshSprite, Introspection::Enabled);
			batchedMeshes = loadEngineShader(EngineProgram::DefaultBatchedMeshSprites, Introspection::NoUniformsInBlocks);
			Vorn::RenderResources::RegisterBatchedShader(sprite->GetShaderProgram(), batchedSprites->GetShaderProgram());
			Vorn::RenderResources::RegisterBatchedShader(mesh->GetShaderProgram(), batchedMeshes->GetShaderProgram());

			_colour = std::make_unique<Vorn::Texture>();
			ASSERT_TRUE(_colour->Initialize("target", Vorn::PixelFormat::RGBA8, Width, Height));
			_framebuffer = std::make_unique<Vorn::RHI::GL::GLFramebuffer>();
			_framebuffer->AttachTexture(*_colour->GetGLTexture(), GL_COLOR_ATTACHMENT0);
			ASSERT_TRUE(_framebuffer->AttachRenderbuffer(GL_DEPTH_COMPONENT24, Width, Height, GL_DEPTH_ATTACHMENT));
			ASSERT_TRUE(_framebuffer->CheckStatus());
			_framebuffer->Bind(GL_DRAW_FRAMEBUFFER);
			_framebuffer->DrawBuffers(1);
			Vorn::RHI::GL::GLViewport::SetDrawingOffscreen(true);
			Vorn::RHI::GL::GLViewport::SetRect(Vorn::Recti(0, 0, Width, Height));
			Vorn::RHI::GL::GLDepthTest::Enable();
			clear();
		}

		void TearDown() override
		{
			Vorn::RHI::GL::GLViewport::SetDrawingOffscreen(false);
			_framebuffer.reset();
			_colour.reset();
			for (Vorn::Shader* shader : {sprite.get(), mesh.get()}) {
				if (shader != nullptr) {
					Vorn::RenderResources::UnregisterBatchedShader(shader->GetShaderProgram());
				}
			}
			sprite.reset();
			batchedSprites.reset();
			mesh.reset();
			batchedMeshes.reset();
			Vorn::RenderResources::Dispose();
			Vorn::RenderBatcher::UboMaxSize = 16384;
			Vorn::GetApplication().GetRenderingSettings() = _settings;
			GLContextTest::TearDown();
		}

		static Vorn::RenderingSettings& settings()
		{
			return Vorn::GetApplication().GetRenderingSettings();
		}

		/** Clears the target to opaque black and its depth to the far plane. */
		static void clear()
		{
			Vorn::RHI::GL::GLClearColor::Set(Vorn::Colorf(0.0f, 0.0f, 0.0f, 1.0f));
			glClearDepth(1.0);
			glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
		}

		/**
			A sprite command as a sprite node sets it up: the given program (the sprite program by
			default) and texture, centred at (x, y) of the target with the given size and colour.
		*/
		void setupSprite(Vorn::RenderCommand& command, float x, float y, float width, float height, const float (&colour)[4],
			const Vorn::Texture* texture, std::uint16_t layer = 0, std::uint16_t visitOrder = 0, Vorn::Shader* shader = nullptr)
		{
			Vorn::Material& material = command.GetMaterial();
			material.SetShader(shader != nullptr ? shader : sprite.get());
			material.ReserveUniformsDataMemory();
			material.SetTexture(0, texture);
			command.GetGeometry().SetDrawParameters(Vorn::RHI::PrimitiveType::TriangleStrip, 0, 4);
			ASSERT_NE(command.GetInstanceBlock(), nullptr);
			command.GetColorUniform()->SetFloatValue(colour[0], colour[1], colour[2], colour[3]);
			command.GetSpriteSizeUniform()->SetFloatValue(width, height);
			command.GetTexRectUniform()->SetFloatValue(1.0f, 0.0f, 1.0f, 0.0f);
			Vorn::Matrix4x4f transformation;
			// The quad's corner is at the model origin.
			transformation[3] = Vorn::Vector4f(x - width * 0.5f, y - height * 0.5f, 0.0f, 1.0f);
			command.SetTransformation(transformation);
			command.SetLayer(layer);
			command.SetVisitOrder(visitOrder);
		}

		/** One frame of a queue: sort, batch and commit, flush, camera, draw, remap, clear. */
		static void drawFrame(Vorn::RenderQueue& queue)
		{
			queue.SortAndCommit();
			Vorn::RenderBuffersManager* buffers = Vorn::RenderResources::GetBuffersManager();
			buffers->FlushUnmap();
			Vorn::RenderResources::UpdateCameraUniforms();
			queue.Draw();
			buffers->Remap();
			queue.Clear();
			Vorn::RenderResources::GetRenderCommandPool()->Reset();
		}

		/** The target's pixels, rows from the bottom (GL's order). */
		std::vector<Pixel> readPixels() const
		{
			_framebuffer->Bind(GL_READ_FRAMEBUFFER);
			std::vector<Pixel> pixels(std::size_t(Width) * Height);
			glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
			return pixels;
		}

		/** The pixel the engine calls (x, y), counted from the top left. */
		Pixel pixelAt(std::int32_t x, std::int32_t y) const
		{
			return readPixels()[std::size_t(Height - 1 - y) * Width + std::size_t(x)];
		}

		/** A texture of one colour. */
		static std::unique_ptr<Vorn::Texture> solidTexture(Pixel colour, std::int32_t size = 2)
		{
			auto texture = std::make_unique<Vorn::Texture>();
			EXPECT_TRUE(texture->Initialize("solid", Vorn::PixelFormat::RGBA8, size, size));
			const std::vector<Pixel> pixels(std::size_t(size) * size, colour);
			EXPECT_TRUE(texture->UploadSubImage(pixels.data(), 0, 0, size, size));
			texture->SetMinFiltering(Vorn::SamplerFilter::Nearest);
			texture->SetMagFiltering(Vorn::SamplerFilter::Nearest);
			return texture;
		}

		std::unique_ptr<Vorn::Shader> sprite;
		std::unique_ptr<Vorn::Shader> batchedSprites;
		std::unique_ptr<Vorn::Shader> mesh;
		std::unique_ptr<Vorn::Shader> batchedMeshes;

	private:
		Vorn::RenderingSettings _settings;
		std::unique_ptr<Vorn::Texture> _colour;
		std::unique_ptr<Vorn::RHI::GL::GLFramebuffer> _framebuffer;
	};
}
