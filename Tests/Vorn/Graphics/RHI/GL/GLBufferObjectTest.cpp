// The OpenGL buffer and its two binding records. What GL holds is read with direct-state queries,
// which change no binding behind the records' back.

#include "Vorn/Graphics/RHI/GL/GLTestSupport.h"

#include <Vorn/Graphics/RHI/GL/GLBufferObject.h>

#include <Support/TestSupport.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using namespace Vorn;
using Vorn::RHI::GL::GLBufferObject;
using Caps = Vorn::RHI::RhiCapabilitiesBase;
using Haxel::TraceLevel;

namespace
{
	// Fixture whose helpers ask GL itself what is bound or stored, so that a test can set the
	// driver's answer beside the record that GLBufferObject keeps. A skipped or repeated bind
	// shows in the call counts, a wrong one in these helpers.
	class GLBufferObjectTest : public GLTesting::GLContextTest
	{
	protected:
		static GLuint bound(GLenum binding)
		{
			GLint name = 0;
			glGetIntegerv(binding, &name);
			return GLuint(name);
		}

		static std::vector<std::uint8_t> contents(const GLBufferObject& buffer, std::size_t size)
		{
			// A query that fails writes nothing, and the vector then keeps its 0xCD bytes, which
			// match none of the patterns the tests expect.
			std::vector<std::uint8_t> bytes(size, 0xCD);
			glGetNamedBufferSubData(buffer.GetGLHandle(), 0, GLsizeiptr(size), bytes.data());
			return bytes;
		}

		struct IndexedRange
		{
			GLint buffer, start, size;
		};

		// An indexed binding point is described by three separate queries. The buffer is 0 when
		// nothing is bound there; start and size are the offset and length last given to the
		// point.
		static IndexedRange boundRange(GLuint index)
		{
			IndexedRange range{};
			glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, index, &range.buffer);
			glGetIntegeri_v(GL_UNIFORM_BUFFER_START, index, &range.start);
			glGetIntegeri_v(GL_UNIFORM_BUFFER_SIZE, index, &range.size);
			return range;
		}

