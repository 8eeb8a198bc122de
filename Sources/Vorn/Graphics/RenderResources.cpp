#include "Vorn/Graphics/RenderResources.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/Camera.h"
#include "Vorn/Graphics/RenderBatcher.h"
#include "Vorn/Graphics/RenderBuffersManager.h"
#include "Vorn/Graphics/RenderCommandPool.h"
#include "Vorn/Base/HashMap.h"
#include "Vorn/Graphics/RHI/RenderBackend.h"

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

		/** Lives from first use to the end of the process, as programs may outlive Dispose(). */
		HashMap<const RHI::ShaderProgram*, RHI::ShaderProgram*>& batchedShaders()
		{
			static HashMap<const RHI::ShaderProgram*, RHI::ShaderProgram*> map(63);
			return map;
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
		if (_renderCommandPool == nullptr) {
			_renderCommandPool = std::make_unique<RenderCommandPool>(renderCommandPoolSize);
		}
		if (_renderBatcher == nullptr) {
			const std::int32_t blockSize = capabilities.GetValue(RHI::RhiCapabilitiesBase::IntValues::UsedUniformBlockSize);
			_renderBatcher = std::make_unique<RenderBatcher>(blockSize > 0 ? std::uint32_t(blockSize) : FallbackUniformBlockSize);
		}
		if (_defaultCamera == nullptr) {
			_defaultCamera = std::make_unique<Camera>();
		}
	}

	void RenderResources::Dispose()
	{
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
		// No program holds camera uniform data yet: the entries appear with a program's first draw.
		(void)shaderProgram;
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
