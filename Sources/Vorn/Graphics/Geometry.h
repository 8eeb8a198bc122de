#pragma once

#include "Vorn/Graphics/RHI/RenderBackend.h"
#include "Vorn/Graphics/RenderBuffersManager.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	/**
		The vertices and indices of one render command: how many, which primitives, and where they
		come from. Three sources, in this order of precedence: a range shared by the owner (a buffer
		several commands draw from), the geometry's own buffer (static meshes), or this frame's range
		of the streaming buffers, into which the host data is copied at every commit. Indices are
		16-bit. Embedded in every render command; main thread only.

		Host pointers are borrowed: their owner keeps them alive and unchanged while the command is
		committed. Streaming ranges live for one frame (see RenderBuffersManager).
	*/
	class Geometry
	{
	public:
		using Parameters = RenderBuffersManager::Parameters;

		Geometry();
		/** Releases the own buffers. */
		~Geometry();

		Geometry(const Geometry&) = delete;
		Geometry& operator=(const Geometry&) = delete;

		/** Draws `numVertices` vertices of `primitiveType` (DrawFlags.h), from vertex `firstVertex`. */
		void SetDrawParameters(std::uint32_t primitiveType, std::uint32_t firstVertex, std::uint32_t numVertices) noexcept
		{
			_primitiveType = primitiveType;
			_firstVertex = firstVertex;
			_numVertices = numVertices;
		}
		void SetPrimitiveType(std::uint32_t primitiveType) noexcept
		{
			_primitiveType = primitiveType;
		}
		void SetFirstVertex(std::uint32_t firstVertex) noexcept
		{
			_firstVertex = firstVertex;
		}
		void SetNumVertices(std::uint32_t numVertices) noexcept
		{
			_numVertices = numVertices;
		}
		/** Floats of one vertex (2 by default). */
		void SetNumElementsPerVertex(std::uint32_t numElements) noexcept
		{
			_numElementsPerVertex = numElements;
		}
		/** Draws `numIndices` indices from index `firstIndex`; 0 indices draws vertices in order. */
		void SetIndexDrawParameters(std::uint32_t numIndices, std::uint16_t firstIndex) noexcept
		{
			_numIndices = numIndices;
			_firstIndex = firstIndex;
		}
		void SetNumIndices(std::uint32_t numIndices) noexcept
		{
			_numIndices = numIndices;
		}
		/** Vertices copied at each commit; null for none. Marks the vertices changed. */
		void SetHostVertexPointer(const float* vertices) noexcept
		{
			_hostVertexPointer = vertices;
			_verticesDirty = true;
		}
		/** Indices copied at each commit; null for none. Marks the indices changed. */
		void SetHostIndexPointer(const std::uint16_t* indices) noexcept
		{
			_hostIndexPointer = indices;
			_indicesDirty = true;
		}

		/** Gives the geometry its own vertex buffer of `numFloats` floats with `usage` (BufferFlags.h); a previous one is released. */
		void CreateCustomVbo(std::uint32_t numFloats, std::uint32_t usage);
		/** Its own index buffer of `numIndices` indices. */
		void CreateCustomIbo(std::uint32_t numIndices, std::uint32_t usage);
		/** Draws from `parameters` (owned by the caller, alive while drawn) instead of its own vertices; null stops. */
		void SetSharedVboParams(const Parameters* parameters) noexcept
		{
			_sharedVboParams = parameters;
		}
		void SetSharedIboParams(const Parameters* parameters) noexcept
		{
			_sharedIboParams = parameters;
		}

		/**
			Writable memory for `numFloats` floats this frame: the shared range when set, else the range
			taken this frame already, else a new streaming range aligned to `numFloatsAlignment` floats.
			Not for a geometry with its own buffer ("_vbo == nullptr" is asserted). Null when no memory
			could be had (logged).
		*/
		float* AcquireVertexPointer(std::uint32_t numFloats, std::uint32_t numFloatsAlignment);
		/** The own buffer mapped for writing (with the streaming buffers' mapping flags). */
		float* AcquireVertexPointer();
		/** Ends the writing: an own buffer is flushed and unmapped; the memory pointer is forgotten either way. */
		void ReleaseVertexPointer();
		/** Writable memory for `numIndices` indices this frame, as AcquireVertexPointer() (asserts "_ibo == nullptr"). */
		std::uint16_t* AcquireIndexPointer(std::uint32_t numIndices);
		std::uint16_t* AcquireIndexPointer();
		void ReleaseIndexPointer();

		/** Copies the host vertices where the draw reads them, when they changed (at every commit for streamed ones). */
		void CommitVertices();
		/** The same for the host indices. */
		void CommitIndices();

		std::uint32_t GetPrimitiveType() const noexcept
		{
			return _primitiveType;
		}
		std::uint32_t GetFirstVertex() const noexcept
		{
			return _firstVertex;
		}
		std::uint32_t GetNumVertices() const noexcept
		{
			return _numVertices;
		}
		std::uint32_t GetNumElementsPerVertex() const noexcept
		{
			return _numElementsPerVertex;
		}
		std::uint16_t GetFirstIndex() const noexcept
		{
			return _firstIndex;
		}
		std::uint32_t GetNumIndices() const noexcept
		{
			return _numIndices;
		}
		const float* GetHostVertexPointer() const noexcept
		{
			return _hostVertexPointer;
		}
		const std::uint16_t* GetHostIndexPointer() const noexcept
		{
			return _hostIndexPointer;
		}
		RHI::BufferObject* GetVbo() const noexcept
		{
			return _vbo.get();
		}
		RHI::BufferObject* GetIbo() const noexcept
		{
			return _ibo.get();
		}
		/** The geometry's own vertex range (its buffer's or this frame's streaming range). */
		const Parameters& GetVboParams() const noexcept
		{
			return _vboParams;
		}
		const Parameters& GetIboParams() const noexcept
		{
			return _iboParams;
		}
		const Parameters* GetSharedVboParams() const noexcept
		{
			return _sharedVboParams;
		}
		const Parameters* GetSharedIboParams() const noexcept
		{
			return _sharedIboParams;
		}
		/** The range a draw reads: the shared one when set, else the own one. */
		const Parameters& GetVboParamsInUse() const noexcept
		{
			return (_sharedVboParams != nullptr ? *_sharedVboParams : _vboParams);
		}
		const Parameters& GetIboParamsInUse() const noexcept
		{
			return (_sharedIboParams != nullptr ? *_sharedIboParams : _iboParams);
		}
		bool AreVerticesDirty() const noexcept
		{
			return _verticesDirty;
		}
		bool AreIndicesDirty() const noexcept
		{
			return _indicesDirty;
		}
		void SetVerticesDirty(bool dirty) noexcept
		{
			_verticesDirty = dirty;
		}
		void SetIndicesDirty(bool dirty) noexcept
		{
			_indicesDirty = dirty;
		}

	private:
		// What the batcher reads of every command's geometry each frame (whether neighbours join a
		// run, whether a batch needs indices) comes first: one cache line, wherever the geometry
		// starts in its command.
		std::uint32_t _primitiveType;
		std::uint32_t _numIndices;
		std::uint32_t _firstVertex;
		std::uint32_t _numVertices;
		std::uint32_t _numElementsPerVertex;
		std::uint16_t _firstIndex;
		const float* _hostVertexPointer;
		const std::uint16_t* _hostIndexPointer;

		std::unique_ptr<RHI::BufferObject> _vbo;
		std::uint32_t _vboUsage;
		Parameters _vboParams;
		const Parameters* _sharedVboParams;

		std::unique_ptr<RHI::BufferObject> _ibo;
		std::uint32_t _iboUsage;
		Parameters _iboParams;
		const Parameters* _sharedIboParams;

		bool _verticesDirty;
		bool _indicesDirty;

		/** Copies `bytes` of `source` into the own buffer or this frame's range; see CommitVertices(). */
		static void Upload(RenderBuffersManager::BufferTypes type, RHI::BufferObject* ownBuffer, std::uint32_t usage, Parameters& parameters,
			const Parameters* sharedParameters, const void* source, std::uint32_t bytes, std::uint32_t alignment);
		static std::uint8_t* MapOwnBuffer(RenderBuffersManager::BufferTypes type, RHI::BufferObject& buffer, Parameters& parameters);
		static void UnmapOwnBuffer(RHI::BufferObject& buffer, Parameters& parameters);
	};
}
