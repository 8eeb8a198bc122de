#include "Vorn/Graphics/RenderResources.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/Camera.h"
#include "Vorn/Graphics/RenderBatcher.h"
#include "Vorn/Graphics/RenderBuffersManager.h"
#include "Vorn/Graphics/RenderCommandPool.h"
#include "Vorn/Base/HashMap.h"
#include "Vorn/Graphics/RHI/RenderBackend.h"

#include <cstring>
#include <memory>

namespace Vorn
{
	namespace
	{
		/** Uniform space of one batch buffer when the device reports no limit. */
		constexpr std::uint32_t FallbackUniformBlockSize = 16384;

		std::unique_ptr<BinaryShaderCache> _binaryShaderCache;
		std::unique_ptr<RenderVaoPool> _vaoPool;
		std::unique_ptr<RenderBuffersManager> _buffersManager;
		std::unique_ptr<RenderCommandPool> _renderCommandPool;
		std::unique_ptr<RenderBatcher> _renderBatcher;
		std::unique_ptr<Camera> _defaultCamera;
		Camera* _currentCamera = nullptr;
		bool _projectionFlipped = false;

		constexpr std::uint32_t DefaultProgramCount = std::uint32_t(Material::ShaderProgramType::Custom);
		std::unique_ptr<RHI::ShaderProgram> _defaultShaderPrograms[DefaultProgramCount];

		/** The camera uniforms of one program, pointing at the process-wide matrices. */
		struct CameraUniformData
		{
			RHI::ShaderUniforms shaderUniforms;
			/** The camera whose matrices were last marked for upload. */
			const Camera* camera = nullptr;
			std::uint32_t updateFrameProjectionMatrix = 0;
			std::uint32_t updateFrameViewMatrix = 0;
			bool projectionFlipped = false;
		};

		constexpr char CameraUniformNames[] = "uProjectionMatrix\0uViewMatrix\0";
		constexpr const char* ProjectionMatrixName = "uProjectionMatrix";
		constexpr const char* ViewMatrixName = "uViewMatrix";

		/** The projection (first 16 floats) and the view matrix that every program's camera uniforms read. */
		alignas(16) float cameraMatrices[32] = {};

		/**
			Lives from first use to the end of the process, as programs may outlive Dispose(); never
			destroyed, because programs destroyed at exit still leave it.
		*/
		HashMap<const RHI::ShaderProgram*, RHI::ShaderProgram*>& batchedShaders()
		{
			static auto* map = new HashMap<const RHI::ShaderProgram*, RHI::ShaderProgram*>(63);
			return *map;
		}

		/** Like batchedShaders(): programs destroyed at exit still leave it. */
		HashMap<const RHI::ShaderProgram*, std::unique_ptr<CameraUniformData>>& cameraUniformDataMap()
		{
			static auto* map = new HashMap<const RHI::ShaderProgram*, std::unique_ptr<CameraUniformData>>(63);
			return *map;
		}

		bool isLinkedWithIntrospection(const RHI::ShaderProgram* program) noexcept
		{
			return program != nullptr && program->GetStatus() == RHI::ShaderProgram::Status::LinkedWithIntrospection;
		}

		void markDirty(RHI::ShaderUniforms& uniforms, const char* name)
		{
			if (RHI::UniformCache* uniform = uniforms.GetUniform(name); uniform != nullptr) {
				RHI::UniformCommits::MarkDirty(*uniform);
			}
		}
	}

	void RenderResources::CreateMinimal(Haxel::Containers::StringView shaderCacheDirname, bool useBufferMapping, bool usePersistentMapping,
		std::uint32_t vboSize, std::uint32_t iboSize, std::uint32_t vaoPoolSize)
	{
		HX_DEBUG_ASSERT(_binaryShaderCache == nullptr);
		if (_binaryShaderCache == nullptr) {
			_binaryShaderCache = std::make_unique<BinaryShaderCache>(shaderCacheDirname);
		}
		HX_DEBUG_ASSERT(_vaoPool == nullptr);
		if (_vaoPool == nullptr) {
			_vaoPool = std::make_unique<RenderVaoPool>(vaoPoolSize);
		}
		HX_DEBUG_ASSERT(_buffersManager == nullptr);
		if (_buffersManager == nullptr) {
			_buffersManager = std::make_unique<RenderBuffersManager>(useBufferMapping, usePersistentMapping, vboSize, iboSize);
		}
	}

