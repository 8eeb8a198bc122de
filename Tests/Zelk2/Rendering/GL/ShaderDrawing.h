#pragma once

// What the tests of the game's shader programs share: a program of the catalogue loaded into its
// GL program and drawn straight through it, with its uniforms and instance block set through the
// uniform caches (no render commands), into a small framebuffer that is read back; textures made
// from pixel lists; and the camera left as the identity, so that an instance of spriteSize (2, 2)
// covers the whole framebuffer, texel (x, y) of a texture of the framebuffer's size landing on
// pixel (x, y) (row 0 first, as read back).

#include "Vorn/Graphics/RHI/GL/GLTestSupport.h"

#include <Vorn/Graphics/RHI/GL/GLBufferObject.h>
#include <Vorn/Graphics/RHI/GL/GLShaderProgram.h>
#include <Vorn/Graphics/RHI/GL/GLShaderUniformBlocks.h>
#include <Vorn/Graphics/RHI/GL/GLShaderUniforms.h>
#include <Vorn/Graphics/RenderBuffersManager.h>
#include <Vorn/Graphics/Shader.h>
#include <Zelk2/Rendering/GameShaderCatalogue.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace GameShaderTesting
{
	using Rgba = std::array<std::uint8_t, 4>;

	inline std::uint8_t toByte(float value)
	{
		return std::uint8_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
	}

	inline Rgba rgba(float r, float g, float b, float a = 1.0f)
	{
		return Rgba{toByte(r), toByte(g), toByte(b), toByte(a)};
	}

	inline float channel(const Rgba& pixel, int c)
	{
		return float(pixel[std::size_t(c)]) / 255.0f;
	}

	inline std::string describe(const Rgba& pixel)
	{
		return "(" + std::to_string(pixel[0]) + ", " + std::to_string(pixel[1]) + ", " + std::to_string(pixel[2]) + ", " + std::to_string(pixel[3]) + ")";
	}

	/** Whether every channel of `actual` lies within `tolerance` (in 255ths) of `expected`. */
	inline ::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, int tolerance = 1)
	{
		for (std::size_t c = 0; c < 4; c++) {
			if (std::abs(int(actual[c]) - int(expected[c])) > tolerance) {
				return ::testing::AssertionFailure() << describe(actual) << " is not within " << tolerance << " of " << describe(expected);
			}
		}
		return ::testing::AssertionSuccess();
	}

	/** Pixels, row 0 first. */
	struct Image
	{
		std::int32_t width = 0;
		std::int32_t height = 0;
		std::vector<Rgba> pixels;

		Image() = default;
		Image(std::int32_t w, std::int32_t h, Rgba fill = Rgba{0, 0, 0, 0})
			: width(w), height(h), pixels(std::size_t(w * h), fill)
		{
		}

		Rgba& at(std::int32_t x, std::int32_t y)
		{
			return pixels[std::size_t(y * width + x)];
		}
		const Rgba& at(std::int32_t x, std::int32_t y) const
		{
			return pixels[std::size_t(y * width + x)];
		}

		/** The distinct colours of the image. */
		std::set<Rgba> colours() const
		{
			return std::set<Rgba>(pixels.begin(), pixels.end());
		}
	};

	/** A 2D RGBA8 texture holding an image, without mipmaps. */
	class TestTexture
	{
	public:
		explicit TestTexture(const Image& image, GLint filter = GL_NEAREST, GLint wrap = GL_CLAMP_TO_EDGE)
			: _width(image.width), _height(image.height)
		{
			// Whatever the active unit holds stays bound there: tests bind their textures up front.
			GLint bound = 0;
			glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
			glGenTextures(1, &_handle);
			glBindTexture(GL_TEXTURE_2D, _handle);
			glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
			glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
			glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
			glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
			glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
			glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
			glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
			glBindTexture(GL_TEXTURE_2D, GLuint(bound));
		}

		~TestTexture()
		{
			glDeleteTextures(1, &_handle);
		}

		TestTexture(const TestTexture&) = delete;
		TestTexture& operator=(const TestTexture&) = delete;

		void bind(int unit) const
		{
			glActiveTexture(GLenum(GL_TEXTURE0 + unit));
			glBindTexture(GL_TEXTURE_2D, _handle);
			glActiveTexture(GL_TEXTURE0);
		}

		std::int32_t width() const { return _width; }
		std::int32_t height() const { return _height; }

	private:
		GLuint _handle = 0;
		std::int32_t _width;
		std::int32_t _height;
	};

	/** A framebuffer with one RGBA8 colour texture, bound (with its viewport) from construction on. */
	class TestTarget
	{
	public:
		TestTarget(std::int32_t width, std::int32_t height, Rgba clear = Rgba{0, 0, 0, 0})
			: _width(width), _height(height)
		{
			GLint bound = 0;
			glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
			glGenTextures(1, &_texture);
			glBindTexture(GL_TEXTURE_2D, _texture);
			glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
			glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
			glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
			glBindTexture(GL_TEXTURE_2D, GLuint(bound));
			glGenFramebuffers(1, &_framebuffer);
			glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
			glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _texture, 0);
			EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
			glViewport(0, 0, width, height);
			glClearColor(channel(clear, 0), channel(clear, 1), channel(clear, 2), channel(clear, 3));
			glClear(GL_COLOR_BUFFER_BIT);
		}

		~TestTarget()
		{
			glBindFramebuffer(GL_FRAMEBUFFER, 0);
			glDeleteFramebuffers(1, &_framebuffer);
			glDeleteTextures(1, &_texture);
		}

		TestTarget(const TestTarget&) = delete;
		TestTarget& operator=(const TestTarget&) = delete;

		Image read() const
		{
			Image image(_width, _height);
			glFinish();
			glPixelStorei(GL_PACK_ALIGNMENT, 1);
			glReadPixels(0, 0, _width, _height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
			return image;
		}

	private:
		GLuint _texture = 0;
		GLuint _framebuffer = 0;
		std::int32_t _width;
		std::int32_t _height;
	};

	/** One instance of the sprite, pass and mesh programs: their 112-byte std140 instance. */
	struct Instance
	{
		/** The quad's corner at (-1, -1). */
		float modelMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
		float color[4] = {1, 1, 1, 1};
		float texRect[4] = {1, 0, 1, 0};
		/** The whole framebuffer with the identity camera. */
		float spriteSize[2] = {2, 2};
		float palOffset = 0;
		float padding = 0;

		Instance& withColor(float r, float g, float b, float a)
		{
			color[0] = r;
			color[1] = g;
			color[2] = b;
			color[3] = a;
			return *this;
		}
		Instance& withTexRect(float x, float y, float z, float w)
		{
			texRect[0] = x;
			texRect[1] = y;
			texRect[2] = z;
			texRect[3] = w;
			return *this;
		}
		Instance& withPalOffset(float offset)
		{
			palOffset = offset;
			return *this;
		}
		/** No translation: meshes are placed by their own vertices. */
		Instance& atOrigin()
		{
			modelMatrix[12] = 0.0f;
			modelMatrix[13] = 0.0f;
			return *this;
		}
		/** Covers the part (x0 .. x1, in clip space) of the framebuffer's width, its whole height. */
		Instance& across(float x0, float x1)
		{
			spriteSize[0] = x1 - x0;
			modelMatrix[12] = x0;
			return *this;
		}
	};
	static_assert(sizeof(Instance) == 112, "The instance block of the sprite programs");

	/** A vertex attribute of a mesh: its name, its float components and its byte offset in a vertex. */
	struct AttributeLayout
	{
		const char* name;
		std::int32_t components;
		std::int32_t offset;
	};

	/** Hands the uniform-block commits ranges of the streaming buffers of the test that draws. */
	inline Vorn::RenderBuffersManager*& currentBuffers()
	{
		static Vorn::RenderBuffersManager* buffers = nullptr;
		return buffers;
	}

	inline Vorn::RHI::GL::GLBufferRange streamingAllocator(std::uint32_t bytes)
	{
		return currentBuffers()->AcquireMemory(Vorn::RenderBuffersManager::BufferTypes::Uniform, bytes, 0);
	}

	/** One variant of a catalogue program, loaded and ready to draw. */
	class ProgramDrawing
	{
	public:
		static constexpr std::int32_t BatchSize = 8;

		ProgramDrawing(const ShaderCompiler::Program& entry, const char* define = "")
			: _shader(entry), _batched(std::strstr(entry.name, "Batched") != nullptr)
		{
			const ShaderCompiler::ProgramVariant* variant = ShaderCompiler::FindVariant(entry, define);
			EXPECT_NE(variant, nullptr) << entry.name << " has no variant " << define;
			if (variant == nullptr) {
				return;
			}
			_linked = _shader.LoadFromRecord(entry.name, _batched ? Vorn::Shader::Introspection::NoUniformsInBlocks : Vorn::Shader::Introspection::Enabled,
				*variant, _batched ? BatchSize : -1);
			EXPECT_TRUE(_linked) << entry.name << " " << define;
			if (!_linked) {
				return;
			}
			Vorn::RHI::GL::GLShaderProgram& program = *_shader.GetShaderProgram();
			_uniforms.SetProgram(&program);
			_blocks.SetProgram(&program);
			_data.assign(std::size_t(program.GetUniformsSize() + program.GetUniformBlocksSize()), 0);
			_uniforms.SetUniformsDataPointer(_data.data());
			_blocks.SetUniformsDataPointer(_data.data() + program.GetUniformsSize());
			const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
			EXPECT_TRUE(_uniforms.GetUniform("uProjectionMatrix")->SetFloatVector(identity));
			EXPECT_TRUE(_uniforms.GetUniform("uViewMatrix")->SetFloatVector(identity));
		}

		bool linked() const { return _linked; }
		Vorn::RHI::GL::GLShaderProgram& program() { return *_shader.GetShaderProgram(); }

		/** The plain uniform `name` takes `values`, one element of it. */
		void set(const char* name, std::initializer_list<float> values)
		{
			Vorn::RHI::GL::GLUniformCache* uniform = _uniforms.GetUniform(name);
			ASSERT_NE(uniform, nullptr) << name;
			const std::vector<float> list(values);
			ASSERT_TRUE(uniform->CheckComponents(std::uint32_t(list.size()))) << name;
			ASSERT_TRUE(uniform->SetFloatVector(list.data())) << name;
		}

		/** The sampler `name` reads texture unit `unit`. */
		void sampler(const char* name, std::int32_t unit)
		{
			Vorn::RHI::GL::GLUniformCache* uniform = _uniforms.GetUniform(name);
			ASSERT_NE(uniform, nullptr) << name;
			ASSERT_TRUE(uniform->SetIntValue(unit)) << name;
		}

		/** Draws the quad of every instance (one draw: a batched program takes them all as one batch). */
		void draw(const std::vector<Instance>& instances)
		{
			ASSERT_TRUE(_linked);
			ASSERT_TRUE(_batched || instances.size() == 1);
			ASSERT_LE(instances.size(), std::size_t(BatchSize));
			commit(instances, [&] {
				if (_batched) {
					glDrawArrays(GL_TRIANGLES, 0, GLsizei(6 * instances.size()));
				} else {
					glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
				}
			});
		}

		void draw(const Instance& instance)
		{
			draw(std::vector<Instance>{instance});
		}

		/**
			Draws `vertices` as triangles: floats, `stride` bytes per vertex, the program's attributes
			where `layout` says; every attribute of the layout must be one the program reads.
		*/
		void drawMesh(const std::vector<float>& vertices, std::int32_t stride, const std::vector<AttributeLayout>& layout,
			const Instance& instance = Instance{}.atOrigin())
		{
			ASSERT_TRUE(_linked);
			Vorn::RHI::GL::GLBufferObject buffer(GL_ARRAY_BUFFER);
			buffer.BufferData(std::int64_t(vertices.size() * sizeof(float)), vertices.data(), GL_STATIC_DRAW);
			commit({instance}, [&] {
				buffer.Bind();
				for (const AttributeLayout& attribute : layout) {
					const Vorn::RHI::GL::GLVertexFormat::Attribute* slot = program().GetAttribute(attribute.name);
					ASSERT_NE(slot, nullptr) << attribute.name;
					glEnableVertexAttribArray(slot->GetIndex());
					glVertexAttribPointer(slot->GetIndex(), attribute.components, GL_FLOAT, GL_FALSE, stride,
						reinterpret_cast<const void*>(std::intptr_t(attribute.offset)));
				}
				glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size() * sizeof(float) / std::size_t(stride)));
			});
		}

	private:
		Vorn::Shader _shader;
		bool _batched;
		bool _linked = false;
		Vorn::RHI::GL::GLShaderUniforms _uniforms;
		Vorn::RHI::GL::GLShaderUniformBlocks _blocks;
		std::vector<std::uint8_t> _data;

		template<class Draw>
		void commit(const std::vector<Instance>& instances, Draw&& drawCall)
		{
			Vorn::RenderBuffersManager buffers(false, false, 1024, 1024);
			currentBuffers() = &buffers;
			Vorn::RHI::GL::GLShaderUniformBlocks::SetUniformRangeAllocator(&streamingAllocator);

			Vorn::RHI::GL::GLUniformBlockCache* block = _blocks.GetUniformBlock(_batched ? "InstancesBlock" : "InstanceBlock");
			ASSERT_NE(block, nullptr);
			for (std::size_t i = 0; i < instances.size(); i++) {
				ASSERT_TRUE(block->CopyData(std::uint32_t(i * sizeof(Instance)), &instances[i], sizeof(Instance)));
			}
			block->SetUsedSize(std::int32_t(instances.size() * sizeof(Instance)));
			_uniforms.SetDirty(true);
			_uniforms.CommitUniforms();
			_blocks.CommitUniformBlocks();
			buffers.FlushUnmap();

			const Vorn::RHI::GL::GLBufferRange& range = _blocks.GetUniformRange();
			ASSERT_NE(range.object, nullptr);
			block->GetUniformBlock()->SetBlockBinding(block->GetIndex());
			range.object->BindBufferRange(block->GetIndex(), range.offset, block->GetUsedSize());
			program().Use();

			GLuint vao = 0;
			glGenVertexArrays(1, &vao);
			glBindVertexArray(vao);
			drawCall();
			glBindVertexArray(0);
			glDeleteVertexArrays(1, &vao);

			buffers.Remap();
			Vorn::RHI::GL::GLShaderUniformBlocks::SetUniformRangeAllocator(nullptr);
			currentBuffers() = nullptr;
		}
	};
}
