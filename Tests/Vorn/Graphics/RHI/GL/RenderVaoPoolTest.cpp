/*
 * Checks how a pool of limited size hands out vertex arrays: a new layout is set up once, a known
 * one is found and bound again, and a full pool rebuilds the array bound longest ago. The tests
 * bind formats through the pool in a GL context, then compare counted GL calls, the state GL
 * reports and the handles the wrapper classes record. Binds are skipped on the strength of those
 * records, so they must agree with GL. The element buffer slot belongs to the vertex array, so
 * switching or destroying an array affects the index buffer too.
 */
#include "Vorn/Graphics/RHI/GL/GLTestSupport.h"

#include <Vorn/Graphics/RHI/GL/GLBufferObject.h>
#include <Vorn/Graphics/RHI/GL/GLVertexArrayObject.h>
#include <Vorn/Graphics/RHI/GL/RenderVaoPool.h>

#include <Support/TestSupport.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Vorn;
using namespace Vorn::RHI::GL;
using Haxel::TraceLevel;

namespace
{
	using BindVertexArrayCalls = GLTesting::CountedEntryPoint<&epoxy_glBindVertexArray>;
	using VertexAttribPointerCalls = GLTesting::CountedEntryPoint<&epoxy_glVertexAttribPointer>;
	using VertexAttribIPointerCalls = GLTesting::CountedEntryPoint<&epoxy_glVertexAttribIPointer>;
	using EnableVertexAttribArrayCalls = GLTesting::CountedEntryPoint<&epoxy_glEnableVertexAttribArray>;
	using DisableVertexAttribArrayCalls = GLTesting::CountedEntryPoint<&epoxy_glDisableVertexAttribArray>;

	class RenderVaoPoolTest : public GLTesting::GLContextTest
	{
	protected:
		using Counter = GLTesting::EntryPointCounter<BindVertexArrayCalls, VertexAttribPointerCalls, VertexAttribIPointerCalls,
			EnableVertexAttribArrayCalls, DisableVertexAttribArrayCalls, GLTesting::BindBufferCalls>;

		/** Resolves the counted entry points on a vertex array of its own, leaving GL's bindings as they were. */
		static void resolve()
		{
			// Epoxy's function pointers look up the driver function on their first call and then
			// replace themselves. Calling the counted functions once here gets that over with, so
			// it cannot overwrite a counting hook later.
			GLuint array = 0;
			glGenVertexArrays(1, &array);
			glBindVertexArray(array);
			// GL guarantees at least 16 attributes, so index 15 exists, and the mesh formats,
			// which use 0 to 2, never touch it.
			glEnableVertexAttribArray(15);
			glDisableVertexAttribArray(15);
			// A null pointer is valid here whether or not a vertex buffer is bound; any other
			// value would be an error without one.
			glVertexAttribPointer(15, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
			glVertexAttribIPointer(15, 1, GL_UNSIGNED_INT, 0, nullptr);
			glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
			// The raw calls above went past the wrapper's record, which still names the array
			// bound before. It is bound again before the delete, because deleting a bound array
			// makes GL fall back to array 0.
			glBindVertexArray(GLuint(GLVertexArrayObject::GetBoundHandle()));
			glDeleteVertexArrays(1, &array);
			// With the record dropped, the next bind of an index buffer is sent to GL instead of
			// being skipped as already done.
			GLBufferObject::ForgetBinding(GL_ELEMENT_ARRAY_BUFFER);
		}

		/** A format of two float pairs and an integer index from `vbo`, as the mesh programs read it. */
		static RenderVaoPool::VertexFormat meshFormat(const GLBufferObject& vbo, const GLBufferObject* ibo = nullptr, std::int32_t stride = 20)
		{
			// A vertex takes 20 bytes: two floats at offset 0, two at 8 and an unsigned integer at
			// 16. Another `stride` changes the layout but not these offsets.
			RenderVaoPool::VertexFormat format;
			format[0].Init(0, 2, GL_FLOAT);
			format[0].SetVboParameters(stride, nullptr);
			format[0].SetVbo(&vbo);
			format[1].Init(1, 2, GL_FLOAT);
			format[1].SetVboParameters(stride, reinterpret_cast<const void*>(8));
			format[1].SetVbo(&vbo);
			format[2].Init(2, 1, GL_UNSIGNED_INT);
			format[2].SetVboParameters(stride, reinterpret_cast<const void*>(16));
			format[2].SetVbo(&vbo);
			format.SetIbo(ibo);
			return format;
		}

		// Reads from the vertex array bound at the moment, so call it right after the bind under
		// test.
		static GLint attribute(GLuint index, GLenum name)
		{
			GLint value = 0;
			glGetVertexAttribiv(index, name, &value);
			return value;
		}

		// Asks GL itself rather than the wrapper's record, so a stale record shows up as a
		// difference.
		static GLint boundElements()
		{
			GLint value = 0;
			glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &value);
			return value;
		}
	};

