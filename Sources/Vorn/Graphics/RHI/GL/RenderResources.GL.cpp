/*
 * Owns the process-wide binary shader cache and vertex-array pool from CreateBackendMinimal() to
 * DisposeBackend(). The getters lend raw pointers, which are null outside that span.
 */
#include "Vorn/Graphics/RenderResources.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/RHI/GL/BinaryShaderCache.h"
#include "Vorn/Graphics/RHI/GL/RenderVaoPool.h"

#include <memory>

namespace Vorn
{
	namespace
	{
		std::unique_ptr<BinaryShaderCache> _binaryShaderCache;
		std::unique_ptr<RenderVaoPool> _vaoPool;
	}

	void RenderResources::CreateBackendMinimal(Haxel::Containers::StringView shaderCacheDirname, std::uint32_t vaoPoolSize)
	{
		HX_DEBUG_ASSERT(_binaryShaderCache == nullptr);
		// Creating again without disposing first keeps the existing object and ignores the new
		// argument.
		if (_binaryShaderCache == nullptr) {
			_binaryShaderCache = std::make_unique<BinaryShaderCache>(shaderCacheDirname);
		}
		HX_DEBUG_ASSERT(_vaoPool == nullptr);
		if (_vaoPool == nullptr) {
			_vaoPool = std::make_unique<RenderVaoPool>(vaoPoolSize);
		}
	}

	void RenderResources::DisposeBackend()
	{
		// Destroying the pool deletes GL arrays, so the context must still be current.
		_vaoPool.reset();
		_binaryShaderCache.reset();
	}

	BinaryShaderCache* RenderResources::GetBinaryShaderCache() noexcept
	{
		return _binaryShaderCache.get();
	}

	RenderVaoPool* RenderResources::GetVaoPool() noexcept
	{
		return _vaoPool.get();
	}
}
