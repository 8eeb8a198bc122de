/*
 * Keeps a bounded set of vertex arrays, each set up for one vertex format, so that a repeated
 * layout costs a bind instead of a full attribute setup. BindVao() hashes the format and looks for
 * an exact match through Find(); failing that, it takes a new array or the least recently bound
 * one and has SetupVertexAttributes() rebuild it. _bindCounter is the clock for that choice. The
 * element-array binding lives inside the vertex array, so GLBufferObject's record of it must be
 * forgotten whenever the bound array changes.
 */
#include "Vorn/Graphics/RHI/GL/RenderVaoPool.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/RHI/GL/GLBufferObject.h"

#include <epoxy/gl.h>

namespace Vorn
{
	using RHI::GL::GLBufferObject;
	using RHI::GL::GLVertexArrayObject;

	namespace
	{
		/** The splitmix64 finaliser. */
		constexpr std::uint64_t mix(std::uint64_t z) noexcept
		{
			// Each step can be inverted, so different inputs give different results here.
			z ^= z >> 30;
			z *= 0xbf58476d1ce4e5b9ull;
			z ^= z >> 27;
			z *= 0x94d049bb133111ebull;
			z ^= z >> 31;
			return z;
		}

		constexpr std::uint64_t combine(std::uint64_t h, std::uint64_t v) noexcept
		{
			// The constant keeps zeros from hashing to zero, since mix(0) is 0. Mixing after each
			// value makes the order of the values count.
			return mix(h + 0x9e3779b97f4a7c15ull + v);
		}

		// Not owned: it must be replaced or set to null before the installed pool is destroyed.
		RenderVaoPool* installedPool = nullptr;

		bool sameAttribute(const RenderVaoPool::VertexFormat::Attribute& held, const RenderVaoPool::VertexFormat::Attribute& wanted) noexcept
		{
			// Two disabled slots match whatever their other fields hold, as those are never given
			// to GL.
			if (!held.IsEnabled()) {
				return !wanted.IsEnabled();
			}
			// Ids are compared, not pointers, because a new buffer can get the address of a
			// deleted one. An enabled slot without a buffer has id 0 and never matches, so its
			// layout is set up again at every bind.
			return wanted.IsEnabled() && held.GetVboObjectId() != 0 && held.GetVboObjectId() == wanted.GetVboObjectId()
				&& held.GetIndex() == wanted.GetIndex() && held.GetSize() == wanted.GetSize() && held.GetType() == wanted.GetType()
				&& held.IsNormalized() == wanted.IsNormalized() && held.GetStride() == wanted.GetStride()
				&& held.GetPointer() == wanted.GetPointer() && held.GetOffset() == wanted.GetOffset();
		}

		/** Binds the format's index buffer, or none, as the element-array binding unless the record holds it. */
		void bindIndexBuffer(const RenderVaoPool::VertexFormat& vertexFormat)
		{
			const GLBufferObject* ibo = vertexFormat.GetIbo();
			if (ibo != nullptr) {
				// Binding changes the process-wide record only, not the buffer.
				const_cast<GLBufferObject*>(ibo)->Bind();
			} else {
				GLBufferObject::Unbind(GL_ELEMENT_ARRAY_BUFFER);
			}
		}
	}

	RenderVaoPool* RenderVaoPool::Get() noexcept
	{
		return installedPool;
	}

	void RenderVaoPool::Install(RenderVaoPool* pool) noexcept
	{
		installedPool = pool;
	}

	RenderVaoPool::RenderVaoPool(std::uint32_t vaoPoolSize) : _size(vaoPoolSize), _bindCounter(0)
	{
		HX_DEBUG_ASSERT(vaoPoolSize >= 1);
		// At least one record is needed, since a full pool starts its search for a victim at
		// _vaoPool[0].
		if (_size < 1) {
			_size = 1;
		}
		_vaoPool.reserve(_size);
		// The first array exists and is bound from the start, for draws without attributes.
		BindVao(VertexFormat());
	}

	RenderVaoPool::~RenderVaoPool()
	{
		while (!_vaoPool.empty()) {
			_vaoPool.pop_back();
		}
	}

	std::uint64_t RenderVaoPool::HashFormat(const VertexFormat& vertexFormat) noexcept
	{
		std::uint64_t h = vertexFormat.GetIboObjectId();
		for (std::uint32_t i = 0; i < VertexFormat::MaxAttributes; i++) {
			const VertexFormat::Attribute& attribute = vertexFormat[i];
			// Skipped as in sameAttribute(), so that leftovers in a disabled slot cannot give
			// equal formats different hashes.
			if (!attribute.IsEnabled()) {
				continue;
			}
			h = combine(h, attribute.GetIndex());
			h = combine(h, attribute.GetVboObjectId());
			h = combine(h, (std::uint64_t(std::uint32_t(attribute.GetSize())) << 32) + attribute.GetType());
			// Packed without overlap: the normalized flag in bit 0, the offset in bits 1 to 32,
			// the stride from bit 33. A stride of 32 with offset 0, normalized, gives (32 << 33) +
			// 1.
			h = combine(h, (std::uint64_t(std::uint32_t(attribute.GetStride())) << 33) + (std::uint64_t(attribute.GetOffset()) << 1)
					+ (attribute.IsNormalized() ? 1 : 0));
			h = combine(h, std::uint64_t(reinterpret_cast<std::uintptr_t>(attribute.GetPointer())));
		}
		return h;
	}

