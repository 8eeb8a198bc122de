/*
 * Owns the shared objects of the render core and keeps the camera matrices in step with the
 * programs that read them. The objects come up in two stages: CreateMinimal() makes the shader
 * cache, the buffers and the VAO pool, and Create() adds whatever is still absent, then the
 * command pool, batcher, default camera and built-in programs. Per frame the order is
 * SetCurrentCamera() and SetProjectionFlipped(), then UpdateCameraUniforms(), which fills one
 * shared matrix array and marks stale uniforms, then CommitCameraUniforms() as programs change
 * during drawing. Two maps keyed by program address hold the batched twins and the camera
 * uniforms, so a program has to leave them before it is destroyed. Dispose() takes everything down
 * in an order that leaves no installed pointer behind.
 */
#include "Vorn/Graphics/RenderResources.h"

#include "Shared/Base/Log.h"
#include "Vorn/AppConfiguration.h"
#include "Vorn/Application.h"
#include "Vorn/Graphics/Camera.h"
#include "Vorn/Graphics/IGfxDevice.h"
#include "Vorn/Graphics/Shader.h"
#include "Vorn/Graphics/ShaderCatalogue.h"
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

		// Owned here, but also reachable through the pointer given to
		// BinaryShaderCache::Install(), which has to be cleared before this is reset. The VAO pool
		// follows the same rule.
		std::unique_ptr<BinaryShaderCache> _binaryShaderCache;
		std::unique_ptr<RenderVaoPool> _vaoPool;

		// Serves AllocateUniformRange(), and its buffer sizes bound the quad counts below.
		std::unique_ptr<RenderBuffersManager> _buffersManager;
		std::unique_ptr<RenderCommandPool> _renderCommandPool;
		std::unique_ptr<RenderBatcher> _renderBatcher;
		std::unique_ptr<Camera> _defaultCamera;
		// Borrowed, never owned. Null makes GetCurrentCamera() fall back to the default camera.
		Camera* _currentCamera = nullptr;
		bool _projectionFlipped = false;

		// Custom closes the range of built-in kinds: a kind below it indexes both the program
		// slots and the BuiltInPrograms table, so the enumerators and the table rows must keep the
		// same order.
		constexpr std::uint32_t DefaultProgramCount = std::uint32_t(Material::ShaderProgramType::Custom);
		std::unique_ptr<RHI::ShaderProgram> _defaultShaderPrograms[DefaultProgramCount];

		/** The built-in programs by kind: the label the binary shader cache keys on, the catalogue entry, the introspection. */
		struct BuiltInProgram
		{
			// Also the name in the log lines. Together with BuiltInProgramVersion it finds the
			// cached binary.
			const char* label;
			ShaderCompiler::EngineProgram entry;
			Shader::Introspection introspection;
		};
		// Row order carries meaning: row 4 is the batched form of row 0, row 5 of row 1, and so on
		// up to row 7 and row 3.
		constexpr BuiltInProgram BuiltInPrograms[DefaultProgramCount] = {
			{"Sprite", ShaderCompiler::EngineProgram::DefaultSprite, Shader::Introspection::Enabled},
			{"Sprite_NoTexture", ShaderCompiler::EngineProgram::DefaultSpriteNoTexture, Shader::Introspection::Enabled},
			{"MeshSprite", ShaderCompiler::EngineProgram::DefaultMeshSprite, Shader::Introspection::Enabled},
			{"MeshSprite_NoTexture", ShaderCompiler::EngineProgram::DefaultMeshSpriteNoTexture, Shader::Introspection::Enabled},
			{"Batched_Sprites", ShaderCompiler::EngineProgram::DefaultBatchedSprites, Shader::Introspection::NoUniformsInBlocks},
			{"Batched_Sprites_NoTexture", ShaderCompiler::EngineProgram::DefaultBatchedSpritesNoTexture, Shader::Introspection::NoUniformsInBlocks},
			{"Batched_MeshSprites", ShaderCompiler::EngineProgram::DefaultBatchedMeshSprites, Shader::Introspection::NoUniformsInBlocks},
			{"Batched_MeshSprites_NoTexture", ShaderCompiler::EngineProgram::DefaultBatchedMeshSpritesNoTexture, Shader::Introspection::NoUniformsInBlocks},
		};
		/** The first batched kind; the kind this many lower is the program it batches. */
		constexpr std::uint32_t FirstBatchedKind = 4;
		/** The version of the built-in programs' texts that cached binaries are written for. */
		constexpr std::uint64_t BuiltInProgramVersion = 13;

		/** Six indices per quad, 16 bits each. */
		constexpr std::uint32_t QuadIndexBytes = 12;
		/** Four vertices of 32 bytes per quad. */
		constexpr std::uint32_t QuadVertexBytes = 128;
		/** Quads whose indices all stay below 65536. */
		constexpr std::int32_t MaxIndexedQuads = 15999;
		// Built by the first GetQuadIndices() call and kept until Dispose(), so a later change of
		// the index buffer's size would not alter it.
		std::unique_ptr<std::uint16_t[]> _quadIndices;
		// Quads the index array holds; 0 until it is built.
		std::int32_t _quadCount = 0;

		/** The camera uniforms of one program, pointing at the process-wide matrices. */
		struct CameraUniformData
		{
			// For programs linked with introspection its data pointer is set once to
			// cameraMatrices; later updates change the floats in place and only mark the uniforms.
			RHI::ShaderUniforms shaderUniforms;
			/** The camera whose matrices were last marked for upload. */
			const Camera* camera = nullptr;
			// The camera's own change stamps as last seen. A greater stamp on the camera means
			// that its matrix has changed since.
			std::uint32_t updateFrameProjectionMatrix = 0;
			std::uint32_t updateFrameViewMatrix = 0;
			bool projectionFlipped = false;
		};

		// A program must have uniforms of both names to get an entry in the camera uniform map.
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

		// Only such programs have their camera uniforms pointed at the shared matrices, so only
		// theirs are marked or committed as a whole.
		bool isLinkedWithIntrospection(const RHI::ShaderProgram* program) noexcept
		{
			return program != nullptr && program->GetStatus() == RHI::ShaderProgram::Status::LinkedWithIntrospection;
		}

		// A name the program does not have is passed over.
		void markDirty(RHI::ShaderUniforms& uniforms, const char* name)
		{
			if (RHI::UniformCache* uniform = uniforms.GetUniform(name); uniform != nullptr) {
				RHI::UniformCommits::MarkDirty(*uniform);
			}
		}
	}

	namespace
	{
		// Picks how many instances one batch of a program may hold. A configured size comes first,
		// then the device's fixed size for large blocks, then a division of the block by the
		// instance stride. Whichever applies, a fixed size of the device caps it at the end. A
		// result of 0 means that no batch size is given to the compiler.
		std::int32_t chooseBatchSize(const char* label, const ShaderCompiler::ProgramVariant& variant, std::uint32_t configuredBatchSize,
			const RHI::RhiCapabilitiesBase& capabilities)
		{
			using IntValues = RHI::RhiCapabilitiesBase::IntValues;
			const std::int32_t usedBlockSize = capabilities.GetValue(IntValues::UsedUniformBlockSize);
			const std::int32_t fixedBatchSize = capabilities.GetValue(IntValues::FixedBatchSize);

			std::int32_t batchSize = 0;
			if (configuredBatchSize != 0) {
				// Not checked against the block size here; only the device's fixed size can still
				// lower it.
				batchSize = std::int32_t(configuredBatchSize);
			} else if (usedBlockSize >= 65536) {
				// From 64 KiB up nothing is divided: without a fixed size the result stays 0.
				batchSize = (fixedBatchSize >= 1 ? fixedBatchSize : 0);
			} else {
				// One instance's bytes: the element of the instance array (the batched blocks have no fixed
				// part), or the block itself where a program has no array.
				std::uint32_t instanceStride = 0;
				// Stops at the first block that yields a non-zero stride; later blocks do not
				// count.
				for (std::uint64_t i = 0; i < variant.blockCount && instanceStride == 0; i++) {
					const ShaderCompiler::UniformBlock& block = variant.blocks[i];
					instanceStride = (block.arrayStride != 0 ? block.arrayStride : block.size);
				}
				HX_DEBUG_ASSERT(instanceStride > 0);
				if (instanceStride > 0) {
					const std::int32_t alignment = capabilities.GetValue(IntValues::UniformBufferOffsetAlignment);
					std::uint32_t alignedStride = instanceStride;
					if (alignment >= 1) {
						// Rounds up to a multiple of the alignment in integer arithmetic: a stride
						// of 112 with alignment 256 gives (112 + 255) / 256 = 1, times 256 = 256.
						// An alignment of 0 or less leaves the stride as it is.
						alignedStride = (instanceStride + std::uint32_t(alignment) - 1) / std::uint32_t(alignment) * std::uint32_t(alignment);
					}
					// Rounds down, so a partly fitting instance is left out: 16384 / 256 gives 64
					// instances. A stride larger than the block gives 0.
					batchSize = (usedBlockSize > 0 ? usedBlockSize / std::int32_t(alignedStride) : 0);
					if (fixedBatchSize >= 1 && fixedBatchSize < batchSize) {
						batchSize = fixedBatchSize;
					}
					LOGI("Shader \"{}\" - instance stride: {} + {} align bytes, max batch size: {}", label, instanceStride, alignedStride - instanceStride,
						batchSize);
				}
			}
			// Covers the branches that did not look at the fixed size, and a result of 0: with a
			// fixed size of 10, a configured 50 becomes 10 and so does 0.
			if (fixedBatchSize >= 1 && (batchSize == 0 || batchSize > fixedBatchSize)) {
				batchSize = fixedBatchSize;
			}
			return batchSize;
		}

		/**
			Puts `program` in the place of the built-in program of `kind`. The one it replaces is
			destroyed, and first stops being the key of a batched pair and of camera uniforms: a later
			program at its address would find its batched twin and the old program's uniforms.
		*/
		void replaceDefaultProgram(std::uint32_t kind, std::unique_ptr<RHI::ShaderProgram> program)
		{
			std::unique_ptr<RHI::ShaderProgram>& slot = _defaultShaderPrograms[kind];
			// Both map entries go while the old program is still alive; the assignment below then
			// destroys it. No batched pair is registered for the new program here.
			if (slot != nullptr) {
				RenderResources::UnregisterBatchedShader(slot.get());
				RenderResources::RemoveCameraUniformData(slot.get());
			}
			slot = std::move(program);
		}

		/** What CreateMinimal() makes, each part only when it does not exist yet. */
		void createMissingMinimal(Haxel::Containers::StringView shaderCacheDirname, bool useBufferMapping, bool usePersistentMapping,
			std::uint32_t vboSize, std::uint32_t iboSize, std::uint32_t vaoPoolSize)
		{
			// The backend's programs and draws reach the cache and the pool through the backend's own
			// records (Get()), where the registry installs what it owns.
			if (_binaryShaderCache == nullptr) {
				_binaryShaderCache = std::make_unique<BinaryShaderCache>(shaderCacheDirname);
				BinaryShaderCache::Install(_binaryShaderCache.get());
			}
			// A manager made earlier by CreateMinimal() stays, with the sizes it was given then;
			// those passed now are ignored.
			if (_buffersManager == nullptr) {
				_buffersManager = std::make_unique<RenderBuffersManager>(useBufferMapping, usePersistentMapping, vboSize, iboSize);
			}
			if (_vaoPool == nullptr) {
				_vaoPool = std::make_unique<RenderVaoPool>(vaoPoolSize);
				RenderVaoPool::Install(_vaoPool.get());
			}
		}

		// Tries the binary cache first and compiles only on a miss. The result is a new program
		// that the caller owns.
		std::unique_ptr<RHI::ShaderProgram> createBuiltInProgram(std::uint32_t kind, const RHI::RhiCapabilitiesBase& capabilities)
		{
			const BuiltInProgram& builtIn = BuiltInPrograms[kind];
			const ShaderCompiler::ProgramVariant& variant = ShaderCompiler::GetEngineProgram(builtIn.entry).variants[0];
			auto program = std::make_unique<RHI::ShaderProgram>();
			// A hit skips the choice of a batch size altogether, so what the cached binary was
			// built with stays in force.
			if (Shader::LoadProgramFromCache(*program, builtIn.label, BuiltInProgramVersion, builtIn.introspection, variant)) {
				return program;
			}

			// Only the batched programs size their instance arrays; the others compile without a batch-size line.
			std::int32_t batchSize = 0;
			if (kind >= FirstBatchedKind) {
				batchSize = chooseBatchSize(builtIn.label, variant, GetApplication().GetAppConfiguration().fixedBatchSize, capabilities);
			}
			// The unbatched kinds pass 0 and so get this one attempt: the loop below needs at
			// least 2 to run.
			bool loaded = Shader::LoadProgram(*program, builtIn.label, builtIn.introspection, variant, batchSize);
			// A driver may refuse an array that fits the block on paper: smaller batches until one links.
			while (!loaded && batchSize >= 2) {
				// Lowered before the attempt, so the last try is with 1: a start of 3 compiles
				// with 3, 2 and 1.
				batchSize--;
				LOGW("Failed to compile the shader, recompiling with batch size: {}", batchSize);
				loaded = Shader::LoadProgram(*program, builtIn.label, builtIn.introspection, variant, batchSize);
			}
			if (!loaded) {
				LOGF("Failed to compile shader \"{}\"", builtIn.label);
			}
			if (_binaryShaderCache != nullptr) {
				// Stores the program of the last attempt under the same label and version that the
				// lookup above asks for. A change to the shader texts therefore needs a new
				// BuiltInProgramVersion.
				_binaryShaderCache->SaveToCache(builtIn.label, BuiltInProgramVersion, program.get());
			}
			return program;
		}
	}

	void RenderResources::CreateMinimal(Haxel::Containers::StringView shaderCacheDirname, bool useBufferMapping, bool usePersistentMapping,
		std::uint32_t vboSize, std::uint32_t iboSize, std::uint32_t vaoPoolSize)
	{
		// Nothing may exist yet: a part already there would be kept and the arguments meant for it
		// dropped without notice.
		HX_DEBUG_ASSERT(_binaryShaderCache == nullptr);
		HX_DEBUG_ASSERT(_buffersManager == nullptr);
		HX_DEBUG_ASSERT(_vaoPool == nullptr);
		createMissingMinimal(shaderCacheDirname, useBufferMapping, usePersistentMapping, vboSize, iboSize, vaoPoolSize);
	}

	// May follow CreateMinimal() or stand alone, since the minimal parts are made from the
	// application's configuration where they are absent. Called again, it keeps the existing
	// objects but rebuilds every built-in program.
	void RenderResources::Create(std::uint32_t renderCommandPoolSize, const RHI::RhiCapabilitiesBase& capabilities)
	{
		const AppConfiguration& config = GetApplication().GetAppConfiguration();
		createMissingMinimal(config.shaderCacheDirname, config.useBufferMapping, config.usePersistentMapping, config.vboSize, config.iboSize,
			config.vaoPoolSize);
		// Comes after the buffers manager is made, as AllocateUniformRange() draws from it and
		// returns an empty range without one.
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
		// Also on a repeated call: a camera set in between is dropped for the default one.
		_currentCamera = _defaultCamera.get();

		for (std::uint32_t kind = 0; kind < DefaultProgramCount; kind++) {
			// Empties the slot before the new program is made, so a new program that lands on the
			// old address finds no leftover map entries.
			replaceDefaultProgram(kind, nullptr);
			_defaultShaderPrograms[kind] = createBuiltInProgram(kind, capabilities);
		}
		// A separate loop, since a pair needs both programs and the batched ones are made last.
		// Kind 4 is registered as the twin of kind 0, kind 7 as that of kind 3.
		for (std::uint32_t kind = FirstBatchedKind; kind < DefaultProgramCount; kind++) {
			RHI::ShaderProgram* shader = _defaultShaderPrograms[kind - FirstBatchedKind].get();
			RHI::ShaderProgram* batchedShader = _defaultShaderPrograms[kind].get();
			RegisterBatchedShader(shader, batchedShader);
		}

		if (const IGfxDevice* device = GetApplication().GetGfxDevice(); device != nullptr) {
			// One world unit per drawable pixel, from 0 to the width and from 0 to the height.
			// Without a device the camera keeps the projection it was constructed with.
			_defaultCamera->SetOrthoProjection(0.0f, float(device->drawableWidth()), 0.0f, float(device->drawableHeight()));
		}
	}

	void RenderResources::Dispose()
	{
		// First of all, so that uniform commits no longer call into a buffers manager that is
		// about to go.
		RHI::UniformCommits::SetRangeAllocator(nullptr);
		for (std::uint32_t kind = 0; kind < DefaultProgramCount; kind++) {
			// Ascending order matters: an unbatched kind drops its pair before its batched twin,
			// four kinds later, is destroyed. The programs also go while the buffers, the VAO pool
			// and the shader cache still exist.
			replaceDefaultProgram(kind, nullptr);
		}
		// Only the built-in programs are removed above. Any other program that committed camera
		// uniforms must have left the map by now through RemoveCameraUniformData().
		HX_DEBUG_ASSERT(cameraUniformDataMap().empty());
		_quadIndices.reset();
		_quadCount = 0;
		// It may point at the default camera, which is destroyed two lines on.
		_currentCamera = nullptr;
		_projectionFlipped = false;
		_defaultCamera.reset();
		_renderBatcher.reset();
		_renderCommandPool.reset();
		// Withdrawn before the pool is destroyed, so that the backend cannot reach a dead object
		// through Get().
		RenderVaoPool::Install(nullptr);
		_vaoPool.reset();
		_buffersManager.reset();
		// Gone too, so that the registry can be created again within one process.
		BinaryShaderCache::Install(nullptr);
		_binaryShaderCache.reset();
		LOGI("Rendering resources disposed");
	}

	const std::uint16_t* RenderResources::GetQuadIndices()
	{
		if (_quadIndices == nullptr) {
			// Without a buffers manager the size counts as 0, which still yields the one quad
			// guaranteed below.
			const std::uint32_t maxSize =
				(_buffersManager != nullptr ? _buffersManager->GetSpecifications(RenderBuffersManager::BufferTypes::ElementArray).maxSize : 0);
			const std::uint32_t quads = maxSize / QuadIndexBytes;
			// Kept within 1 and MaxIndexedQuads: 65536 bytes hold 65536 / 12 = 5461 quads, while
			// 196608 bytes would hold 16384 and are cut to 15999. The highest index is then 15998
			// * 4 + 3 = 63995, which fits 16 bits.
			_quadCount = (quads < 1 ? 1 : (quads > std::uint32_t(MaxIndexedQuads) ? MaxIndexedQuads : std::int32_t(quads)));
			_quadIndices = std::make_unique<std::uint16_t[]>(std::size_t(_quadCount) * 6);
			for (std::int32_t quad = 0; quad < _quadCount; quad++) {
				std::uint16_t* indices = &_quadIndices[std::size_t(quad) * 6];
				// Two triangles that share the diagonal from the first to the third vertex. Quad 2
				// starts at vertex 8 and gets 8, 9, 10, 8, 10, 11, so its four vertices must be
				// laid out around the outline.
				const std::uint16_t first = std::uint16_t(quad * 4);
				indices[0] = first;
				indices[1] = std::uint16_t(first + 1);
				indices[2] = std::uint16_t(first + 2);
				indices[3] = first;
				indices[4] = std::uint16_t(first + 2);
				indices[5] = std::uint16_t(first + 3);
			}
		}
		return _quadIndices.get();
	}

	// The quads one draw can take from both buffers: the smaller of what the vertex buffer holds
	// and what the index array covers, and at least 1. A vertex buffer of 131072 bytes holds
	// 131072 / 128 = 1024.
	std::int32_t RenderResources::GetMaxQuadCount()
	{
		// Called for its effect: _quadCount is 0 until the indices are built.
		GetQuadIndices();
		const std::uint32_t maxSize = (_buffersManager != nullptr ? _buffersManager->GetSpecifications(RenderBuffersManager::BufferTypes::Array).maxSize : 0);
		std::int32_t count = std::int32_t(maxSize / QuadVertexBytes);
		if (_quadCount < count) {
			count = _quadCount;
		}
		return (count < 1 ? 1 : count);
	}

	bool RenderResources::RegisterBatchedShader(const RHI::ShaderProgram* shader, RHI::ShaderProgram* batchedShader)
	{
		HX_FATAL_ASSERT(shader != nullptr);
		HX_FATAL_ASSERT(batchedShader != nullptr);
		HX_FATAL_ASSERT(shader != batchedShader);
		// Repeats the asserted conditions as a plain failure result, in case execution goes on
		// past the asserts.
		if (shader == nullptr || batchedShader == nullptr || shader == batchedShader) {
			return false;
		}
		// A program keeps its first twin: a second registration returns false, and changing the
		// twin takes UnregisterBatchedShader() first. The map owns neither program.
		return batchedShaders().tryEmplace(shader, batchedShader).second;
	}

	bool RenderResources::UnregisterBatchedShader(const RHI::ShaderProgram* shader)
	{
		HX_DEBUG_ASSERT(shader != nullptr);
		return batchedShaders().erase(shader);
	}

	// Null means that the program has no batched twin, not that something failed.
	RHI::ShaderProgram* RenderResources::FindBatchedShader(const RHI::ShaderProgram* shader) noexcept
	{
		auto found = batchedShaders().find(shader);
		return (found != batchedShaders().end() ? found->second : nullptr);
	}

	// To be called before a program is destroyed, as the map knows it by address alone. A program
	// without an entry is no error.
	void RenderResources::RemoveCameraUniformData(const RHI::ShaderProgram* shaderProgram)
	{
		cameraUniformDataMap().erase(shaderProgram);
	}

	bool RenderResources::HasCameraUniformData(const RHI::ShaderProgram* program) noexcept
	{
		return cameraUniformDataMap().contains(program);
	}

	// The address stays the same for the whole process; the contents change with
	// UpdateCameraUniforms().
	const float* RenderResources::GetCameraMatrices() noexcept
	{
		return cameraMatrices;
	}

	// Uploads nothing itself: it refreshes the shared matrices and marks what each known program
	// must send at its next CommitCameraUniforms(). It has to run after a change of camera, of its
	// matrices or of the flip, and before the draws that rely on it.
	void RenderResources::UpdateCameraUniforms()
	{
		const Camera* camera = GetCurrentCamera();
		if (camera == nullptr) {
			return;
		}
		// Copied afresh on every call, in place, so the uniforms that point here need no new
		// pointer and the sign change below never adds up over calls.
		std::memcpy(cameraMatrices, camera->GetProjection().Data(), 16 * sizeof(float));
		std::memcpy(cameraMatrices + 16, camera->GetView().Data(), 16 * sizeof(float));
		if (_projectionFlipped && RHI::RenderState::TextureRowsStartAtTheBottom()) {
			// The clip-space y row: a texture target is drawn upside down, as GL reads textures.
			for (std::uint32_t column = 0; column < 4; column++) {
				// The matrix is stored by columns, so the y row is elements 1, 5, 9 and 13.
				cameraMatrices[column * 4 + 1] = -cameraMatrices[column * 4 + 1];
			}
		}

		for (auto& entry : cameraUniformDataMap()) {
			CameraUniformData& data = *entry.second;
			if (data.camera == camera) {
				// The flip is compared apart from the stamp because it changes the uploaded matrix
				// without touching the camera. With a stored stamp of 10, a camera stamp of 12
				// marks the matrix and one of 10 does not.
				if (data.updateFrameProjectionMatrix < camera->GetUpdateFrameProjectionMatrix() || data.projectionFlipped != _projectionFlipped) {
					markDirty(data.shaderUniforms, ProjectionMatrixName);
				}
				if (data.updateFrameViewMatrix < camera->GetUpdateFrameViewMatrix()) {
					markDirty(data.shaderUniforms, ViewMatrixName);
				}
			} else {
				// Stamps of two cameras say nothing about each other, so a switch marks both
				// matrices whatever their stamps are.
				if (isLinkedWithIntrospection(entry.first)) {
					RHI::UniformCommits::MarkAllDirty(data.shaderUniforms);
				}
				data.camera = camera;
			}
			// Recorded in both branches: the next call compares with the state marked by this one.
			data.updateFrameProjectionMatrix = camera->GetUpdateFrameProjectionMatrix();
			data.updateFrameViewMatrix = camera->GetUpdateFrameViewMatrix();
			data.projectionFlipped = _projectionFlipped;
		}
	}

	// Sends the camera matrices to a program, creating its entry on first use. The values are
	// those of the last UpdateCameraUniforms(), so that call must come first. RenderQueue reaches
	// this when the program changes between two commands.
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
		data->shaderUniforms.SetProgram(program, RenderResources::CameraUniformNames, nullptr);
		// A program without both matrices gets no entry, so this set-up runs again on each call
		// for it.
		if (data->shaderUniforms.GetUniform(ProjectionMatrixName) == nullptr || data->shaderUniforms.GetUniform(ViewMatrixName) == nullptr) {
			return;
		}
		if (isLinkedWithIntrospection(program)) {
			// The caches take consecutive slices in slot order, the projection's slot coming first.
			data->shaderUniforms.SetUniformsDataPointer(reinterpret_cast<std::uint8_t*>(cameraMatrices));
			// A new entry has sent nothing yet, so both matrices are marked before the first
			// commit.
			RHI::UniformCommits::MarkAllDirty(data->shaderUniforms);
			data->shaderUniforms.CommitUniforms();
		}
		const Camera* camera = GetCurrentCamera();
		// Records the present state, so that the next UpdateCameraUniforms() marks only later
		// changes. If there is no camera, the null stored here makes that call take its
		// camera-switch branch.
		data->camera = camera;
		if (camera != nullptr) {
			data->updateFrameProjectionMatrix = camera->GetUpdateFrameProjectionMatrix();
			data->updateFrameViewMatrix = camera->GetUpdateFrameViewMatrix();
		}
		data->projectionFlipped = _projectionFlipped;
		map.tryEmplace(program, std::move(data));
	}

	// Custom and anything above it gives null, and so does a slot that is still empty. The program
	// stays owned by the registry and dies when its slot is replaced.
	RHI::ShaderProgram* RenderResources::GetDefaultShaderProgram(Material::ShaderProgramType type) noexcept
	{
		const std::uint32_t index = std::uint32_t(type);
		return (index < DefaultProgramCount ? _defaultShaderPrograms[index].get() : nullptr);
	}

	void RenderResources::SetDefaultShaderProgram(Material::ShaderProgramType type, std::unique_ptr<RHI::ShaderProgram> program)
	{
		const std::uint32_t index = std::uint32_t(type);
		HX_DEBUG_ASSERT(index < DefaultProgramCount);
		// A kind out of range leaves the slots alone, and the program passed in is destroyed on
		// return.
		if (index < DefaultProgramCount) {
			replaceDefaultProgram(index, std::move(program));
		}
	}

	RenderBuffersManager::Parameters RenderResources::AllocateUniformRange(std::uint32_t bytes)
	{
		if (_buffersManager == nullptr) {
			return {};
		}
		// The range starts at a multiple of the uniform buffer's alignment, as binding part of a
		// buffer to a uniform block requires.
		const std::uint32_t alignment = _buffersManager->GetSpecifications(RenderBuffersManager::BufferTypes::Uniform).alignment;
		return _buffersManager->AcquireMemory(RenderBuffersManager::BufferTypes::Uniform, bytes, alignment);
	}

	// Null only while there is no default camera either: before Create() or after Dispose().
	Camera* RenderResources::GetCurrentCamera() noexcept
	{
		return (_currentCamera != nullptr ? _currentCamera : _defaultCamera.get());
	}

	// The camera is borrowed and must outlive its use here; null brings back the default one. The
	// shared matrices follow at the next UpdateCameraUniforms().
	void RenderResources::SetCurrentCamera(Camera* camera) noexcept
	{
		_currentCamera = (camera != nullptr ? camera : _defaultCamera.get());
	}

	// Takes effect at the next UpdateCameraUniforms(), and only on backends whose texture rows
	// start at the bottom.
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

	// Unlike the buffers manager and the VAO pool, this stays null after CreateMinimal() alone.
	RenderCommandPool* RenderResources::GetRenderCommandPool() noexcept
	{
		return _renderCommandPool.get();
	}

	// Null until Create(), so callers check: RenderQueue copies its lists unbatched when there is
	// no batcher.
	RenderBatcher* RenderResources::GetRenderBatcher() noexcept
	{
		return _renderBatcher.get();
	}

	Camera* RenderResources::GetDefaultCamera() noexcept
	{
		return _defaultCamera.get();
	}
}