	TEST_F(RenderVaoPoolTest, ALayoutIsSetUpOnceAndThenOnlyBound)
	{
		RenderVaoPool pool(4);
		EXPECT_EQ(pool.GetCount(), 1u);
		EXPECT_NE(GLVertexArrayObject::GetBoundHandle(), 0u) << "the first array is bound from the start";

		GLBufferObject vbo(GL_ARRAY_BUFFER);
		vbo.BufferData(64, nullptr, GL_STATIC_DRAW);
		GLBufferObject ibo(GL_ELEMENT_ARRAY_BUFFER);
		ibo.BufferData(16, nullptr, GL_STATIC_DRAW);
		const RenderVaoPool::VertexFormat format = meshFormat(vbo, &ibo);

		// Counting starts after the pool and the buffers are set up, so their own binds are not in
		// the totals below.
		Counter counter(&resolve);
		pool.BindVao(format);
		EXPECT_EQ(BindVertexArrayCalls::calls, 1);
		EXPECT_EQ(VertexAttribPointerCalls::calls, 2);
		EXPECT_EQ(VertexAttribIPointerCalls::calls, 1) << "the mesh index stays an integer";
		EXPECT_EQ(EnableVertexAttribArrayCalls::calls, 3);
		EXPECT_EQ(attribute(2, GL_VERTEX_ATTRIB_ARRAY_INTEGER), GL_TRUE);
		EXPECT_EQ(attribute(1, GL_VERTEX_ATTRIB_ARRAY_STRIDE), 20);
		EXPECT_EQ(attribute(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING), GLint(vbo.GetGLHandle()));
		EXPECT_EQ(boundElements(), GLint(ibo.GetGLHandle()));
		EXPECT_EQ(pool.FindVaoHandle(format), GLVertexArrayObject::GetBoundHandle());

		// The same format again, already bound with its index buffer: no call at all.
		counter.reset();
		pool.BindVao(format);
		EXPECT_EQ(BindVertexArrayCalls::calls + VertexAttribPointerCalls::calls + GLTesting::BindBufferCalls::calls, 0);

		// Another vertex buffer is another layout.
		GLBufferObject other(GL_ARRAY_BUFFER);
		other.BufferData(64, nullptr, GL_STATIC_DRAW);
		// Same offsets and stride, but a different buffer. The count becomes 3: the constructor's
		// array, the first layout's and this one.
		pool.BindVao(meshFormat(other, &ibo));
		EXPECT_EQ(pool.GetCount(), 3u);
		EXPECT_EQ(attribute(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING), GLint(other.GetGLHandle()));

		// Back to the first: bound again, and the element slot, now unknown, bound again too.
		counter.reset();
		pool.BindVao(format);
		EXPECT_EQ(BindVertexArrayCalls::calls, 1);
		// The attribute set-up is stored in the vertex array, so binding the array brings it back
		// without new pointer calls.
		EXPECT_EQ(VertexAttribPointerCalls::calls, 0);
		EXPECT_EQ(GLTesting::BindBufferCalls::calls, 1);
		EXPECT_EQ(boundElements(), GLint(ibo.GetGLHandle()));
		EXPECT_TRUE(noGLError());
	}