	const RenderVaoPool::VaoBinding* RenderVaoPool::Find(const VertexFormat& vertexFormat, std::uint64_t hash) const noexcept
	{
		for (const VaoBinding& binding : _vaoPool) {
			// The hash only filters. Different formats can share one, so the slots are still
			// compared below; a false match would draw with the wrong layout.
			if (binding.formatHash != hash || binding.format.GetIboObjectId() != vertexFormat.GetIboObjectId()) {
				continue;
			}
			bool same = true;
			for (std::uint32_t i = 0; i < VertexFormat::MaxAttributes && same; i++) {
				same = sameAttribute(binding.format[i], vertexFormat[i]);
			}
			if (same) {
				return &binding;
			}
		}
		return nullptr;
	}

	std::uint32_t RenderVaoPool::FindVaoHandle(const VertexFormat& vertexFormat) const noexcept
	{
		const VaoBinding* binding = Find(vertexFormat, HashFormat(vertexFormat));
		// 0 means no array is held for this format. The lookup neither binds nor counts as a use.
		return (binding != nullptr ? binding->object->GetGLHandle() : 0);
	}

	void RenderVaoPool::BindVao(const VertexFormat& vertexFormat)
	{
		const std::uint64_t hash = HashFormat(vertexFormat);
		if (VaoBinding* found = const_cast<VaoBinding*>(Find(vertexFormat, hash)); found != nullptr) {
			if (found->object->Bind()) {
				// The element-array binding belongs to the vertex array just bound.
				GLBufferObject::ForgetBinding(GL_ELEMENT_ARRAY_BUFFER);
			}
			// Needed on a hit too: an index buffer bound while this array was current has replaced
			// the one it was set up with.
			bindIndexBuffer(vertexFormat);
			found->lastBindTime = ++_bindCounter;
			return;
		}

		VaoBinding* chosen = nullptr;
		if (_vaoPool.size() < _size) {
			VaoBinding& added = _vaoPool.emplace_back();
			added.object = std::make_unique<GLVertexArrayObject>();
			chosen = &added;
		} else {
			// The least recently bound; the earlier record on equal times.
			chosen = &_vaoPool[0];
			// Bind times of 7, 3 and 5 choose the second record.
			for (VaoBinding& binding : _vaoPool) {
				if (binding.lastBindTime < chosen->lastBindTime) {
					chosen = &binding;
				}
			}
		}

		const bool bindChanged = chosen->object->Bind();
		// Bound already means the binding record is out of step: the layout is rebuilt on the array bound.
		HX_DEBUG_ASSERT(bindChanged || _vaoPool.size() == 1);
		GLBufferObject::ForgetBinding(GL_ELEMENT_ARRAY_BUFFER);
		SetupVertexAttributes(*chosen, vertexFormat, hash);
		chosen->lastBindTime = ++_bindCounter;
	}

	void RenderVaoPool::SetupVertexAttributes(VaoBinding& binding, const VertexFormat& vertexFormat, std::uint64_t hash)
	{
		// A recycled array keeps the arrays its previous layout enabled: those the new one does not
		// use are turned off, so that no attribute reads a buffer of the old layout.
		for (std::uint32_t i = 0; i < VertexFormat::MaxAttributes; i++) {
			const VertexFormat::Attribute& previous = binding.format[i];
			// Compared by attribute index, so an array the new layout also uses in this slot stays
			// enabled.
			if (previous.IsEnabled() && !(vertexFormat[i].IsEnabled() && vertexFormat[i].GetIndex() == previous.GetIndex())) {
				glDisableVertexAttribArray(previous.GetIndex());
			}
		}

		// Stored only after the loop above, which still needs the previous layout.
		binding.format = vertexFormat;
		binding.formatHash = hash;
		for (std::uint32_t i = 0; i < VertexFormat::MaxAttributes; i++) {
			const VertexFormat::Attribute& attribute = binding.format[i];
			if (!attribute.IsEnabled()) {
				continue;
			}
			// glVertexAttribPointer() captures the buffer bound to GL_ARRAY_BUFFER at the time of
			// the call, so each attribute's buffer is bound first and the pointer is an offset
			// into it.
			if (attribute.GetVbo() != nullptr) {
				const_cast<GLBufferObject*>(attribute.GetVbo())->Bind();
			}
			const GLuint index = attribute.GetIndex();
			const GLint size = attribute.GetSize();
			const GLenum type = attribute.GetType();
			const GLsizei stride = attribute.GetStride();
			glEnableVertexAttribArray(index);
			// GL numbers its basic integer types consecutively from GL_BYTE to GL_UNSIGNED_INT;
			// GL_FLOAT comes right after and takes the other branch.
			if (type >= GL_BYTE && type <= GL_UNSIGNED_INT) {
				if (attribute.IsNormalized()) {
					// Normalized integers reach the shader as floats: an unsigned byte of 255
					// becomes 1.0.
					glVertexAttribPointer(index, size, type, GL_TRUE, stride, attribute.GetPointer());
				} else {
					// Integer attributes (a mesh index) stay integers.
					glVertexAttribIPointer(index, size, type, stride, attribute.GetPointer());
				}
			} else {
				glVertexAttribPointer(index, size, type, attribute.IsNormalized() ? GL_TRUE : GL_FALSE, stride, attribute.GetPointer());
			}
		}
		// Runs while the array is bound, so the array itself stores the index buffer.
		bindIndexBuffer(binding.format);
	}
}