		// GL accepts a uniform range only at an offset that is a multiple of this value, so the
		// tests use it as their smallest non-zero offset.
		static std::int64_t alignment()
		{
			return ServiceLocator::Get().GetRhiCapabilities().GetValue(Caps::IntValues::UniformBufferOffsetAlignment);
		}
	};

	TEST_F(GLBufferObjectTest, BindsOnlyWhatItsTargetDoesNotHoldYet)
	{
		GLBufferObject first(GL_ARRAY_BUFFER);
		GLBufferObject second(GL_ARRAY_BUFFER);
		// The ids must be consecutive, so nothing else that takes a buffer object id may be
		// created between the two constructors.
		EXPECT_EQ(second.GetObjectId(), first.GetObjectId() + 1);
		EXPECT_EQ(first.GetTarget(), GLenum(GL_ARRAY_BUFFER));
		GLTesting::GLCallCounter calls;

		first.Bind();
		first.Bind();
		// The second Bind() finds its own handle recorded for the target and makes no GL call.
		EXPECT_EQ(calls.bindBuffer(), 1);
		EXPECT_EQ(bound(GL_ARRAY_BUFFER_BINDING), first.GetGLHandle());
		EXPECT_EQ(GLBufferObject::GetBoundHandle(GL_ARRAY_BUFFER), first.GetGLHandle());

		second.Bind();
		first.Bind();
		// One call from before, one for `second`, and one for `first`, which had been displaced: 1
		// + 2 = 3.
		EXPECT_EQ(calls.bindBuffer(), 3);
		EXPECT_EQ(bound(GL_ARRAY_BUFFER_BINDING), first.GetGLHandle());

		// Each target has its own entry.
		GLBufferObject uniforms(GL_UNIFORM_BUFFER);
		uniforms.Bind();
		first.Bind();
		// Only the uniform bind adds a call (3 + 1). `first` is still the recorded array buffer,
		// so binding `uniforms` in between did not disturb its entry.
		EXPECT_EQ(calls.bindBuffer(), 4);
		EXPECT_EQ(bound(GL_UNIFORM_BUFFER_BINDING), uniforms.GetGLHandle());
	}

	TEST_F(GLBufferObjectTest, DestroyingABoundBufferLeavesItsTargetUnbound)
	{
		// Created before the inner buffer, so it has a GL name of its own and cannot be given the
		// one that the destroyed buffer sets free.
		GLBufferObject other(GL_ARRAY_BUFFER);
		{
			GLBufferObject buffer(GL_ARRAY_BUFFER);
			buffer.Bind();
			ASSERT_EQ(bound(GL_ARRAY_BUFFER_BINDING), buffer.GetGLHandle());
		}
		EXPECT_EQ(bound(GL_ARRAY_BUFFER_BINDING), 0u);
		EXPECT_EQ(GLBufferObject::GetBoundHandle(GL_ARRAY_BUFFER), 0u);

		GLTesting::GLCallCounter calls;
		other.Bind();
		EXPECT_EQ(calls.bindBuffer(), 1);

		// A buffer that is not bound leaves the binding alone.
		{
			// Destroyed at once while `other` is bound: the destructor may clear the target's
			// entry only if that entry names the dying buffer.
			GLBufferObject unbound(GL_ARRAY_BUFFER);
		}
		EXPECT_EQ(bound(GL_ARRAY_BUFFER_BINDING), other.GetGLHandle());
		EXPECT_EQ(calls.bindBuffer(), 1);
	}

	TEST_F(GLBufferObjectTest, DataIsStoredAndReplaced)
	{
		GLBufferObject buffer(GL_ARRAY_BUFFER);
		EXPECT_EQ(buffer.GetSize(), 0);
		const std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
		buffer.BufferData(8, data, GL_STATIC_DRAW);
		EXPECT_EQ(buffer.GetSize(), 8);
		const std::uint8_t patch[3] = {30, 40, 50};
		// Offset 2 and length 3 replace the values 3, 4 and 5; the bytes on both sides must
		// survive.
		buffer.BufferSubData(2, 3, patch);
		EXPECT_EQ(contents(buffer, 8), (std::vector<std::uint8_t>{1, 2, 30, 40, 50, 6, 7, 8}));

		// Null data allocates storage with undefined contents, so only the size is checked from
		// here on, once in the object and once in GL.
		buffer.BufferData(16, nullptr, GL_DYNAMIC_DRAW);
		EXPECT_EQ(buffer.GetSize(), 16);
		GLint64 size = 0;
		glGetNamedBufferParameteri64v(buffer.GetGLHandle(), GL_BUFFER_SIZE, &size);
		EXPECT_EQ(size, 16);
		EXPECT_TRUE(noGLError());
	}

	TEST_F(GLBufferObjectTest, MappedWritesReachTheBufferWhenFlushed)
	{
		GLBufferObject buffer(GL_ARRAY_BUFFER);
		buffer.BufferData(64, nullptr, GL_STREAM_DRAW);
		// With GL_MAP_FLUSH_EXPLICIT_BIT, unmapping alone does not hand the writes to GL. Only
		// flushed ranges are sure to arrive, so the flush has to come before Unmap().
		auto* map = static_cast<std::uint8_t*>(buffer.MapBufferRange(0, 64, GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT));
		ASSERT_NE(map, nullptr);
		EXPECT_TRUE(buffer.IsMapped());
		for (std::uint32_t i = 0; i < 64; i++) {
			// The largest value is 63 * 3 = 189, which fits a byte, so all 64 values differ and a
			// shifted or partial copy would show.
			map[i] = std::uint8_t(i * 3);
		}
		buffer.FlushMappedBufferRange(0, 64);
		EXPECT_TRUE(buffer.Unmap());
		EXPECT_FALSE(buffer.IsMapped());

		std::vector<std::uint8_t> expected(64);
		for (std::uint32_t i = 0; i < 64; i++) {
			expected[i] = std::uint8_t(i * 3);
		}
		EXPECT_EQ(contents(buffer, 64), expected);
		EXPECT_TRUE(noGLError());
	}

	TEST_F(GLBufferObjectTest, PersistentStorageStaysMappedWhileDrawing)
	{
		ASSERT_TRUE(ServiceLocator::Get().GetRhiCapabilities().HasExtension(Caps::Extension::ArbBufferStorage));
		GLBufferObject buffer(GL_ARRAY_BUFFER);
		// The same flags serve the storage and the mapping, because GL lets a mapping be
		// persistent or coherent only if the storage was created so.
		const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
		buffer.BufferStorage(3 * 32, nullptr, flags);
		EXPECT_EQ(buffer.GetSize(), 96);
		auto* map = static_cast<std::uint8_t*>(buffer.MapBufferRange(0, 96, flags));
		ASSERT_NE(map, nullptr);
		// Only the middle one of three 32-byte sections is written, bytes 32 to 63. The mapping is
		// still open when the contents are read back, which GL allows for persistent mappings
		// alone.
		std::memset(map + 32, 0x5A, 32);
		// Coherent writes need no flush; the wait ensures that GL has finished its earlier
		// commands before the read.
		glFinish();
		const std::vector<std::uint8_t> bytes = contents(buffer, 96);
		EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 32, bytes.begin() + 64), std::vector<std::uint8_t>(32, 0x5A));
		GLint immutable = 0;
		glGetNamedBufferParameteriv(buffer.GetGLHandle(), GL_BUFFER_IMMUTABLE_STORAGE, &immutable);
		EXPECT_EQ(immutable, GL_TRUE);
		EXPECT_TRUE(noGLError());
	}

	TEST_F(GLBufferObjectTest, MappingOutOfTurnIsReported)
	{
		GLBufferObject buffer(GL_ARRAY_BUFFER);
		buffer.BufferData(16, nullptr, GL_STREAM_DRAW);
		{
			// Each step has a capture of its own, since the first two expect the same message and
			// one record could otherwise satisfy both checks.
			Testing::LogCapture log;
			buffer.FlushMappedBufferRange(0, 4);
			EXPECT_TRUE(log.contains(TraceLevel::Fatal, "FATAL_ASSERT(_mapped == true)"));
		}
		{
			Testing::LogCapture log;
			EXPECT_FALSE(buffer.Unmap());
			EXPECT_TRUE(log.contains(TraceLevel::Fatal, "FATAL_ASSERT(_mapped == true)"));
		}
		ASSERT_NE(buffer.MapBufferRange(0, 16, GL_MAP_WRITE_BIT), nullptr);
		{
			Testing::LogCapture log;
			// The refused second mapping returns null but leaves the first one in force, which is
			// why the Unmap() below still succeeds.
			EXPECT_EQ(buffer.MapBufferRange(0, 16, GL_MAP_WRITE_BIT), nullptr);
			EXPECT_TRUE(log.contains(TraceLevel::Fatal, "FATAL_ASSERT(_mapped == false)"));
		}
		EXPECT_TRUE(buffer.Unmap());
		// The driver refused what the assertions reported.
		noGLError();
	}

	TEST_F(GLBufferObjectTest, UniformRangesAreBoundOnlyWhenTheyChange)
	{
		const std::int64_t step = alignment();
		ASSERT_GT(step, 0);
		GLBufferObject buffer(GL_UNIFORM_BUFFER);
		buffer.BufferData(4 * step + 64, nullptr, GL_DYNAMIC_DRAW);
		GLTesting::GLCallCounter calls;

		buffer.BindBufferRange(1, 0, 64);
		buffer.BindBufferRange(1, 0, 64);
		// Buffer, offset and size all equal what point 1 has recorded, so the repeated call is
		// skipped.
		EXPECT_EQ(calls.bindBufferRange(), 1);
		IndexedRange range = boundRange(1);
		EXPECT_EQ(GLuint(range.buffer), buffer.GetGLHandle());
		EXPECT_EQ(range.start, 0);
		EXPECT_EQ(range.size, 64);

		// The first of these calls changes the offset alone and the second the size alone. Each
		// must reach GL, giving 1 + 2 = 3 calls; a record that compared fewer fields would miss
		// one.
		buffer.BindBufferRange(1, step, 64);
		buffer.BindBufferRange(1, step, 32);
		EXPECT_EQ(calls.bindBufferRange(), 3);
		range = boundRange(1);
		EXPECT_EQ(range.start, step);
		EXPECT_EQ(range.size, 32);
		const GLBufferObject::BoundRange recorded = GLBufferObject::GetBoundRange(1);
		EXPECT_EQ(recorded.glHandle, buffer.GetGLHandle());
		EXPECT_EQ(recorded.offset, step);
		EXPECT_EQ(recorded.size, 32);

		// Another buffer at the same point, and the same range at another point.
		GLBufferObject other(GL_UNIFORM_BUFFER);
		other.BufferData(64, nullptr, GL_DYNAMIC_DRAW);
		// Counting starts again at 0. Point 1 already has this offset and size but another buffer,
		// and point 2 has no range yet, so both calls are needed.
		calls.reset();
		other.BindBufferRange(1, step, 32);
		buffer.BindBufferRange(2, step, 32);
		EXPECT_EQ(calls.bindBufferRange(), 2);
		EXPECT_EQ(GLuint(boundRange(1).buffer), other.GetGLHandle());
		EXPECT_EQ(GLuint(boundRange(2).buffer), buffer.GetGLHandle());
		EXPECT_TRUE(noGLError());
	}

	TEST_F(GLBufferObjectTest, ARangeBindingMovesTheGeneralBindingToo)
	{
		GLBufferObject first(GL_UNIFORM_BUFFER);
		GLBufferObject second(GL_UNIFORM_BUFFER);
		first.BufferData(16, nullptr, GL_DYNAMIC_DRAW);
		second.BufferData(16, nullptr, GL_DYNAMIC_DRAW);
		first.Bind();
		// GL binds `second` to GL_UNIFORM_BUFFER as well; data meant for `first` must not land in it.
		second.BindBufferRange(0, 0, 16);
		const std::uint8_t data[4] = {9, 8, 7, 6};
		// The data goes to whatever GL has bound to the target. If the record still named `first`
		// after the range bind, no rebind would happen and the bytes would land in `second`.
		first.BufferSubData(0, 4, data);
		EXPECT_EQ(contents(first, 4), (std::vector<std::uint8_t>{9, 8, 7, 6}));
		EXPECT_NE(contents(second, 4), (std::vector<std::uint8_t>{9, 8, 7, 6}));
		EXPECT_EQ(bound(GL_UNIFORM_BUFFER_BINDING), first.GetGLHandle());
	}

	TEST_F(GLBufferObjectTest, DestroyingABufferForgetsItsRanges)
	{
		GLBufferObject kept(GL_UNIFORM_BUFFER);
		kept.BufferData(64, nullptr, GL_DYNAMIC_DRAW);
		// Point 4 lies between the two points used by the short-lived buffer, so its survival
		// shows that entries are cleared by their handle and not as a block.
		kept.BindBufferRange(4, 0, 16);
		{
			GLBufferObject buffer(GL_UNIFORM_BUFFER);
			buffer.BufferData(64, nullptr, GL_DYNAMIC_DRAW);
			buffer.BindBufferRange(3, 0, 16);
			buffer.BindBufferRange(5, 0, 16);
		}
		EXPECT_EQ(GLBufferObject::GetBoundRange(3).glHandle, 0u);
		EXPECT_EQ(GLBufferObject::GetBoundRange(5).glHandle, 0u);
		EXPECT_EQ(GLBufferObject::GetBoundRange(4).glHandle, kept.GetGLHandle());
		// GL drops a deleted buffer from the binding points of the current context by itself; the
		// record has to follow to stay equal to it.
		EXPECT_EQ(boundRange(3).buffer, 0);
		EXPECT_EQ(GLuint(boundRange(4).buffer), kept.GetGLHandle());

		// A new buffer may get the same GL name: its range is bound all the same.
		GLBufferObject next(GL_UNIFORM_BUFFER);
		next.BufferData(64, nullptr, GL_DYNAMIC_DRAW);
		GLTesting::GLCallCounter calls;
		next.BindBufferRange(3, 0, 16);
		// A stale entry with a reused name, offset 0 and size 16 would equal this request; the
		// bind would be skipped and point 3 would stay empty in GL.
		EXPECT_EQ(calls.bindBufferRange(), 1);
		EXPECT_EQ(GLuint(boundRange(3).buffer), next.GetGLHandle());
	}

	TEST_F(GLBufferObjectTest, RangesOfOtherTargetsAndBeyondTheRecordAreReported)
	{
		GLBufferObject vertices(GL_ARRAY_BUFFER);
		vertices.BufferData(64, nullptr, GL_STATIC_DRAW);
		GLTesting::GLCallCounter calls;
		{
			Testing::LogCapture log;
			vertices.BindBufferRange(0, 0, 16);
			// 0x8A11 is the value of GL_UNIFORM_BUFFER; the message shows the macro already
			// expanded. The call ends there, without reaching GL.
			EXPECT_TRUE(log.contains(TraceLevel::Assert, "Assertion (_target == 0x8A11) failed"));
			EXPECT_EQ(calls.bindBufferRange(), 0);
		}

		GLBufferObject uniforms(GL_UNIFORM_BUFFER);
		uniforms.BufferData(64, nullptr, GL_DYNAMIC_DRAW);
		Testing::LogCapture log;
		// MaxIndexBufferRange is one past the last index that has an entry. The identical second
		// call cannot be recognised as a repeat.
		uniforms.BindBufferRange(GLBufferObject::MaxIndexBufferRange, 0, 16);
		uniforms.BindBufferRange(GLBufferObject::MaxIndexBufferRange, 0, 16);
		EXPECT_TRUE(log.contains(TraceLevel::Assert, "Assertion (index < MaxIndexBufferRange) failed"));
		// Without a record entry, every call reaches GL (which may refuse a point it does not have).
		EXPECT_EQ(calls.bindBufferRange(), 2);
		// Asking for an index past the record yields an empty range with handle 0.
		EXPECT_EQ(GLBufferObject::GetBoundRange(GLBufferObject::MaxIndexBufferRange).glHandle, 0u);
		noGLError();
	}

	TEST_F(GLBufferObjectTest, UnknownTargetsUseTheFirstEntry)
	{
		// The capture starts before the constructor, so the message is caught whether construction
		// or Bind() reports the target.
		Testing::LogCapture log;
		GLBufferObject copy(GL_COPY_READ_BUFFER);
		copy.Bind();
		EXPECT_TRUE(log.contains(TraceLevel::Fatal, "No available case to handle buffer object target: 0x8f36"));
		EXPECT_EQ(bound(GL_COPY_READ_BUFFER_BINDING), copy.GetGLHandle());
		// 0x8f36 is GL_COPY_READ_BUFFER, which has no entry of its own. Its binding is recorded in
		// the entry that GL_ARRAY_BUFFER uses, so the lookup for that target returns `copy`.
		EXPECT_EQ(GLBufferObject::GetBoundHandle(GL_ARRAY_BUFFER), copy.GetGLHandle());
	}

	TEST_F(GLBufferObjectTest, ABindingChangedBehindTheRecordIsBoundAgain)
	{
		// The element-array binding belongs to the vertex array.
		GLuint vertexArray = 0;
		glGenVertexArrays(1, &vertexArray);
		// Binding a vertex array exchanges GL's element-array buffer without any glBindBuffer()
		// call, which the record cannot notice. ForgetBinding() below is how it is told.
		glBindVertexArray(vertexArray);
		GLBufferObject indices(GL_ELEMENT_ARRAY_BUFFER);
		indices.Bind();
		GLTesting::GLCallCounter calls;

		GLBufferObject::ForgetBinding(GL_ELEMENT_ARRAY_BUFFER);
		// UnknownBinding differs from 0: it equals neither a buffer nor the unbound state, so the
		// next Bind() or Unbind() must call GL.
		EXPECT_EQ(GLBufferObject::GetBoundHandle(GL_ELEMENT_ARRAY_BUFFER), GLBufferObject::UnknownBinding);
		indices.Bind();
		EXPECT_EQ(calls.bindBuffer(), 1);

		GLBufferObject::Unbind(GL_ELEMENT_ARRAY_BUFFER);
		EXPECT_EQ(bound(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0u);
		GLBufferObject::Unbind(GL_ELEMENT_ARRAY_BUFFER);
		// The first Unbind() adds a call (1 + 1 = 2); the second finds 0 recorded and adds none.
		EXPECT_EQ(calls.bindBuffer(), 2);

		// Unknown is unbound in GL all the same.
		indices.Bind();
		GLBufferObject::ForgetBinding(GL_ELEMENT_ARRAY_BUFFER);
		GLBufferObject::Unbind(GL_ELEMENT_ARRAY_BUFFER);
		// Bind() and the Unbind() after forgetting make one call each, 2 + 2 = 4. ForgetBinding()
		// itself calls nothing in GL.
		EXPECT_EQ(calls.bindBuffer(), 4);
		EXPECT_EQ(bound(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0u);

		glBindVertexArray(0);
		glDeleteVertexArrays(1, &vertexArray);
		EXPECT_TRUE(noGLError());
	}
}
