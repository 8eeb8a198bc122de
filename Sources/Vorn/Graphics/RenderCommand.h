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

		// What the queue and the batcher read of every command each frame lies in its first two cache
		// lines: the key and layer, the scissor rectangle, the instance block, then the material's
		// own state (the sort hash, the blending, the program) and its first uniform block's cache.
		// The geometry's counts follow the material; what the frame does not read comes last.
		std::uint64_t _sortKey;
		std::uint32_t _tieBreakId;
		/** The material's shader version when the references were resolved; never resolved at first. */
		std::uint32_t _shaderVersion;
		std::uint16_t _layer;
		std::uint16_t _visitOrder;
		std::int32_t _instanceCount;
		bool _transformationCommitted;
		bool _hasInstanceBlock;
		Recti _scissorRect;
		RHI::UniformBlockCache* _instanceBlock;
		Material _material;
		Geometry _geometry;
		RHI::UniformBlockCache* _instancesBlock;
		RHI::UniformCache* _modelMatrixUniform;
		RHI::UniformCache* _texRectUniform;
		RHI::UniformCache* _spriteSizeUniform;
		RHI::UniformCache* _colorUniform;
		RHI::UniformCache* _palOffsetUniform;
		Matrix4x4f _modelMatrix;
	};
}
