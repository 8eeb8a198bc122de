#pragma once

#include <cstdint>

namespace Vorn::RHI::GL
{
	/**
		One GL vertex-array object. The array bound last is remembered process-wide; the vertex-array
		pool is the only code that binds arrays, so the record stays truthful. One context per process,
		main thread only.
	*/
	class GLVertexArrayObject
	{
	public:
		GLVertexArrayObject();
		/** Unbinds it when it is bound (the element-array record is then forgotten), then deletes it. */
		~GLVertexArrayObject();

		GLVertexArrayObject(const GLVertexArrayObject&) = delete;
		GLVertexArrayObject& operator=(const GLVertexArrayObject&) = delete;

		/** Binds the array unless the record holds it; true when GL was called. */
		bool Bind();

		std::uint32_t GetGLHandle() const noexcept
		{
			return _glHandle;
		}

		static std::uint32_t GetBoundHandle() noexcept;
		/** A new context: no array bound. */
		static void ResetBinding() noexcept;

	private:
		std::uint32_t _glHandle;
	};
}
