/*
 * Wraps one GL buffer and leaves out bind calls that would change nothing. The methods that fill,
 * map or flush a buffer go through Bind(), because the GL calls they use address whatever is bound
 * to the target. Bind() compares the buffer's name with a process-wide record, one slot per
 * target, and BindBufferRange() does the same with a second record for the uniform binding points.
 * Both records must follow GL exactly, so code that changes a binding elsewhere has to call
 * ForgetBinding(), and a new context needs ResetBindings().
 */
#include "Vorn/Graphics/RHI/GL/GLBufferObject.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/RHI/BufferFlags.h"

#include <epoxy/gl.h>

namespace Vorn::RHI::GL
{
	// The render core passes GL's own numbers (see BufferFlags.h).
	static_assert(BufferTarget::Array == GL_ARRAY_BUFFER && BufferTarget::ElementArray == GL_ELEMENT_ARRAY_BUFFER
		&& BufferTarget::Uniform == GL_UNIFORM_BUFFER);
	static_assert(BufferUsage::StreamDraw == GL_STREAM_DRAW && BufferUsage::StaticDraw == GL_STATIC_DRAW && BufferUsage::DynamicDraw == GL_DYNAMIC_DRAW);
	static_assert(MapFlags::Read == GL_MAP_READ_BIT && MapFlags::Write == GL_MAP_WRITE_BIT && MapFlags::InvalidateRange == GL_MAP_INVALIDATE_RANGE_BIT
		&& MapFlags::InvalidateBuffer == GL_MAP_INVALIDATE_BUFFER_BIT && MapFlags::FlushExplicit == GL_MAP_FLUSH_EXPLICIT_BIT
		&& MapFlags::Unsynchronized == GL_MAP_UNSYNCHRONIZED_BIT && MapFlags::Persistent == GL_MAP_PERSISTENT_BIT
		&& MapFlags::Coherent == GL_MAP_COHERENT_BIT);

	namespace
	{
		// One slot for each case of the mapping below, numbered 0 to 5. Another target needs its
		// own case and a larger count.
		constexpr std::uint32_t TargetCount = 6;

		/** The bound-buffer record's slot of a buffer target. */
		struct GLBufferObjectMappingFunc
		{
			std::uint32_t operator()(std::uint32_t target) const
			{
				switch (target) {
					case GL_ARRAY_BUFFER: return 0;
					case GL_ELEMENT_ARRAY_BUFFER: return 1;
					case GL_UNIFORM_BUFFER: return 2;
					case GL_PIXEL_PACK_BUFFER: return 3;
					case GL_PIXEL_UNPACK_BUFFER: return 4;
					case GL_TEXTURE_BUFFER: return 5;
					default:
						LOGF("No available case to handle buffer object target: 0x{:x}", target);
						return 0;
				}
			}
		};

		// Zero means nothing is bound, which is also the state of a fresh context.
		std::uint32_t boundBuffers[TargetCount] = {};
		GLBufferObject::BoundRange boundRanges[GLBufferObject::MaxIndexBufferRange];
		std::uint64_t lastObjectId = 0;
	}

	// The counter is raised before it is read, so the first buffer gets number 1 and 0 never names
	// a buffer.
	GLBufferObject::GLBufferObject(std::uint32_t target) : _glHandle(0), _objectId(++lastObjectId), _target(target), _size(0), _mapped(false)
	{
		glGenBuffers(1, &_glHandle);
	}

	GLBufferObject::~GLBufferObject()
	{
		// GL may hand out a deleted name again. If buffer 7 were deleted with 7 still on record, a
		// new buffer named 7 would look bound already and its Bind() would be skipped.
		std::uint32_t& bound = boundBuffers[GLBufferObjectMappingFunc()(_target)];
		if (bound == _glHandle) {
			glBindBuffer(_target, 0);
			bound = 0;
		}
		// Only the record needs clearing here: deleting a buffer makes GL drop its indexed
		// bindings in the current context.
		for (BoundRange& range : boundRanges) {
			if (range.glHandle == _glHandle) {
				range = BoundRange{};
			}
		}
		glDeleteBuffers(1, &_glHandle);
	}

	void GLBufferObject::Bind()
	{
		std::uint32_t& bound = boundBuffers[GLBufferObjectMappingFunc()(_target)];
		if (bound != _glHandle) {
			glBindBuffer(_target, _glHandle);
			bound = _glHandle;
		}
	}

