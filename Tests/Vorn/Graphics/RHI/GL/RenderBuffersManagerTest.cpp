// The streaming buffers over the OpenGL backend: what a frame writes reaches the device in each of
// the three ways of feeding it, and persistent sections are fenced.

#include "Vorn/Graphics/RHI/GL/GLTestSupport.h"

#include <Vorn/Graphics/RenderBuffersManager.h>
#include <Vorn/Graphics/RHI/GL/GLBufferObject.h>
#include <Vorn/Graphics/RHI/GL/GLShaderProgram.h>

#include <Support/TestSupport.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

using namespace Vorn;
using BufferTypes = RenderBuffersManager::BufferTypes;
using Haxel::TraceLevel;
using RHI::GL::GLBufferObject;
using RHI::GL::GLShaderProgram;

namespace
{
	constexpr const char* VertexText = "in vec2 aPosition;\nvoid main() { gl_Position = vec4(aPosition, 0.0, 1.0); }\n";
	constexpr const char* FragmentText =
		"layout(std140) uniform Colour { vec4 color; };\n"
		"out vec4 fragColor;\n"
		"void main() { fragColor = color; }\n";

	class RenderBuffersManagerGLTest : public GLTesting::GLContextTest
	{
	protected:
		void SetUp() override
		{
			GLTesting::GLContextTest::SetUp();
			_program = std::make_unique<GLShaderProgram>();
			const Haxel::Containers::StringView vertex(VertexText);
			const Haxel::Containers::StringView fragment(FragmentText);
			ASSERT_TRUE(_program->AttachShaderFromStrings(GLShaderProgram::ShaderType::Vertex, &vertex, 1));
			ASSERT_TRUE(_program->AttachShaderFromStrings(GLShaderProgram::ShaderType::Fragment, &fragment, 1));
			glBindAttribLocation(_program->GetGLHandle(), 0, "aPosition");
			_program->Link();
			ASSERT_TRUE(_program->CheckLinking());
			glUniformBlockBinding(_program->GetGLHandle(), glGetUniformBlockIndex(_program->GetGLHandle(), "Colour"), 0);
			glGenVertexArrays(1, &_vao);
		}

		void TearDown() override
		{
			glBindVertexArray(0);
			glDeleteVertexArrays(1, &_vao);
			_program.reset();
			GLBufferObject::ForgetBinding(GL_ELEMENT_ARRAY_BUFFER);
			GLTesting::GLContextTest::TearDown();
		}

