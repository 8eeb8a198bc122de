#pragma once

#include "Vorn/Graphics/Geometry.h"
#include "Vorn/Graphics/Material.h"
#include "Vorn/Graphics/RHI/RenderBackend.h"
#include "Vorn/Primitives/Matrix4x4.h"
#include "Vorn/Primitives/Rect.h"

#include <cstdint>

namespace Vorn
{
	/**
		One draw: a material (program, textures, blending, uniform values), a geometry, a model matrix,
		a layer and a visit order, and the 64-bit sort key the render queue orders by. Drawable nodes
		own one each, game renderers keep their own or take them from the command pool, the batcher
		builds merged ones. Every frame each queued command is committed (its data copied where the
		device reads it) and then issued (drawn). Main thread only.
	*/
	class alignas(64) RenderCommand
	{
	public:
		/** The name of the per-command block of non-batched programs and of the instance array of batched ones. */
		static constexpr const char* InstanceBlockName = "InstanceBlock";
		static constexpr const char* InstancesBlockName = "InstancesBlock";
		/** Depth step between two layers, 1/65535. */
		static constexpr float LayerStep = 1.0f / 65535.0f;

		RenderCommand();
		~RenderCommand();

		RenderCommand(const RenderCommand&) = delete;
		RenderCommand& operator=(const RenderCommand&) = delete;

		/** Copies `transformation` (it may be this command's own matrix); the next commit sends it. */
		void SetTransformation(const Matrix4x4f& transformation) noexcept;
		/** The identity matrix. */
		void SetTransformation() noexcept;

		/** Looks the instance uniforms up again in the material's caches (after its program changed). */
		void ResolveInstanceUniforms();
		/**
			Looks the instance uniforms up again when the material's program changed since they were
			last resolved (nothing without a program): afterwards the references below are current.
		*/
		void RefreshUniformLookups()
		{
			// The batcher asks for every command it takes: the unchanged case is two compares here.
			if (_material.GetShaderProgram() != nullptr && _shaderVersion != _material.GetShaderVersion()) [[unlikely]] {
				ResolveInstanceUniforms();
			}
		}
		/** The "InstanceBlock" cache, looked up again when the program changed; null without a program or block. */
		RHI::UniformBlockCache* GetInstanceBlock()
		{
			if (_material.GetShaderProgram() == nullptr) {
				return nullptr;
			}
			RefreshUniformLookups();
			return _instanceBlock;
		}
		/**
			Takes over the state `other`'s sort hash covers (textures, blending and the state byte,
			each through the material's setters so that the dirty flag follows), its transparency, its
			layer and its visit order.
		*/
		void CopyMaterialState(const RenderCommand& other);

		/** Copies vertices, indices, the model matrix and the uniform blocks where the device reads them. Needs a program. */
		void Commit();
		/** Commits only the model matrix and the layer's depth (done by Commit() when it changed). */
		void CommitTransformation()
		{
			if (!_transformationCommitted) {
				CommitChangedTransformation();
			}
		}
		/** Uploads the camera uniforms of the material's program when they changed; the queue calls it when the program changes. */
		void CommitCameraUniforms();
		/** Draws the committed command: textures, program, uniforms, scissor, vertex layout, draw call. Defined per backend. */
		void Issue();

		std::uint64_t GetSortKey() const noexcept
		{
			return _sortKey;
		}
		void SetSortKey(std::uint64_t sortKey) noexcept
		{
			_sortKey = sortKey;
		}
		std::uint32_t GetTieBreakId() const noexcept
		{
			return _tieBreakId;
		}
		void SetTieBreakId(std::uint32_t tieBreakId) noexcept
		{
			_tieBreakId = tieBreakId;
		}
		std::uint16_t GetLayer() const noexcept
		{
			return _layer;
		}
		void SetLayer(std::uint16_t layer) noexcept
		{
			_layer = layer;
		}
		std::uint16_t GetVisitOrder() const noexcept
		{
			return _visitOrder;
		}
		void SetVisitOrder(std::uint16_t visitOrder) noexcept
		{
			_visitOrder = visitOrder;
		}
		/** 0 draws once without instancing, a positive value that many instances, a negative value nothing. */
		std::int32_t GetInstanceCount() const noexcept
		{
			return _instanceCount;
		}
		void SetInstanceCount(std::int32_t instanceCount) noexcept
		{
			_instanceCount = instanceCount;
		}
		bool IsTransformationCommitted() const noexcept
		{
			return _transformationCommitted;
		}
		bool HasInstanceBlock() const noexcept
		{
			return _hasInstanceBlock;
		}
		/** Applied while the command is drawn when its width and height are positive. */
		const Recti& GetScissorRect() const noexcept
		{
			return _scissorRect;
		}
		void SetScissorRect(const Recti& rect) noexcept
		{
			_scissorRect = rect;
			_hasScissorRect = (rect != Recti());
		}
		/** Whether the scissor rectangle is other than all zero (the default). */
		bool HasScissorRect() const noexcept
		{
			return _hasScissorRect;
		}
		const Matrix4x4f& GetTransformation() const noexcept
		{
			return _modelMatrix;
		}
		Material& GetMaterial() noexcept
		{
			return _material;
		}
		const Material& GetMaterial() const noexcept
		{
			return _material;
		}
		Geometry& GetGeometry() noexcept
		{
			return _geometry;
		}
		const Geometry& GetGeometry() const noexcept
		{
			return _geometry;
		}

