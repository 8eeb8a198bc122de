#pragma once

#include "Shared/Containers/StringView.h"
#include "Vorn/Graphics/RHI/RenderBackend.h"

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

		/**
			Records `batchedShader` as the program that draws batches of `shader`'s commands, unless
			`shader` has one already (a registration is never replaced). False when it was not recorded.
		*/
		static bool RegisterBatchedShader(const RHI::ShaderProgram* shader, RHI::ShaderProgram* batchedShader);
		/** Forgets the batched program of `shader`; true when there was one. Programs call it when they are reset or destroyed. */
		static bool UnregisterBatchedShader(const RHI::ShaderProgram* shader);
		/** The batched program of `shader`, or null. */
		static RHI::ShaderProgram* FindBatchedShader(const RHI::ShaderProgram* shader) noexcept;
		/** Forgets what the camera uniforms of `shaderProgram` were last given; programs call it when they are reset or destroyed. */
		static void RemoveCameraUniformData(const RHI::ShaderProgram* shaderProgram);
	};
}
