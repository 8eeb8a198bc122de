/*
 * Creates, binds and deletes GL vertex arrays and skips binds that would change nothing. All
 * objects share boundVertexArray, the name last bound, with 0 for none.
 */
#include "Vorn/Graphics/RHI/GL/GLVertexArrayObject.h"

#include "Vorn/Graphics/RHI/GL/GLBufferObject.h"

#include <epoxy/gl.h>

namespace Vorn::RHI::GL
{
	namespace
	{
		std::uint32_t boundVertexArray = 0;
	}

	GLVertexArrayObject::GLVertexArrayObject() : _glHandle(0)
	{
		glGenVertexArrays(1, &_glHandle);
	}

	GLVertexArrayObject::~GLVertexArrayObject()
	{
		if (boundVertexArray == _glHandle) {
			glBindVertexArray(0);
			boundVertexArray = 0;
			// The element-array binding was this array's: what GL holds now is not what was recorded.
			GLBufferObject::ForgetBinding(GL_ELEMENT_ARRAY_BUFFER);
		}
		glDeleteVertexArrays(1, &_glHandle);
	}

	bool GLVertexArrayObject::Bind()
	{
		// False tells the caller that the element-array binding, which belongs to the array, did
		// not change either.
		if (boundVertexArray == _glHandle) {
			return false;
		}
		glBindVertexArray(_glHandle);
		boundVertexArray = _glHandle;
		return true;
	}

	std::uint32_t GLVertexArrayObject::GetBoundHandle() noexcept
	{
		return boundVertexArray;
	}

	void GLVertexArrayObject::ResetBinding() noexcept
	{
		// Clears the record only; GL is not called.
		boundVertexArray = 0;
	}
}
