/*
 * Draws through the OpenGL backend and checks the outcome in two ways: by reading pixels back
 * after a whole queue was drawn, or by logging the GL calls that a single command makes. The tests
 * that log set a command up, commit it and only then create the log, so the set-up calls are not
 * in it, and call Issue directly. Issue skips what is already bound, so the contents of a log
 * depend on the state the lines before it left behind.
 */
#include "Vorn/Graphics/RHI/GL/DrawTestSupport.h"

#include <Vorn/Graphics/RHI/GL/GLTexture.h>

#include <gmock/gmock.h>

#include <string>
#include <vector>

using namespace Vorn;
using namespace DrawTesting;
using ::testing::ElementsAre;

namespace
{
	// The names are arrays because they serve as template arguments below, which a string literal
	// cannot do. They are also the strings that callLog is compared with.
	constexpr char BindTextureName[] = "glBindTexture";
	constexpr char UseProgramName[] = "glUseProgram";
	constexpr char BindBufferRangeName[] = "glBindBufferRange";
	constexpr char Uniform1ivName[] = "glUniform1iv";
	constexpr char EnableName[] = "glEnable";
	constexpr char DisableName[] = "glDisable";
	constexpr char ScissorName[] = "glScissor";
	constexpr char BindVertexArrayName[] = "glBindVertexArray";
	constexpr char DrawArraysName[] = "glDrawArrays";
	constexpr char DrawArraysInstancedName[] = "glDrawArraysInstanced";
	constexpr char DrawElementsBaseVertexName[] = "glDrawElementsBaseVertex";

	using BindTexture = GLTesting::LoggedEntryPoint<&epoxy_glBindTexture, BindTextureName>;
	using UseProgram = GLTesting::LoggedEntryPoint<&epoxy_glUseProgram, UseProgramName>;
	using BindBufferRange = GLTesting::LoggedEntryPoint<&epoxy_glBindBufferRange, BindBufferRangeName>;
	using Uniform1iv = GLTesting::LoggedEntryPoint<&epoxy_glUniform1iv, Uniform1ivName>;
	using Enable = GLTesting::LoggedEntryPoint<&epoxy_glEnable, EnableName>;
	using Disable = GLTesting::LoggedEntryPoint<&epoxy_glDisable, DisableName>;
	using Scissor = GLTesting::LoggedEntryPoint<&epoxy_glScissor, ScissorName>;
	using BindVertexArray = GLTesting::LoggedEntryPoint<&epoxy_glBindVertexArray, BindVertexArrayName>;
	using DrawArrays = GLTesting::LoggedEntryPoint<&epoxy_glDrawArrays, DrawArraysName>;
	using DrawArraysInstanced = GLTesting::LoggedEntryPoint<&epoxy_glDrawArraysInstanced, DrawArraysInstancedName>;
	using DrawElementsBaseVertex = GLTesting::LoggedEntryPoint<&epoxy_glDrawElementsBaseVertex, DrawElementsBaseVertexName>;

	using CallLog = GLTesting::EntryPointCounter<BindTexture, UseProgram, BindBufferRange, Uniform1iv, Enable, Disable, Scissor, BindVertexArray,
		DrawArrays, DrawArraysInstanced, DrawElementsBaseVertex>;

