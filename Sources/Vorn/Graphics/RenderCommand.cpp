/*
 * Keeps a draw's model matrix, layer depth and instance uniforms in step with its material's
 * program, and copies its data to where the device reads it. Setting a matrix only clears a flag;
 * the work waits for the commit, which computes the depth, resolves the uniform references again
 * if the shader version differs, and writes the matrix through them. Those references belong to
 * the material's caches, so they are current only for the shader version they were resolved at.
 */
#include "Vorn/Graphics/RenderCommand.h"

#include "Vorn/Graphics/Camera.h"
#include "Vorn/Graphics/RenderResources.h"

#include <cstring>

namespace Vorn
{
	RenderCommand::RenderCommand()
		: _sortKey(0), _tieBreakId(0), _shaderVersion(0xFFFFFFFFu), _layer(0), _visitOrder(0), _transformationCommitted(false), _hasInstanceBlock(false),
		  _hasScissorRect(false), _instanceBlockFirst(false), _instanceBlock(nullptr), _instanceCount(0), _instancesBlock(nullptr), _modelMatrixUniform(nullptr),
		  _texRectUniform(nullptr), _spriteSizeUniform(nullptr), _colorUniform(nullptr), _palOffsetUniform(nullptr)
	{
	}

	RenderCommand::~RenderCommand() = default;

	// The Z of row 3 given here does not last: the commit overwrites it with the layer's depth.
	void RenderCommand::SetTransformation(const Matrix4x4f& transformation) noexcept
	{
		// The source may be this command's own matrix.
		std::memmove(&_modelMatrix, &transformation, sizeof(Matrix4x4f));
		_transformationCommitted = false;
	}

	void RenderCommand::SetTransformation() noexcept
	{
		_modelMatrix = Matrix4x4f();
		_transformationCommitted = false;
	}

	void RenderCommand::ResolveInstanceUniforms()
	{
		_instanceBlock = _material.shaderUniformBlocks.GetUniformBlock(InstanceBlockName);
		if (_instanceBlock != nullptr) {
			_instancesBlock = nullptr;
			_modelMatrixUniform = _instanceBlock->GetUniform("modelMatrix");
			_texRectUniform = _instanceBlock->GetUniform("texRect");
			_spriteSizeUniform = _instanceBlock->GetUniform("spriteSize");
			_colorUniform = _instanceBlock->GetUniform("color");
			_palOffsetUniform = _instanceBlock->GetUniform("palOffset");
		} else {
			// Without the per-command block the matrix is looked up among the plain uniforms, and
			// the sprite uniforms are cleared so that no pointer from an earlier program stays
			// behind.
			_instancesBlock = _material.shaderUniformBlocks.GetUniformBlock(InstancesBlockName);
			_modelMatrixUniform = _material.shaderUniforms.GetUniform("modelMatrix");
			_texRectUniform = nullptr;
			_spriteSizeUniform = nullptr;
			_colorUniform = nullptr;
			_palOffsetUniform = nullptr;
		}
		_hasInstanceBlock = (_instanceBlock != nullptr);
		_instanceBlockFirst = (_instanceBlock != nullptr && _instanceBlock == _material.shaderUniformBlocks.GetFirstUniformBlock());
		// Recording the version lets RefreshUniformLookups() skip the lookups until the program
		// changes.
		_shaderVersion = _material.GetShaderVersion();
	}

	// The program, uniform values, geometry, matrix and scissor rectangle are not taken over.
	void RenderCommand::CopyMaterialState(const RenderCommand& other)
	{
		const Material& source = other._material;
		for (std::uint32_t unit = 0; unit < Material::MaxTextures; unit++) {
			_material.SetBackendTexture(unit, source.GetTexture(unit));
		}
		_material.SetBlendingEnabled(source.IsBlendingEnabled());
		_material.SetBlendingFactors(source.GetSrcBlendingFactor(), source.GetDestBlendingFactor());
		_material.SetStateFlags(source.GetStateFlags());
		_layer = other._layer;
		_visitOrder = other._visitOrder;
	}

	void RenderCommand::CommitChangedTransformation()
	{
		// Layer 0 lies just in front of the camera's near plane, layer 65535 at its far plane.
		const Camera* camera = RenderResources::GetCurrentCamera();
		// With near 0 and far 1, layer 0 gives Z = 1/65535 and layer 65535 gives (1 - 1/65535) +
		// 1/65535 = 1.
		const float nearPlane = (camera != nullptr ? camera->GetNear() : Camera::DefaultNear);
		const float farPlane = (camera != nullptr ? camera->GetFar() : Camera::DefaultFar);
		_modelMatrix[3].Z = (farPlane - nearPlane - LayerStep) * float(_layer) * LayerStep + (nearPlane + LayerStep);

		if (_material.HasLinkedProgram()) {
			if (_shaderVersion != _material.GetShaderVersion()) {
				ResolveInstanceUniforms();
			}
			if (_modelMatrixUniform != nullptr) {
				_modelMatrixUniform->SetFloatVector(_modelMatrix.Data());
			}
			if (!_hasInstanceBlock) {
				// The program's plain uniforms are shared by every material that uses it: the next
				// draw sends all of this material's values, not only the changed ones.
				RHI::UniformCommits::MarkAllDirty(_material.shaderUniforms);
			}
		}
		_transformationCommitted = true;
	}

	void RenderCommand::Commit()
	{
		_geometry.CommitVertices();
		_geometry.CommitIndices();
		// Has to precede the uniform blocks: the matrix may be written into the instance block's
		// cache, and a later write would miss this commit's copy.
		CommitTransformation();
		if (_material.GetShaderProgram() != nullptr) {
			_material.shaderUniformBlocks.CommitUniformBlocks();
		}
	}

	void RenderCommand::CommitCameraUniforms()
	{
		RenderResources::CommitCameraUniforms(_material.GetShaderProgram());
	}
}
