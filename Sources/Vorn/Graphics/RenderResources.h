#pragma once

#include "Shared/Containers/StringView.h"

#include <cstdint>

namespace Vorn
{
	class BinaryShaderCache;
	class Camera;
	class RenderBatcher;
	class RenderBuffersManager;
	class RenderCommandPool;
	class RenderVaoPool;

	namespace RHI
	{
		class RhiCapabilitiesBase;
	}

	/**
		The rendering resources shared by every viewport: buffers, pools, the batcher and the default
		camera. Start-up creates them in two steps (CreateMinimal(), then Create() when the scene
		graph is on) and shutdown disposes them before the graphics device goes away. Process-wide,
		main thread only.
	*/
	class RenderResources
	{
	public:
		RenderResources() = delete;

		/** The binary shader cache, the streaming buffers and the vertex-array pool; each must not exist yet. */
		static void CreateMinimal(Haxel::Containers::StringView shaderCacheDirname, bool useBufferMapping, bool usePersistentMapping,
			std::uint32_t vboSize, std::uint32_t iboSize, std::uint32_t vaoPoolSize);
		/** What CreateMinimal() did not create: the command pool, the batcher (sized by the device's uniform blocks) and the default camera. */
		static void Create(std::uint32_t renderCommandPoolSize, const RHI::RhiCapabilitiesBase& capabilities);
		/** Frees everything created, logging "Rendering resources disposed". */
		static void Dispose();

		// Null while not created.
		static RenderBuffersManager* GetBuffersManager() noexcept;
		static RenderCommandPool* GetRenderCommandPool() noexcept;
		static RenderBatcher* GetRenderBatcher() noexcept;
		static Camera* GetDefaultCamera() noexcept;
		/** Each build has its own cache (the Vulkan build's keeps nothing); see RenderBackend.h. */
		static BinaryShaderCache* GetBinaryShaderCache() noexcept;
		static RenderVaoPool* GetVaoPool() noexcept;
	};
}
