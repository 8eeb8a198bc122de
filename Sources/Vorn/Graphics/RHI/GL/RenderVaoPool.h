#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Graphics/RHI/GL/GLVertexArrayObject.h"
#include "Vorn/Graphics/RHI/GL/GLVertexFormat.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	/**
		The OpenGL build's vertex-array pool: a fixed number of vertex-array objects, each set up for
		one vertex format (attribute layout, vertex buffers and index buffer). A draw asks for its
		program's format with BindVao(); an array that holds that format is bound as it is, otherwise
		the least recently bound array is set up again. A frame with a handful of layouts therefore
		sets up attribute pointers only when a layout is first met. Owned by the render resources, which
		install it for the backend's draws (Get()); main thread only.
	*/
	class RenderVaoPool
	{
	public:
		using VertexFormat = RHI::GL::GLVertexFormat;

		/** Room for `vaoPoolSize` arrays (at least one); the first is made at once for a format without attributes and bound. */
		explicit RenderVaoPool(std::uint32_t vaoPoolSize);
		/** Deletes the arrays, the last made first. */
		~RenderVaoPool();

		/**
			The process's pool, which the render resources own and install here while it exists; null
			otherwise. Draws reach it here, not through the render core.
		*/
		static RenderVaoPool* Get() noexcept;
		static void Install(RenderVaoPool* pool) noexcept;

		RenderVaoPool(const RenderVaoPool&) = delete;
		RenderVaoPool& operator=(const RenderVaoPool&) = delete;

		/**
			Makes an array holding `vertexFormat` current, with the format's index buffer (or none) as
			its element-array binding. Every enabled attribute of the format has its vertex buffer set.
		*/
		void BindVao(const VertexFormat& vertexFormat);

		/** Arrays the pool holds at most. */
		std::uint32_t GetSize() const noexcept
		{
			return _size;
		}
		/** Arrays made so far. */
		std::uint32_t GetCount() const noexcept
		{
			return std::uint32_t(_vaoPool.size());
		}
		/** The GL name of the array that holds `vertexFormat` now, or 0 when none does. */
		std::uint32_t FindVaoHandle(const VertexFormat& vertexFormat) const noexcept;

		/** The key records are found by: equal formats have equal hashes. */
		static std::uint64_t HashFormat(const VertexFormat& vertexFormat) noexcept;

	private:
		struct VaoBinding
		{
			std::unique_ptr<RHI::GL::GLVertexArrayObject> object;
			std::uint64_t lastBindTime = 0;
			std::uint64_t formatHash = 0;
			VertexFormat format;
		};

		Haxel::Containers::SmallVector<VaoBinding, 0> _vaoPool;
		std::uint32_t _size;
		std::uint64_t _bindCounter;

		/** The first record holding `vertexFormat` (hashed to `hash`), or null. */
		const VaoBinding* Find(const VertexFormat& vertexFormat, std::uint64_t hash) const noexcept;
		/** Sets `binding`'s array up for `vertexFormat`; the array is bound already. */
		static void SetupVertexAttributes(VaoBinding& binding, const VertexFormat& vertexFormat, std::uint64_t hash);
	};
}