		// The instance uniforms as last resolved; null when the program has none of them.
		RHI::UniformCache* GetModelMatrixUniform() const noexcept
		{
			return _modelMatrixUniform;
		}
		RHI::UniformBlockCache* GetInstancesBlock() const noexcept
		{
			return _instancesBlock;
		}
		/** The "InstanceBlock" as last resolved, without looking it up again (see RefreshUniformLookups()). */
		RHI::UniformBlockCache* GetResolvedInstanceBlock() const noexcept
		{
			return _instanceBlock;
		}
		/**
			Whether the references were resolved for the material's current program and the
			transformation is committed: what the batcher then reads of this command (the instance
			block's bytes) is final for the frame.
		*/
		bool IsReadyForBatching() const noexcept
		{
			return _transformationCommitted && _shaderVersion == _material.GetShaderVersion() && _material.GetShaderProgram() != nullptr;
		}
		/**
			The "InstanceBlock" bytes when the command is ready for batching and its instance block
			starts the material's block data (as the engine's programs have it), read from the first
			cache line alone; null otherwise (they are then reached through GetInstanceBlock()).
		*/
		const std::uint8_t* GetReadyInstanceData() const noexcept
		{
			return (_instanceBlockFirst && IsReadyForBatching() ? _material.GetUniformBlocksData() : nullptr);
		}
		RHI::UniformCache* GetTexRectUniform() const noexcept
		{
			return _texRectUniform;
		}
		RHI::UniformCache* GetSpriteSizeUniform() const noexcept
		{
			return _spriteSizeUniform;
		}
		RHI::UniformCache* GetColorUniform() const noexcept
		{
			return _colorUniform;
		}
		RHI::UniformCache* GetPalOffsetUniform() const noexcept
		{
			return _palOffsetUniform;
		}

	private:
		/** CommitTransformation() once the transformation changed. */
		void CommitChangedTransformation();

		// Each frame the queue reads every command it is given, and the batcher every one it merges,
		// while thousands of commands lie cold in memory: what they read is packed into the first
		// cache line, these 32 bytes and the material's first 32 (its sort state, its program and
		// where its block data starts, which is where a sprite's instance block is). The batcher reads
		// one more line, the geometry's counts at its start; what only drawing reads comes after.
		std::uint64_t _sortKey;
		std::uint32_t _tieBreakId;
		/** The material's shader version when the references were resolved; never resolved at first. */
		std::uint32_t _shaderVersion;
		std::uint16_t _layer;
		std::uint16_t _visitOrder;
		bool _transformationCommitted;
		bool _hasInstanceBlock;
		/** Whether the scissor rectangle is other than all zero: runs compare rectangles only then. */
		bool _hasScissorRect;
		/** Whether the resolved instance block is the material's first block, whose bytes start its block data. */
		bool _instanceBlockFirst;
		RHI::UniformBlockCache* _instanceBlock;
		Material _material;
		Geometry _geometry;
		std::int32_t _instanceCount;
		Recti _scissorRect;
		RHI::UniformBlockCache* _instancesBlock;
		RHI::UniformCache* _modelMatrixUniform;
		RHI::UniformCache* _texRectUniform;
		RHI::UniformCache* _spriteSizeUniform;
		RHI::UniformCache* _colorUniform;
		RHI::UniformCache* _palOffsetUniform;
		Matrix4x4f _modelMatrix;
	};
}
