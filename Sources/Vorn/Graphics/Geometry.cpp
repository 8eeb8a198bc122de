/*
 * Decides which memory a geometry's vertices and indices are written to, and copies host data
 * there. Callers either take a pointer, fill it and release it, or set a host pointer and let a
 * commit do the copy through Upload(). Both paths share one Parameters record per buffer, whose
 * mapBase is non-null only between acquiring and releasing. Releasing clears mapBase but keeps the
 * offset and size, so a draw can still find the range.
 */
#include "Vorn/Graphics/Geometry.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/RHI/DrawFlags.h"
#include "Vorn/Graphics/RenderResources.h"

#include <cstring>

namespace Vorn
{
	namespace
	{
		using BufferTypes = RenderBuffersManager::BufferTypes;

		/** How an own buffer is mapped when the streaming buffers are not: only what is written is flushed. */
		constexpr std::uint32_t OwnMapFlags = RHI::MapFlags::Write | RHI::MapFlags::InvalidateBuffer | RHI::MapFlags::FlushExplicit;

		std::uint32_t mapFlagsOf(BufferTypes type) noexcept
		{
			const RenderBuffersManager* manager = RenderResources::GetBuffersManager();
			const std::uint32_t flags = (manager != nullptr ? manager->GetSpecifications(type).mapFlags : 0);
			return (flags != 0 ? flags : OwnMapFlags);
		}

		// Chooses the path in Upload(): non-zero mapping flags for this buffer type mean own
		// buffers are written through a mapping, otherwise through BufferData() and
		// BufferSubData().
		bool mapsBuffers(BufferTypes type) noexcept
		{
			const RenderBuffersManager* manager = RenderResources::GetBuffersManager();
			return manager != nullptr && manager->GetSpecifications(type).mapFlags != 0;
		}

		/** Where streamed indices start: the streaming index buffers' alignment, 2 bytes without them. */
		std::uint32_t indexAlignment() noexcept
		{
			const RenderBuffersManager* manager = RenderResources::GetBuffersManager();
			return (manager != nullptr ? manager->GetSpecifications(BufferTypes::ElementArray).alignment : 2);
		}

		/** This frame's range of `bytes` in the streaming buffers of `type`; empty (logged) when there is none. */
		RenderBuffersManager::Parameters acquireStreaming(BufferTypes type, std::uint32_t bytes, std::uint32_t alignment)
		{
			RenderBuffersManager* manager = RenderResources::GetBuffersManager();
			if (manager == nullptr) {
				LOGE("No streaming buffers to take {} bytes from", bytes);
				return {};
			}
			return manager->AcquireMemory(type, bytes, alignment);
		}
	}

	Geometry::Geometry()
		: _primitiveType(RHI::PrimitiveType::Triangles), _numIndices(0), _firstVertex(0), _numVertices(0), _numElementsPerVertex(2), _firstIndex(0),
		  _hostVertexPointer(nullptr), _hostIndexPointer(nullptr), _vboUsage(RHI::BufferUsage::StaticDraw), _sharedVboParams(nullptr),
		  _iboUsage(RHI::BufferUsage::StaticDraw), _sharedIboParams(nullptr), _verticesDirty(true), _indicesDirty(true)
	{
	}

	Geometry::~Geometry() = default;

	void Geometry::CreateCustomVbo(std::uint32_t numFloats, std::uint32_t usage)
	{
		_vbo = std::make_unique<RHI::BufferObject>(RHI::BufferTarget::Array);
		_vboUsage = usage;
		// A float takes 4 bytes, so 24 floats give a range of 96 bytes at offset 0, not mapped
		// yet.
		_vboParams = Parameters{_vbo.get(), numFloats * 4, 0, nullptr};
		_vbo->BufferData(_vboParams.size, nullptr, usage);
		// The new storage holds no data, so the next commit has to copy even if the host pointer
		// has not changed.
		_verticesDirty = true;
	}