	void RenderResources::Create(std::uint32_t renderCommandPoolSize, const RHI::RhiCapabilitiesBase& capabilities)
	{
		RHI::UniformCommits::SetRangeAllocator(&AllocateUniformRange);
		if (_renderCommandPool == nullptr) {
			_renderCommandPool = std::make_unique<RenderCommandPool>(renderCommandPoolSize);
		}
		if (_renderBatcher == nullptr) {
			const std::int32_t blockSize = capabilities.GetValue(RHI::RhiCapabilitiesBase::IntValues::UsedUniformBlockSize);
			RenderBatcher::UboMaxSize = (blockSize > 0 ? std::uint32_t(blockSize) : FallbackUniformBlockSize);
			_renderBatcher = std::make_unique<RenderBatcher>();
		}
		if (_defaultCamera == nullptr) {
			_defaultCamera = std::make_unique<Camera>();
		}
		_currentCamera = _defaultCamera.get();
	}

	void RenderResources::Dispose()
	{
		RHI::UniformCommits::SetRangeAllocator(nullptr);
		for (std::unique_ptr<RHI::ShaderProgram>& program : _defaultShaderPrograms) {
			program.reset();
		}
		HX_DEBUG_ASSERT(cameraUniformDataMap().empty());
		_currentCamera = nullptr;
		_projectionFlipped = false;
		_defaultCamera.reset();
		_renderBatcher.reset();
		_renderCommandPool.reset();
		_vaoPool.reset();
		_binaryShaderCache.reset();
		_buffersManager.reset();
		LOGI("Rendering resources disposed");
	}

	bool RenderResources::RegisterBatchedShader(const RHI::ShaderProgram* shader, RHI::ShaderProgram* batchedShader)
	{
		HX_FATAL_ASSERT(shader != nullptr);
		HX_FATAL_ASSERT(batchedShader != nullptr);
		HX_FATAL_ASSERT(shader != batchedShader);
		if (shader == nullptr || batchedShader == nullptr || shader == batchedShader) {
			return false;
		}
		return batchedShaders().tryEmplace(shader, batchedShader).second;
	}

	bool RenderResources::UnregisterBatchedShader(const RHI::ShaderProgram* shader)
	{
		HX_DEBUG_ASSERT(shader != nullptr);
		return batchedShaders().erase(shader);
	}

	RHI::ShaderProgram* RenderResources::FindBatchedShader(const RHI::ShaderProgram* shader) noexcept
	{
		auto found = batchedShaders().find(shader);
		return (found != batchedShaders().end() ? found->second : nullptr);
	}

	void RenderResources::RemoveCameraUniformData(const RHI::ShaderProgram* shaderProgram)
	{
		cameraUniformDataMap().erase(shaderProgram);
	}

	bool RenderResources::HasCameraUniformData(const RHI::ShaderProgram* program) noexcept
	{
		return cameraUniformDataMap().contains(program);
	}

	const float* RenderResources::GetCameraMatrices() noexcept
	{
		return cameraMatrices;
	}

	void RenderResources::UpdateCameraUniforms()
	{
		const Camera* camera = GetCurrentCamera();
		if (camera == nullptr) {
			return;
		}
		std::memcpy(cameraMatrices, camera->GetProjection().Data(), 16 * sizeof(float));
		std::memcpy(cameraMatrices + 16, camera->GetView().Data(), 16 * sizeof(float));
		if (_projectionFlipped && RHI::RenderState::TextureRowsStartAtTheBottom()) {
			// The clip-space y row: a texture target is drawn upside down, as GL reads textures.
			for (std::uint32_t column = 0; column < 4; column++) {
				cameraMatrices[column * 4 + 1] = -cameraMatrices[column * 4 + 1];
			}
		}

		for (auto& entry : cameraUniformDataMap()) {
			CameraUniformData& data = *entry.second;
			if (data.camera == camera) {
				if (data.updateFrameProjectionMatrix < camera->GetUpdateFrameProjectionMatrix() || data.projectionFlipped != _projectionFlipped) {
					markDirty(data.shaderUniforms, ProjectionMatrixName);
				}
				if (data.updateFrameViewMatrix < camera->GetUpdateFrameViewMatrix()) {
					markDirty(data.shaderUniforms, ViewMatrixName);
				}
			} else {
				if (isLinkedWithIntrospection(entry.first)) {
					RHI::UniformCommits::MarkAllDirty(data.shaderUniforms);
				}
				data.camera = camera;
			}
			data.updateFrameProjectionMatrix = camera->GetUpdateFrameProjectionMatrix();
			data.updateFrameViewMatrix = camera->GetUpdateFrameViewMatrix();
			data.projectionFlipped = _projectionFlipped;
		}
	}

