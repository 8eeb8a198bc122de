#pragma once

#include "Shared/Containers/StringView.h"
#include "Vorn/Graphics/Material.h"
#include "Vorn/Graphics/RHI/RenderBackend.h"
#include "Vorn/Graphics/RenderBuffersManager.h"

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

		/**
			The camera uniforms, one name after another: the registry holds them for every program
			(CommitCameraUniforms()), so the materials leave them out.
		*/
		static constexpr char CameraUniformNames[] = "uProjectionMatrix\0uViewMatrix\0";

		/** The binary shader cache, the streaming buffers and the vertex-array pool; each must not exist yet. */
		static void CreateMinimal(Haxel::Containers::StringView shaderCacheDirname, bool useBufferMapping, bool usePersistentMapping,
			std::uint32_t vboSize, std::uint32_t iboSize, std::uint32_t vaoPoolSize);
		/**
			What CreateMinimal() did not create (from the application's configuration), then the
			uniform blocks' range allocator (AllocateUniformRange()), the command pool, the batcher
			(sized by the device's uniform blocks), the default camera, which becomes the current one,
			and the eight built-in programs, each from the binary shader cache or compiled (the batched
			ones with the largest batch the device's uniform blocks hold), the batched ones registered
			as the batched variants of the others. The default camera looks at the window's drawable.
			A program that cannot be compiled is logged at the Fatal level and left failed.
		*/
		static void Create(std::uint32_t renderCommandPoolSize, const RHI::RhiCapabilitiesBase& capabilities);
		/**
			Frees everything created, the default programs first, logging "Rendering resources
			disposed". The registry can be created again afterwards.
		*/
		static void Dispose();

		// Null while not created.
		static RenderBuffersManager* GetBuffersManager() noexcept;
		static RenderCommandPool* GetRenderCommandPool() noexcept;
		static RenderBatcher* GetRenderBatcher() noexcept;
		static Camera* GetDefaultCamera() noexcept;
		/** The camera whose matrices the programs receive: a viewport's own or the default camera. */
		static Camera* GetCurrentCamera() noexcept;
		/** Null selects the default camera. */
		static void SetCurrentCamera(Camera* camera) noexcept;
		/**
			While a texture target is drawn the projection is flipped vertically where the backend's
			textures start at the bottom (RHI::RenderState::TextureRowsStartAtTheBottom()); elsewhere
			the request changes nothing.
		*/
		static void SetProjectionFlipped(bool projectionFlipped) noexcept;
		static bool IsProjectionFlipped() noexcept;
		/**
			Each build has its own cache and pool (the Vulkan build's keep nothing); see RenderBackend.h.
			The registry installs them for the backend's own use (BinaryShaderCache::Get(),
			RenderVaoPool::Get()) while they exist.
		*/
		static BinaryShaderCache* GetBinaryShaderCache() noexcept;
		static RenderVaoPool* GetVaoPool() noexcept;

		/**
			Records `batchedShader` as the program that draws batches of `shader`'s commands, unless
			`shader` has one already (a registration is never replaced). False when it was not recorded.
		*/
		static bool RegisterBatchedShader(const RHI::ShaderProgram* shader, RHI::ShaderProgram* batchedShader);
		/**
			Forgets the batched program of `shader`; true when there was one. The owner of a program
			calls it before the program is reset or destroyed (Shader, and the registry for its own).
		*/
		static bool UnregisterBatchedShader(const RHI::ShaderProgram* shader);
		/** The batched program of `shader`, or null. */
		static RHI::ShaderProgram* FindBatchedShader(const RHI::ShaderProgram* shader) noexcept;
		/**
			Forgets what the camera uniforms of `shaderProgram` were last given. The owner of a program
			calls it before the program is reset or destroyed (Shader, and the registry for its own).
		*/
		static void RemoveCameraUniformData(const RHI::ShaderProgram* shaderProgram);

		/**
			The built-in program of `type` (Sprite to BatchedMeshSpritesNoTexture); null when it was
			not made. Custom has none.
		*/
		static RHI::ShaderProgram* GetDefaultShaderProgram(Material::ShaderProgramType type) noexcept;
		/**
			Takes `program` as the built-in program of `type`, replacing (and destroying) the previous
			one, whose batched pair is forgotten with it.
		*/
		static void SetDefaultShaderProgram(Material::ShaderProgramType type, std::unique_ptr<RHI::ShaderProgram> program);

		/**
			Brings the camera uniforms of every program up to date with the current camera and the
			flip state: copies the matrices the programs read and marks what changed for upload. The
			viewports call it before each queue is drawn.
		*/
		static void UpdateCameraUniforms();
		/**
			Uploads the camera uniforms of `program` when they changed, making its record on the first
			draw (a program without both camera uniforms gets none and is asked again at its next draw).
		*/
		static void CommitCameraUniforms(RHI::ShaderProgram* program);
		/** Whether `program` has a camera-uniform record. */
		static bool HasCameraUniformData(const RHI::ShaderProgram* program) noexcept;
		/** The projection and the view matrix every program's camera uniforms read, 32 floats. */
		static const float* GetCameraMatrices() noexcept;

		/**
			Six indices (two triangles) for each of as many quads as the streaming index buffer holds
			(at most 15999, so that every index fits 16 bits); built at the first call and shared.
		*/
		static const std::uint16_t* GetQuadIndices();
		/** The quads one draw may hold: those GetQuadIndices() has, at most the vertices of the streaming vertex buffer. */
		static std::int32_t GetMaxQuadCount();

		/** `bytes` of this frame's streaming uniform buffer, aligned for a uniform-buffer range; empty without buffers. */
		static RenderBuffersManager::Parameters AllocateUniformRange(std::uint32_t bytes);
	};
}