	void Geometry::CreateCustomIbo(std::uint32_t numIndices, std::uint32_t usage)
	{
		_ibo = std::make_unique<RHI::BufferObject>(RHI::BufferTarget::ElementArray);
		_iboUsage = usage;
		// An index takes 2 bytes, so 36 indices give 72 bytes.
		_iboParams = Parameters{_ibo.get(), numIndices * 2, 0, nullptr};
		_ibo->BufferData(_iboParams.size, nullptr, usage);
		_indicesDirty = true;
	}

	// Maps the whole buffer once and remembers the address in `parameters`, so a second call
	// before UnmapOwnBuffer() returns the same pointer. A range of size 0 is never mapped and
	// gives null without a log line.
	std::uint8_t* Geometry::MapOwnBuffer(BufferTypes type, RHI::BufferObject& buffer, Parameters& parameters)
	{
		if (parameters.mapBase == nullptr && parameters.size > 0) {
			parameters.mapBase = static_cast<std::uint8_t*>(buffer.MapBufferRange(0, parameters.size, mapFlagsOf(type)));
			if (parameters.mapBase == nullptr) {
				LOGE("Cannot map a buffer of {} bytes", parameters.size);
			}
		}
		return parameters.mapBase;
	}

	void Geometry::UnmapOwnBuffer(RHI::BufferObject& buffer, Parameters& parameters)
	{
		if (parameters.mapBase != nullptr) {
			// With explicit flushing, writes reach the buffer only for ranges flushed before the
			// unmap. The whole range is flushed, as the amount the caller wrote is not tracked.
			buffer.FlushMappedBufferRange(parameters.offset, parameters.size);
			buffer.Unmap();
		}
		parameters.mapBase = nullptr;
	}

	float* Geometry::AcquireVertexPointer(std::uint32_t numFloats, std::uint32_t numFloatsAlignment)
	{
		HX_DEBUG_ASSERT(_vbo == nullptr);
		if (_vbo != nullptr) {
			return reinterpret_cast<float*>(MapOwnBuffer(BufferTypes::Array, *_vbo, _vboParams));
		}
		if (_sharedVboParams != nullptr) {
			// The shared record is copied anew at each call, so a change made by its owner is
			// picked up here.
			_vboParams = *_sharedVboParams;
		} else if (_vboParams.mapBase == nullptr) {
			// Reached only when no range is held. Both sizes go from floats to bytes: an alignment
			// of 2 floats becomes 8 bytes.
			_vboParams = acquireStreaming(BufferTypes::Array, numFloats * 4, numFloatsAlignment * 4);
		}
		return (_vboParams.mapBase != nullptr ? reinterpret_cast<float*>(_vboParams.mapBase + _vboParams.offset) : nullptr);
	}

	float* Geometry::AcquireVertexPointer()
	{
		if (_vbo == nullptr) {
			LOGE("The geometry has no vertex buffer of its own to map");
			return nullptr;
		}
		return reinterpret_cast<float*>(MapOwnBuffer(BufferTypes::Array, *_vbo, _vboParams));
	}

	void Geometry::ReleaseVertexPointer()
	{
		if (_vbo != nullptr) {
			UnmapOwnBuffer(*_vbo, _vboParams);
		} else {
			// Forgetting the address makes the next acquire take a new range; the offset and size
			// stay for the draw.
			_vboParams.mapBase = nullptr;
		}
	}

	std::uint16_t* Geometry::AcquireIndexPointer(std::uint32_t numIndices)
	{
		HX_DEBUG_ASSERT(_ibo == nullptr);
		if (_ibo != nullptr) {
			return reinterpret_cast<std::uint16_t*>(MapOwnBuffer(BufferTypes::ElementArray, *_ibo, _iboParams));
		}
		// Unlike the vertex version, taking index memory marks the indices changed, so a later
		// commit with a host pointer copies them again.
		_indicesDirty = true;
		if (_sharedIboParams != nullptr) {
			_iboParams = *_sharedIboParams;
		} else if (_iboParams.mapBase == nullptr) {
			_iboParams = acquireStreaming(BufferTypes::ElementArray, numIndices * 2, indexAlignment());
		}
		return (_iboParams.mapBase != nullptr ? reinterpret_cast<std::uint16_t*>(_iboParams.mapBase + _iboParams.offset) : nullptr);
	}

