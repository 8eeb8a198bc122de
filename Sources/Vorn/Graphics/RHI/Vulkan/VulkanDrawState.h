#pragma once

// What the Vulkan build's draw recording works with: the render state the render core sets the
// OpenGL way (blending, culling, scissor), what each texture unit and uniform-block binding holds
// for the command being issued, the program and targets in use, what was last bound in the frame's
// command buffer, and the per-frame caches of uniform bytes and descriptor sets.
//
// One process-wide instance, main thread only. BeginFrame() forgets what was bound in the earlier
// command buffer and empties the per-frame caches (ForgetFrameDrawState()); the device's destruction
// forgets every handle (ForgetDeviceDrawState()).

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Base/HashMap.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanDevice.h"

#include <cstdint>

namespace Vorn::RHI::Vulkan
{
	class VulkanRenderTarget;
	class VulkanShaderProgram;
	class VulkanTexture;

	/** Texture units and uniform-block bindings a command can fill. */
	constexpr std::uint32_t MaxTextureUnits = 8;
	constexpr std::uint32_t MaxUniformBlockBindings = 8;

	/** The fixed-function state of OpenGL that pipelines are made from; values are GL enumerators. */
	struct RenderStateCache
	{
		bool blendingEnabled = false;
		/** Source colour, destination colour, source alpha, destination alpha: GL_ONE, GL_ZERO, GL_ONE, GL_ZERO. */
		std::uint32_t blendFactors[4] = {1, 0, 1, 0};
		bool cullEnabled = false;
		/** GL_BACK. */
		std::uint32_t cullFace = 1029;
		bool scissorEnabled = false;
		/** x, y, width, height. */
		std::int32_t scissorRect[4] = {};
	};

	/** Where a uniform block's bytes for the command being issued are: `size` bytes at `data`. */
	struct BoundUniformRange
	{
		const std::uint8_t* data = nullptr;
		std::uint32_t size = 0;
	};

	struct VulkanDrawState
	{
		RenderStateCache renderState;
		/** The texture each unit samples, set when a command is issued; null: the default image. */
		VulkanTexture* boundTextures[MaxTextureUnits] = {};
		/** The program of the command being issued; cleared when that program is destroyed. */
		VulkanShaderProgram* currentProgram = nullptr;
		/** Uniform-block bytes by block index, set when a command is issued. */
		BoundUniformRange boundUniformRanges[MaxUniformBlockBindings];

		// ---- Bound in the frame's command buffer (avoid repeating a command) -------------------
		VkPipeline lastPipeline = VK_NULL_HANDLE;
		VkBuffer lastVertexBuffer = VK_NULL_HANDLE;
		VkBuffer lastIndexBuffer = VK_NULL_HANDLE;
		/** Matches no offset after ForgetFrameDrawState(). */
		std::uint32_t lastIndexOffset = 0x7FFFFFFF;
		VkDescriptorSet lastDescriptorSet = VK_NULL_HANDLE;
		VkPipelineLayout lastPipelineLayout = VK_NULL_HANDLE;
		bool viewportSet = false;
		VkViewport lastViewport = {};
		bool scissorSet = false;
		VkRect2D lastScissor = {};

		// ---- Targets -------------------------------------------------------------------------
		/** The target of the viewport being drawn; null is the screen target. */
		VulkanRenderTarget* currentRenderTarget = nullptr;
		/** The target whose render pass is open, while the device's renderPassOpen is set; null is the screen. */
		VulkanRenderTarget* openRenderTarget = nullptr;
		/** What ClearAttachments() clears to. */
		float clearColor[4] = {};

		// ---- Per frame -----------------------------------------------------------------------
		/** Content hash of a binding's bytes -> their offset in the uniform ring. */
		HashMap<std::uint64_t, std::uint64_t> uniformContentCache;
		/** Key of everything a set describes -> the set, allocated from the frame's pools. */
		HashMap<std::uint64_t, VkDescriptorSet> descriptorSetCache;
		/** Where one binding's bytes are put together before they are compared and copied. */
		Haxel::Containers::SmallVector<std::uint8_t, 0> uniformStaging;
		/**
			What the frame took from its current descriptor pool. Not every driver refuses a set beyond
			a pool's room, so the backend counts: a pool is left for the next before it would overflow.
		*/
		std::uint32_t poolSets = 0;
		std::uint32_t poolUniformBuffers = 0;
		std::uint32_t poolSamplers = 0;
	};

	/** The process's draw state; main thread only. */
	VulkanDrawState& GetDrawState() noexcept;

	/** The render state back to its start values: the graphics device's render-state set-up in this build. */
	void ResetRenderStateCache() noexcept;
	/** At the start of every frame: nothing is bound in the new command buffer; the per-frame caches are emptied. */
	void ForgetFrameDrawState() noexcept;
	/** At device destruction: as ForgetFrameDrawState(), and no target or program is current. */
	void ForgetDeviceDrawState() noexcept;
	/** Empties every texture unit that holds `texture`; its record is going away. */
	void ForgetBoundTexture(const VulkanTexture* texture) noexcept;

	/** 64-bit FNV-1a, the hash of every cache key of the backend, continued from `hash` over `size` bytes. */
	constexpr std::uint64_t FnvOffsetBasis = 0xCBF29CE484222325ull;
	constexpr std::uint64_t FnvPrime = 0x100000001B3ull;
	std::uint64_t HashFnv1a(std::uint64_t hash, const void* data, std::size_t size) noexcept;
	/** HashFnv1a() over the 8 little-endian bytes of `value`. */
	std::uint64_t HashFnv1a(std::uint64_t hash, std::uint64_t value) noexcept;
}