	/** Calls each logged entry point once so that it is resolved, changing nothing GL or the records hold. */
	void resolveEntryPoints()
	{
		// Epoxy's function pointers first lead to a resolver, which replaces the pointer on the
		// first call, so that call has to be over before calls are logged. Values read from GL are
		// passed straight back, which keeps the bindings and the scissor box as they were.
		GLint value = 0;
		glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
		glBindTexture(GL_TEXTURE_2D, GLuint(value));
		glGetIntegerv(GL_CURRENT_PROGRAM, &value);
		glUseProgram(GLuint(value));
		// Zero is not a buffer target, so GL rejects this call and no binding changes. Location -1
		// in the next call is ignored by GL without an error.
		glBindBufferRange(0, 0, 0, 0, 0);
		glUniform1iv(-1, 1, &value);
		// Dithering is on in a new context and the scissor test is expected to be off here, so
		// neither call changes anything.
		glEnable(GL_DITHER);
		glDisable(GL_SCISSOR_TEST);
		GLint box[4] = {};
		glGetIntegerv(GL_SCISSOR_BOX, box);
		glScissor(box[0], box[1], box[2], box[3]);
		glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &value);
		glBindVertexArray(GLuint(value));
		// A count of zero draws nothing, so these calls leave the framebuffer alone.
		glDrawArrays(GL_POINTS, 0, 0);
		glDrawArraysInstanced(GL_POINTS, 0, 0, 0);
		glDrawElementsBaseVertex(GL_POINTS, 0, GL_UNSIGNED_SHORT, nullptr, 0);
	}

	class RenderCommandTest : public DrawTest
	{
	protected:
		/** A mesh command of one quad streamed from host vertices: (x, y, u, v) per vertex. */
		void setupMesh(RenderCommand& command, const float* vertices, std::uint32_t numVertices)
		{
			// The order matters: the shader first, then memory for its uniforms, and only then the
			// uniform values.
			Material& material = command.GetMaterial();
			material.SetShader(mesh.get());
			material.ReserveUniformsDataMemory();
			// Four floats make a vertex of 16 bytes, the unit in which the offset of a shared
			// range becomes a base vertex.
			command.GetGeometry().SetNumElementsPerVertex(4);
			command.GetGeometry().SetDrawParameters(RHI::PrimitiveType::TriangleStrip, 0, numVertices);
			// The pointer is read again at each commit, so the array must live until the last one.
			// It may be null when the vertices come from a shared buffer.
			command.GetGeometry().SetHostVertexPointer(vertices);
			// A failed ASSERT leaves only this function; the calling test goes on.
			ASSERT_NE(command.GetInstanceBlock(), nullptr);
			command.GetColorUniform()->SetFloatValue(1.0f, 1.0f, 1.0f, 1.0f);
			command.GetSpriteSizeUniform()->SetFloatValue(1.0f, 1.0f);
			command.GetTexRectUniform()->SetFloatValue(1.0f, 0.0f, 1.0f, 0.0f);
			command.SetTransformation();
		}

		static void commit(RenderCommand& command)
		{
			// Committing writes the command's data into the streaming buffers, so the flush has to
			// come after it and before Issue. No Remap follows, which is why the tests using this
			// commit once and then only issue.
			command.Commit();
			RenderResources::GetBuffersManager()->FlushUnmap();
			RenderResources::UpdateCameraUniforms();
			command.CommitCameraUniforms();
		}
	};

	constexpr float Red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
	constexpr float White[4] = {1.0f, 1.0f, 1.0f, 1.0f};

	// One sprite has a white texel and a red colour, the other a green texel and a white colour,
	// so each factor of the product is seen to count.
	TEST_F(RenderCommandTest, ASpriteDrawnIntoAFramebufferCoversItsRectangle)
	{
		const auto white = solidTexture(rgba(255, 255, 255));
		const auto green = solidTexture(rgba(0, 255, 0));
		RenderCommand red, tinted;
		setupSprite(red, 20.0f, 30.0f, 16.0f, 8.0f, Red, white.get());
		setupSprite(tinted, 48.0f, 8.0f, 4.0f, 4.0f, White, green.get());
		RenderQueue queue;
		queue.AddCommand(&red);
		queue.AddCommand(&tinted);
		drawFrame(queue);

		// Centred at (20, 30): x from 12 to 27, y from 26 to 33.
		EXPECT_EQ(pixelAt(20, 30), rgba(255, 0, 0));
		// Two opposite corners are read inside, then one pixel beyond each of the four sides, so a
		// rectangle off by one pixel fails.
		EXPECT_EQ(pixelAt(12, 26), rgba(255, 0, 0));
		EXPECT_EQ(pixelAt(27, 33), rgba(255, 0, 0));
		EXPECT_EQ(pixelAt(11, 30), rgba(0, 0, 0));
		EXPECT_EQ(pixelAt(28, 30), rgba(0, 0, 0));
		EXPECT_EQ(pixelAt(20, 25), rgba(0, 0, 0));
		EXPECT_EQ(pixelAt(20, 34), rgba(0, 0, 0));
		// The texel times the colour.
		EXPECT_EQ(pixelAt(47, 7), rgba(0, 255, 0));
		// Centred at (48, 8) and 4 wide, this sprite covers x from 46 to 49, so 45 is the first
		// pixel to its left.
		EXPECT_EQ(pixelAt(45, 7), rgba(0, 0, 0));
		EXPECT_TRUE(noGLError());
	}

	TEST_F(RenderCommandTest, IssueMakesItsCallsInOrder)
	{
		const auto texture = solidTexture(rgba(255, 255, 255));
		const float vertices[] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 8.0f, 0.0f, 1.0f, 8.0f, 0.0f, 1.0f, 0.0f, 8.0f, 8.0f, 1.0f, 1.0f};
		RenderCommand command;
		setupMesh(command, vertices, 4);
		command.GetMaterial().SetTexture(0, texture.get());
		ASSERT_NE(command.GetMaterial().shaderUniforms.GetUniform("uTexture"), nullptr);
		// The sampler reads unit 0, where the texture was set. This value is what glUniform1iv
		// sends in the log below.
		command.GetMaterial().shaderUniforms.GetUniform("uTexture")->SetIntValue(0);
		command.SetScissorRect(Recti(0, 0, 32, 32));
		commit(command);
		// Nothing left over from the set-up: the unit is empty, another program is current.
		RHI::GL::GLTexture::BindHandle(GL_TEXTURE_2D, 0, 0);
		sprite->GetShaderProgram()->Use();

		CallLog log(&resolveEntryPoints);
		command.Issue();
		// The scissor test goes on before the draw and off after it, hence glDisable at the end.
		// All the bindings come before glDrawArrays.
		EXPECT_THAT(GLTesting::callLog(), ElementsAre("glBindTexture", "glUseProgram", "glBindBufferRange", "glUniform1iv", "glEnable",
			"glScissor", "glBindVertexArray", "glDrawArrays", "glDisable"));
		// The arguments of the latest call are kept in GL's order: mode, first vertex, count.
		EXPECT_EQ(std::get<0>(DrawArrays::last), GLenum(GL_TRIANGLE_STRIP));
		EXPECT_EQ(std::get<2>(DrawArrays::last), 4);

		// Issue leaves the scissor state as it found it: off, with nothing requested.
		EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
		// The record has to agree with GL, as later calls are skipped on its word.
		EXPECT_FALSE(RHI::GL::GLScissorTest::GetState().enabled);
		EXPECT_EQ(RHI::GL::GLScissorTest::GetState().rect, Recti());

		// Drawn again as it is: only the draw call, everything else is bound.
		log.reset();
		// An empty rectangle requests no scissor, so glEnable, glScissor and glDisable are not
		// expected either.
		command.SetScissorRect(Recti());
		command.Issue();
		EXPECT_THAT(GLTesting::callLog(), ElementsAre("glDrawArrays"));
		EXPECT_TRUE(noGLError());
	}

	TEST_F(RenderCommandTest, TheBaseVertexCountsTheSharedRangeInVertices)
	{
		const std::vector<std::uint8_t> zeros(8192, 0);
		RHI::GL::GLBufferObject shared(GL_ARRAY_BUFFER);
		shared.BufferData(8192, zeros.data(), GL_STATIC_DRAW);
		const Geometry::Parameters range{&shared, 4096, 4096, nullptr};
		RenderCommand command;
		setupMesh(command, nullptr, 4);
		command.GetGeometry().SetSharedVboParams(&range);
		// Set after setupMesh, which put the first vertex at 0.
		command.GetGeometry().SetFirstVertex(3);
		commit(command);

		CallLog log(&resolveEntryPoints);
		command.Issue();
		ASSERT_EQ(DrawArrays::calls, 1);
		// The range starts at byte 4096 and a vertex takes 16 bytes: 4096 / 16 = 256, plus first
		// vertex 3 makes 259.
		EXPECT_EQ(std::get<1>(DrawArrays::last), 256 + 3);

		// With indices the same base vertex goes to the indexed draw.
		RHI::GL::GLBufferObject indices(GL_ELEMENT_ARRAY_BUFFER);
		indices.BufferData(64, zeros.data(), GL_STATIC_DRAW);
		const Geometry::Parameters indexRange{&indices, 64, 16, nullptr};
		// The geometry becomes indexed after the commit, and Issue picks the indexed draw without
		// another one.
		command.GetGeometry().SetSharedIboParams(&indexRange);
		command.GetGeometry().SetIndexDrawParameters(6, 2);
		command.Issue();
		ASSERT_EQ(DrawElementsBaseVertex::calls, 1);
		EXPECT_EQ(std::get<1>(DrawElementsBaseVertex::last), 6);
		// The pointer argument is a byte offset into the index buffer: the range starts at 16 and
		// two 16-bit indices are skipped, which gives 20.
		EXPECT_EQ(std::get<3>(DrawElementsBaseVertex::last), reinterpret_cast<const void*>(16 + 2 * 2));
		EXPECT_EQ(std::get<4>(DrawElementsBaseVertex::last), 256 + 3);
	}

	TEST_F(RenderCommandTest, TheInstanceCountDecidesTheDraw)
	{
		const auto texture = solidTexture(rgba(255, 255, 255));
		RenderCommand command;
		setupSprite(command, 8.0f, 8.0f, 4.0f, 4.0f, Red, texture.get());
		commit(command);

		CallLog log(&resolveEntryPoints);
		// A negative count suppresses both kinds of draw, while a count above one selects the
		// instanced call.
		command.SetInstanceCount(-1);
		command.Issue();
		EXPECT_EQ(DrawArrays::calls + DrawArraysInstanced::calls, 0);
		command.SetInstanceCount(3);
		command.Issue();
		ASSERT_EQ(DrawArraysInstanced::calls, 1);
		EXPECT_EQ(std::get<3>(DrawArraysInstanced::last), 3);

		// Without vertices or indices nothing at all is done.
		log.reset();
		// The geometry has no indices, so with no vertices Issue returns before it binds anything.
		command.GetGeometry().SetNumVertices(0);
		command.Issue();
		EXPECT_TRUE(GLTesting::callLog().empty());
	}

	TEST_F(RenderCommandTest, AStreamedCommandDrawsWhatWasCopiedThisFrame)
	{
		// A quad from the top left 16 × 16 pixels, moved each frame: the vertices are copied at every commit.
		float vertices[] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 16.0f, 0.0f, 1.0f, 16.0f, 0.0f, 1.0f, 0.0f, 16.0f, 16.0f, 1.0f, 1.0f};
		const auto texture = solidTexture(rgba(0, 0, 255));
		RenderCommand command;
		setupMesh(command, vertices, 4);
		command.GetMaterial().SetTexture(0, texture.get());
		RenderQueue queue;
		queue.AddCommand(&command);
		drawFrame(queue);
		EXPECT_EQ(pixelAt(4, 4), rgba(0, 0, 255));
		EXPECT_EQ(pixelAt(40, 40), rgba(0, 0, 0));

		// Steps from vertex to vertex and moves x and y only, leaving u and v. The quad goes from
		// pixels 0 to 15 to pixels 32 to 47 on both axes.
		for (std::size_t i = 0; i < 16; i += 4) {
			vertices[i] += 32.0f;
			vertices[i + 1] += 32.0f;
		}
		// Without clearing, the first quad would still be blue at (4, 4).
		clear();
		queue.AddCommand(&command);
		drawFrame(queue);
		EXPECT_EQ(pixelAt(4, 4), rgba(0, 0, 0));
		EXPECT_EQ(pixelAt(40, 40), rgba(0, 0, 255));
		EXPECT_TRUE(noGLError());
	}
}
