/*
 * Records how each vertex attribute is read and from which buffer, without calling GL. Init()
 * opens a slot, SetVboParameters() and SetVbo() fill it, and SetIbo() adds the index buffer.
 * Object ids are stored beside the buffer pointers, so layouts can be compared without touching
 * the buffers.
 */
#include "Vorn/Graphics/RHI/GL/GLVertexFormat.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/RHI/GL/GLBufferObject.h"
#include "Vorn/ServiceLocator.h"

#include <epoxy/gl.h>

namespace Vorn::RHI::GL
{
	namespace
	{
		/** Read once: the device does not change while programs exist. */
		std::int32_t maxVertexAttribStride = 0;
		bool maxVertexAttribStrideRead = false;
	}

	GLVertexFormat::Attribute::Attribute() noexcept
		: _vbo(nullptr), _vboObjectId(0), _vboPointer(nullptr), _index(0), _size(-1), _type(GL_FLOAT), _vboStride(0), _offset(0),
		  _enabled(false), _normalized(false)
	{
	}

	void GLVertexFormat::Attribute::SetVboParameters(std::int32_t stride, const void* pointer)
	{
		const std::int32_t maxStride = GetMaxVertexAttribStride();
		// A limit of 0 means none is known and the stride passes as it is. With a limit of 2048, a
		// stride of 4096 becomes 2048.
		if (maxStride >= 1 && stride > maxStride) {
			LOGW("Vertex attribute stride ({}) is bigger than the maximum value supported ({})", stride, maxStride);
			stride = maxStride;
		}
		_vboStride = stride;
		_vboPointer = pointer;
	}

	void GLVertexFormat::Attribute::SetVbo(const GLBufferObject* vbo) noexcept
	{
		_vbo = vbo;
		// The id is copied now, so reading it later does not need the buffer to be alive; 0 stands
		// for no buffer.
		_vboObjectId = (vbo != nullptr ? vbo->GetObjectId() : 0);
	}

	void GLVertexFormat::Attribute::Init(std::uint32_t location, std::int32_t size, std::uint32_t type) noexcept
	{
		_vbo = nullptr;
		_vboObjectId = 0;
		_vboPointer = nullptr;
		_index = location;
		_size = size;
		_type = type;
		// GL takes a stride of 0 as tightly packed, which holds until SetVboParameters() sets
		// another.
		_vboStride = 0;
		_offset = 0;
		_enabled = true;
		_normalized = false;
	}

	std::int32_t GLVertexFormat::Attribute::GetMaxVertexAttribStride() noexcept
	{
		if (!maxVertexAttribStrideRead) {
			maxVertexAttribStride = ServiceLocator::Get().GetRhiCapabilities().GetValue(RhiCapabilitiesBase::IntValues::MaxVertexAttribStride);
			maxVertexAttribStrideRead = true;
		}
		return maxVertexAttribStride;
	}

	void GLVertexFormat::Attribute::ResetMaxVertexAttribStride() noexcept
	{
		maxVertexAttribStrideRead = false;
	}

	GLVertexFormat::GLVertexFormat() noexcept : _ibo(nullptr), _iboObjectId(0)
	{
		for (std::uint32_t i = 0; i < MaxAttributes; i++) {
			_attributes[i]._index = i;
		}
	}

	void GLVertexFormat::SetIbo(const GLBufferObject* ibo) noexcept
	{
		_ibo = ibo;
		_iboObjectId = (ibo != nullptr ? ibo->GetObjectId() : 0);
	}

	void GLVertexFormat::Reset() noexcept
	{
		// Only the flag is cleared. The other fields keep their old values, so a slot should go
		// through Init() before it is used again.
		for (Attribute& attribute : _attributes) {
			attribute._enabled = false;
		}
		_ibo = nullptr;
		_iboObjectId = 0;
	}
}