	TEST_F(RenderVaoPoolTest, TheLeastRecentlyBoundArrayIsRecycled)
	{
		RenderVaoPool pool(16);
		std::vector<std::unique_ptr<GLBufferObject>> buffers;
		// Creates buffers up to index `i` on demand and returns a format on buffer `i`. The same
		// index gives an equal format again, and a new index a distinct one. The buffers sit
		// behind pointers, so their addresses hold while the vector grows.
		auto layout = [&buffers](std::size_t i) {
			while (buffers.size() <= i) {
				buffers.push_back(std::make_unique<GLBufferObject>(GL_ARRAY_BUFFER));
				buffers.back()->BufferData(64, nullptr, GL_STATIC_DRAW);
			}
			return meshFormat(*buffers[i]);
		};

		// Nothing has been bound through the pool yet, so this is the array the constructor made.
		const std::uint32_t constructorArray = GLVertexArrayObject::GetBoundHandle();
		std::vector<std::uint32_t> arrays;
		// Fifteen layouts and the constructor's array fill the pool of 16 exactly, so nothing is
		// recycled in this loop.
		for (std::size_t i = 0; i < 15; i++) {
			pool.BindVao(layout(i));
			arrays.push_back(GLVertexArrayObject::GetBoundHandle());
		}
		EXPECT_EQ(pool.GetCount(), 16u);

		// The 16th distinct layout takes the constructor's array, the 17th the first layout's.
		pool.BindVao(layout(15));
		EXPECT_EQ(GLVertexArrayObject::GetBoundHandle(), constructorArray);
		// The constructor's array was held under the empty format. Once it is recycled that format
		// is no longer found, and a lookup that fails returns 0.
		EXPECT_EQ(pool.FindVaoHandle(RenderVaoPool::VertexFormat()), 0u);
		pool.BindVao(layout(16));
		EXPECT_EQ(GLVertexArrayObject::GetBoundHandle(), arrays[0]);
		EXPECT_EQ(pool.FindVaoHandle(layout(0)), 0u);

		// A layout bound again in between is kept: the next one recycled is the oldest after it.
		pool.BindVao(layout(2));
		pool.BindVao(layout(17));
		EXPECT_EQ(GLVertexArrayObject::GetBoundHandle(), arrays[1]);
		EXPECT_EQ(pool.FindVaoHandle(layout(2)), arrays[2]);
		EXPECT_EQ(pool.GetCount(), 16u);
		EXPECT_TRUE(noGLError());
	}