	void RenderResources::CommitCameraUniforms(RHI::ShaderProgram* program)
	{
		if (program == nullptr) {
			return;
		}
		auto& map = cameraUniformDataMap();
		if (auto found = map.find(program); found != map.end()) {
			found->second->shaderUniforms.CommitUniforms();
			return;
		}

		auto data = std::make_unique<CameraUniformData>();
		data->shaderUniforms.SetProgram(program, CameraUniformNames, nullptr);
		if (data->shaderUniforms.GetUniform(ProjectionMatrixName) == nullptr || data->shaderUniforms.GetUniform(ViewMatrixName) == nullptr) {
			return;
		}
		if (isLinkedWithIntrospection(program)) {
			// The caches take consecutive slices in slot order, the projection's slot coming first.
			data->shaderUniforms.SetUniformsDataPointer(reinterpret_cast<std::uint8_t*>(cameraMatrices));
			RHI::UniformCommits::MarkAllDirty(data->shaderUniforms);
			data->shaderUniforms.CommitUniforms();
		}
		const Camera* camera = GetCurrentCamera();
		data->camera = camera;
		if (camera != nullptr) {
			data->updateFrameProjectionMatrix = camera->GetUpdateFrameProjectionMatrix();
			data->updateFrameViewMatrix = camera->GetUpdateFrameViewMatrix();
		}
		data->projectionFlipped = _projectionFlipped;
		map.tryEmplace(program, std::move(data));
	}

	RHI::ShaderProgram* RenderResources::GetDefaultShaderProgram(Material::ShaderProgramType type) noexcept
	{
		const std::uint32_t index = std::uint32_t(type);
		return (index < DefaultProgramCount ? _defaultShaderPrograms[index].get() : nullptr);
	}

	void RenderResources::SetDefaultShaderProgram(Material::ShaderProgramType type, std::unique_ptr<RHI::ShaderProgram> program)
	{
		const std::uint32_t index = std::uint32_t(type);
		HX_DEBUG_ASSERT(index < DefaultProgramCount);
		if (index < DefaultProgramCount) {
			_defaultShaderPrograms[index] = std::move(program);
		}
	}

	RenderBuffersManager::Parameters RenderResources::AllocateUniformRange(std::uint32_t bytes)
	{
		if (_buffersManager == nullptr) {
			return {};
		}
		const std::uint32_t alignment = _buffersManager->GetSpecifications(RenderBuffersManager::BufferTypes::Uniform).alignment;
		return _buffersManager->AcquireMemory(RenderBuffersManager::BufferTypes::Uniform, bytes, alignment);
	}

	Camera* RenderResources::GetCurrentCamera() noexcept
	{
		return (_currentCamera != nullptr ? _currentCamera : _defaultCamera.get());
	}

	void RenderResources::SetCurrentCamera(Camera* camera) noexcept
	{
		_currentCamera = (camera != nullptr ? camera : _defaultCamera.get());
	}

	void RenderResources::SetProjectionFlipped(bool projectionFlipped) noexcept
	{
		_projectionFlipped = projectionFlipped;
	}

	bool RenderResources::IsProjectionFlipped() noexcept
	{
		return _projectionFlipped;
	}

	BinaryShaderCache* RenderResources::GetBinaryShaderCache() noexcept
	{
		return _binaryShaderCache.get();
	}

	RenderVaoPool* RenderResources::GetVaoPool() noexcept
	{
		return _vaoPool.get();
	}

	RenderBuffersManager* RenderResources::GetBuffersManager() noexcept
	{
		return _buffersManager.get();
	}

	RenderCommandPool* RenderResources::GetRenderCommandPool() noexcept
	{
		return _renderCommandPool.get();
	}

	RenderBatcher* RenderResources::GetRenderBatcher() noexcept
	{
		return _renderBatcher.get();
	}

	Camera* RenderResources::GetDefaultCamera() noexcept
	{
		return _defaultCamera.get();
	}
}