	std::uint16_t* Geometry::AcquireIndexPointer()
	{
		if (_ibo == nullptr) {
			LOGE("The geometry has no index buffer of its own to map");
			return nullptr;
		}
		return reinterpret_cast<std::uint16_t*>(MapOwnBuffer(BufferTypes::ElementArray, *_ibo, _iboParams));
	}

	void Geometry::ReleaseIndexPointer()
	{
		if (_ibo != nullptr) {
			UnmapOwnBuffer(*_ibo, _iboParams);
		} else {
			_iboParams.mapBase = nullptr;
		}
	}

	// Writes to exactly one destination: the own buffer if there is one, else the shared range,
	// else a streaming range. `parameters` is updated to describe that destination, and its
	// mapBase is null again on return.
	void Geometry::Upload(BufferTypes type, RHI::BufferObject* ownBuffer, std::uint32_t usage, Parameters& parameters, const Parameters* sharedParameters,
		const void* source, std::uint32_t bytes, std::uint32_t alignment)
	{
		if (ownBuffer != nullptr) {
			// Never more than both the host data and the buffer hold.
			const std::uint32_t copied = (bytes < parameters.size ? bytes : parameters.size);
			if (!mapsBuffers(type)) {
				// Respecifying the store with null lets the driver hand out fresh memory instead
				// of waiting for draws that still read the old one. The old contents are lost, so
				// bytes past `copied` are undefined: 64 bytes of host data in a 96-byte buffer
				// leave the last 32 unset.
				ownBuffer->BufferData(parameters.size, nullptr, usage);
				if (copied > 0) {
					ownBuffer->BufferSubData(parameters.offset, copied, source);
				}
				return;
			}
			if (std::uint8_t* mapped = MapOwnBuffer(type, *ownBuffer, parameters); mapped != nullptr && copied > 0) {
				std::memcpy(mapped, source, copied);
			}
			// Runs even when nothing was copied, so the buffer never stays mapped after a commit;
			// if the mapping failed, it does nothing.
			UnmapOwnBuffer(*ownBuffer, parameters);
			return;
		}

		if (sharedParameters != nullptr) {
			parameters = *sharedParameters;
		} else if (parameters.mapBase == nullptr) {
			// A range acquired earlier and not yet released is reused; only without one is new
			// streaming memory taken.
			parameters = acquireStreaming(type, bytes, alignment);
		}
		if (parameters.mapBase != nullptr) {
			// A shared range smaller than the host data takes what fits.
			const std::uint32_t copied = (sharedParameters != nullptr && parameters.size < bytes ? parameters.size : bytes);
			std::memcpy(parameters.mapBase + parameters.offset, source, copied);
		}
		// Ends the hold on the range, so that the next streamed commit acquires again instead of
		// writing into this one.
		parameters.mapBase = nullptr;
	}

	void Geometry::CommitVertices()
	{
		if (_hostVertexPointer == nullptr || !_verticesDirty) {
			return;
		}
		// Four vertices of 4 floats make 4 * 4 * 4 = 64 bytes, aligned to one vertex, 16 bytes.
		// The copy starts at the host pointer itself; _firstVertex does not shift it.
		const std::uint32_t bytes = _numElementsPerVertex * _numVertices * 4;
		Upload(BufferTypes::Array, _vbo.get(), _vboUsage, _vboParams, _sharedVboParams, _hostVertexPointer, bytes, _numElementsPerVertex * 4);
		// Streamed vertices go into a new range every frame: they are copied at every commit.
		if (_vbo != nullptr) {
			_verticesDirty = false;
		}
	}

	void Geometry::CommitIndices()
	{
		if (_hostIndexPointer == nullptr || !_indicesDirty) {
			return;
		}
		const std::uint32_t bytes = _numIndices * 2;
		Upload(BufferTypes::ElementArray, _ibo.get(), _iboUsage, _iboParams, _sharedIboParams, _hostIndexPointer, bytes, indexAlignment());
		// As with vertices, only an own buffer keeps its contents between commits, so only then
		// can the next copy be skipped.
		if (_ibo != nullptr) {
			_indicesDirty = false;
		}
	}
}