	TEST_F(RenderVaoPoolTest, AFormatWithoutIndicesUnbindsTheElementArray)
	{
		RenderVaoPool pool(1);
		GLBufferObject vbo(GL_ARRAY_BUFFER);
		vbo.BufferData(64, nullptr, GL_STATIC_DRAW);
		GLBufferObject ibo(GL_ELEMENT_ARRAY_BUFFER);
		ibo.BufferData(16, nullptr, GL_STATIC_DRAW);
		pool.BindVao(meshFormat(vbo, &ibo));
		ASSERT_EQ(boundElements(), GLint(ibo.GetGLHandle()));

		// A pool of one rebuilds its only array for every other layout, with no assertion.
		Testing::LogCapture log;
		Counter counter(&resolve);
		// The recycled array still holds the previous index buffer. Without an explicit bind of 0,
		// this layout would inherit it.
		pool.BindVao(meshFormat(vbo));
		EXPECT_EQ(boundElements(), 0);
		EXPECT_EQ(GLTesting::BindBufferCalls::calls, 1) << "0 for the elements; the vertex buffer is bound already";
		EXPECT_EQ(log.count(TraceLevel::Assert), 0u);

		// A layout of fewer attributes leaves the others off on the recycled array.
		RenderVaoPool::VertexFormat positions;
		positions[0].Init(0, 2, GL_FLOAT);
		positions[0].SetVboParameters(8, nullptr);
		positions[0].SetVbo(&vbo);
		counter.reset();
		pool.BindVao(positions);
		// The mesh layout had enabled attributes 0, 1 and 2 on this array. The new one uses 0, so
		// 1 and 2 are switched off.
		EXPECT_EQ(DisableVertexAttribArrayCalls::calls, 2);
		EXPECT_EQ(attribute(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_FALSE);
		EXPECT_EQ(attribute(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_TRUE);
		EXPECT_EQ(attribute(0, GL_VERTEX_ATTRIB_ARRAY_STRIDE), 8);

		// On a match with the element slot already 0 nothing is bound.
		counter.reset();
		pool.BindVao(positions);
		EXPECT_EQ(GLTesting::BindBufferCalls::calls + BindVertexArrayCalls::calls, 0);
		EXPECT_TRUE(noGLError());
	}

	TEST_F(RenderVaoPoolTest, DestroyingTheBoundArrayForgetsTheElementBinding)
	{
		GLBufferObject vbo(GL_ARRAY_BUFFER);
		vbo.BufferData(64, nullptr, GL_STATIC_DRAW);
		GLBufferObject ibo(GL_ELEMENT_ARRAY_BUFFER);
		ibo.BufferData(16, nullptr, GL_STATIC_DRAW);
		// Held by pointer so that the pool can be destroyed in the middle of the test, while both
		// buffers live on.
		auto pool = std::make_unique<RenderVaoPool>(2);
		pool->BindVao(meshFormat(vbo, &ibo));
		ASSERT_EQ(GLBufferObject::GetBoundHandle(GL_ELEMENT_ARRAY_BUFFER), ibo.GetGLHandle());

		// The element binding went with the array: the next bind of the buffer reaches GL.
		pool.reset();
		EXPECT_EQ(GLVertexArrayObject::GetBoundHandle(), 0u);
		EXPECT_EQ(GLBufferObject::GetBoundHandle(GL_ELEMENT_ARRAY_BUFFER), GLBufferObject::UnknownBinding);
		// If the record still named this buffer, the bind would be skipped although GL, now on
		// array 0, does not have it bound.
		ibo.Bind();
		EXPECT_EQ(boundElements(), GLint(ibo.GetGLHandle()));
		// The range is the whole 16 bytes allocated above.
		EXPECT_NE(ibo.MapBufferRange(0, 16, GL_MAP_WRITE_BIT), nullptr);
		EXPECT_TRUE(ibo.Unmap());
		EXPECT_TRUE(noGLError());
	}

	TEST_F(RenderVaoPoolTest, EqualFormatsHashAlikeAndDisabledSlotsAddNothing)
	{
		// No storage is allocated for these buffers: hashing a format does not need their
		// contents.
		GLBufferObject vbo(GL_ARRAY_BUFFER);
		GLBufferObject ibo(GL_ELEMENT_ARRAY_BUFFER);
		EXPECT_EQ(RenderVaoPool::HashFormat(meshFormat(vbo, &ibo)), RenderVaoPool::HashFormat(meshFormat(vbo, &ibo)));
		// The two formats differ in stride alone, 20 against 24 bytes, and that must be enough to
		// change the hash.
		EXPECT_NE(RenderVaoPool::HashFormat(meshFormat(vbo, &ibo)), RenderVaoPool::HashFormat(meshFormat(vbo, &ibo, 24)));
		RenderVaoPool::VertexFormat empty;
		EXPECT_EQ(RenderVaoPool::HashFormat(empty), 0u);
		empty.SetIbo(&ibo);
		// With all attributes disabled, the index buffer's object id is the whole hash.
		EXPECT_EQ(RenderVaoPool::HashFormat(empty), ibo.GetObjectId());
	}
}