	void GLBufferObject::BufferData(std::int64_t size, const void* data, std::uint32_t usage)
	{
		Bind();
		glBufferData(_target, GLsizeiptr(size), data, usage);
		_size = size;
	}

	void GLBufferObject::BufferSubData(std::int64_t offset, std::int64_t size, const void* data)
	{
		// The bytes must lie inside the store made earlier; this neither grows it nor changes
		// _size.
		Bind();
		glBufferSubData(_target, GLintptr(offset), GLsizeiptr(size), data);
	}

	void GLBufferObject::BufferStorage(std::int64_t size, const void* data, std::uint32_t flags)
	{
		Bind();
		// Immutable storage can be given to a buffer only once. Its contents may still change as
		// `flags` allow, but its size may not.
		glBufferStorage(_target, GLsizeiptr(size), data, flags);
		_size = size;
	}

	void* GLBufferObject::MapBufferRange(std::int64_t offset, std::int64_t length, std::uint32_t access)
	{
		HX_FATAL_ASSERT(_mapped == false);
		_mapped = true;
		Bind();
		return glMapBufferRange(_target, GLintptr(offset), GLsizeiptr(length), access);
	}

	void GLBufferObject::FlushMappedBufferRange(std::int64_t offset, std::int64_t length)
	{
		HX_FATAL_ASSERT(_mapped == true);
		Bind();
		// GL counts this offset from the start of the mapping, not of the buffer. With a mapping
		// that begins at byte 256, flushing bytes 320 to 383 takes offset 64 and length 64. The
		// mapping must have been made with FlushExplicit.
		glFlushMappedBufferRange(_target, GLintptr(offset), GLsizeiptr(length));
	}

	bool GLBufferObject::Unmap()
	{
		HX_FATAL_ASSERT(_mapped == true);
		_mapped = false;
		Bind();
		// After false the contents are undefined and have to be written again; the buffer counts
		// as unmapped either way.
		return glUnmapBuffer(_target) == GL_TRUE;
	}

	void GLBufferObject::BindBufferRange(std::uint32_t index, std::int64_t offset, std::int64_t size)
	{
		HX_DEBUG_ASSERT(_target == 0x8A11);
		// Other targets must not get past this point, as boundRanges describes uniform binding
		// points alone.
		if (_target != GL_UNIFORM_BUFFER) {
			return;
		}
		HX_DEBUG_ASSERT(index < MaxIndexBufferRange);
		if (index < MaxIndexBufferRange) {
			BoundRange& range = boundRanges[index];
			// Name, offset and size must all match. Binding bytes 256 to 511 of buffer 7 twice
			// makes one GL call, while moving on to offset 512 makes another.
			if (range.glHandle == _glHandle && range.offset == offset && range.size == size) {
				return;
			}
			range = BoundRange{_glHandle, offset, size};
		}
		// GL requires a size above 0 and an offset that is a multiple of the device's uniform
		// buffer offset alignment.
		glBindBufferRange(_target, index, _glHandle, GLintptr(offset), GLsizeiptr(size));
		// GL binds the buffer to the target's general binding point as well: a later Bind() of
		// another uniform buffer must not be skipped.
		boundBuffers[GLBufferObjectMappingFunc()(_target)] = _glHandle;
	}

	std::uint32_t GLBufferObject::GetBoundHandle(std::uint32_t target)
	{
		return boundBuffers[GLBufferObjectMappingFunc()(target)];
	}

	GLBufferObject::BoundRange GLBufferObject::GetBoundRange(std::uint32_t index) noexcept
	{
		return (index < MaxIndexBufferRange ? boundRanges[index] : BoundRange{});
	}

	void GLBufferObject::ForgetBinding(std::uint32_t target)
	{
		// The marker differs from 0 as well as from any buffer's name, so a following Unbind()
		// reaches GL too.
		boundBuffers[GLBufferObjectMappingFunc()(target)] = UnknownBinding;
	}

	void GLBufferObject::Unbind(std::uint32_t target)
	{
		std::uint32_t& bound = boundBuffers[GLBufferObjectMappingFunc()(target)];
		if (bound != 0) {
			glBindBuffer(target, 0);
			bound = 0;
		}
	}

	void GLBufferObject::ResetBindings() noexcept
	{
		// No GL calls are made: names recorded for the previous context mean nothing in the new
		// one.
		for (std::uint32_t& bound : boundBuffers) {
			bound = 0;
		}
		for (BoundRange& range : boundRanges) {
			range = BoundRange{};
		}
	}
}