		/**
			One frame: a rectangle from x = -1 to `right` over the whole height, in `colour`, with its
			vertices, indices and colour all in streaming ranges; drawn and read back at two points.
		*/
		void drawFrame(RenderBuffersManager& buffers, float right, const std::array<std::uint8_t, 4>& colour)
		{
			const RenderBuffersManager::Parameters vertices = buffers.AcquireMemory(BufferTypes::Array, 4 * 2 * sizeof(float), 4);
			const RenderBuffersManager::Parameters indices = buffers.AcquireMemory(BufferTypes::ElementArray, 6 * sizeof(std::uint16_t), 2);
			const RenderBuffersManager::Parameters uniform = buffers.AcquireMemory(BufferTypes::Uniform, 4 * sizeof(float), 0);
			ASSERT_NE(vertices.mapBase, nullptr);
			ASSERT_NE(indices.mapBase, nullptr);
			ASSERT_NE(uniform.mapBase, nullptr);
			const float corners[] = {-1.0f, -1.0f, right, -1.0f, right, 1.0f, -1.0f, 1.0f};
			const std::uint16_t quad[] = {0, 1, 2, 0, 2, 3};
			const float rgba[] = {colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, colour[3] / 255.0f};
			std::memcpy(vertices.mapBase + vertices.offset, corners, sizeof(corners));
			std::memcpy(indices.mapBase + indices.offset, quad, sizeof(quad));
			std::memcpy(uniform.mapBase + uniform.offset, rgba, sizeof(rgba));

			buffers.FlushUnmap();

			glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
			glClear(GL_COLOR_BUFFER_BIT);
			_program->Use();
			glBindVertexArray(_vao);
			// The element-array binding belongs to the vertex array just bound.
			GLBufferObject::ForgetBinding(GL_ELEMENT_ARRAY_BUFFER);
			vertices.object->Bind();
			glEnableVertexAttribArray(0);
			glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), reinterpret_cast<const void*>(std::uintptr_t(vertices.offset)));
			indices.object->Bind();
			uniform.object->BindBufferRange(0, uniform.offset, uniform.size);
			glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(std::uintptr_t(indices.offset)));
			glFinish();

			EXPECT_EQ(pixel(8, 32), colour);
			const std::array<std::uint8_t, 4> black = {0, 0, 0, 255};
			EXPECT_EQ(pixel(56, 32), right < 0.5f ? black : colour);
			EXPECT_TRUE(noGLError());

			buffers.Remap();
			buffers.WaitForCurrentSection();
		}

		static std::array<std::uint8_t, 4> pixel(int x, int y)
		{
			std::array<std::uint8_t, 4> value{};
			glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, value.data());
			return value;
		}

		std::unique_ptr<GLShaderProgram> _program;
		GLuint _vao = 0;
	};

	TEST_F(RenderBuffersManagerGLTest, EachFrameReachesTheDeviceInEveryMode)
	{
		struct Mode
		{
			const char* name;
			bool mapping;
			bool persistent;
		};
		const Mode modes[] = {{"copies", false, false}, {"mapping", true, false}, {"persistent mapping", false, true}};
		for (const Mode& mode : modes) {
			SCOPED_TRACE(mode.name);
			RenderBuffersManager buffers(mode.mapping, mode.persistent, 4096, 1024);
			ASSERT_EQ(buffers.UsesPersistentMapping(), mode.persistent);
			// Five frames: the persistent sections come round again, each frame's data differs.
			for (std::uint8_t frame = 0; frame < 5; frame++) {
				SCOPED_TRACE(int(frame));
				drawFrame(buffers, frame % 2 == 0 ? 1.0f : 0.0f, {std::uint8_t(40 * frame), 255, std::uint8_t(200 - 30 * frame), 255});
			}
		}
	}

	TEST_F(RenderBuffersManagerGLTest, ASectionIsWrittenOnlyOnceTheDeviceIsDoneWithIt)
	{
		RenderBuffersManager buffers(false, true, 4096, 1024);
		ASSERT_TRUE(buffers.UsesPersistentMapping());

		static int waits;
		static RHI::GpuFence::WaitResult answers[3];
		waits = 0;
		RenderBuffersManager::SetFenceWait([](RHI::GpuFence::Handle fence, std::uint64_t timeout) {
			EXPECT_NE(fence, nullptr);
			EXPECT_EQ(timeout, RenderBuffersManager::FenceTimeout);
			return answers[waits++ % 3];
		});
		Testing::LogCapture log;

		// Two frames fence two sections and move on to unfenced ones: nothing to wait for.
		for (int frame = 0; frame < 2; frame++) {
			buffers.FlushUnmap();
			buffers.Remap();
			buffers.WaitForCurrentSection();
		}
		ASSERT_EQ(buffers.GetCurrentSection(), 2u);
		EXPECT_EQ(waits, 0);

		// The third frame comes back to section 0, fenced after the first; the device is late twice,
		// and the section is waited for until it is free.
		answers[0] = RHI::GpuFence::WaitResult::TimedOut;
		answers[1] = RHI::GpuFence::WaitResult::TimedOut;
		answers[2] = RHI::GpuFence::WaitResult::Signaled;
		buffers.FlushUnmap();
		buffers.Remap();
		ASSERT_EQ(buffers.GetCurrentSection(), 0u);
		(void)buffers.AcquireMemory(BufferTypes::Array, 16, 4);
		EXPECT_EQ(waits, 3);
		EXPECT_EQ(log.count(TraceLevel::Warning), 2u);
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "Wait for persistent buffer section 0 failed"));
		// The fence is gone once waited for: the next range of the frame does not wait.
		(void)buffers.AcquireMemory(BufferTypes::Array, 16, 4);
		EXPECT_EQ(waits, 3);

		// A wait that fails outright cannot be repeated usefully: it is reported once and the frame goes on.
		answers[0] = RHI::GpuFence::WaitResult::Failed;
		buffers.FlushUnmap();
		buffers.Remap();
		buffers.Remap();
		buffers.Remap();
		waits = 0;
		log.clear();
		buffers.WaitForCurrentSection();
		EXPECT_EQ(waits, 1);
		EXPECT_EQ(log.count(TraceLevel::Warning), 1u);

		RenderBuffersManager::SetFenceWait(nullptr);
		// With the device's own wait, a section fenced after drawing is waited for and reused.
		buffers.Remap();
		buffers.Remap();
		buffers.Remap();
		buffers.WaitForCurrentSection();
		EXPECT_TRUE(noGLError());
	}
}
