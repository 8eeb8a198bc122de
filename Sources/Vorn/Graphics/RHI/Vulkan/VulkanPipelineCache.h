#pragma once

// Graphics pipelines of the Vulkan build. The render core keeps setting state the OpenGL way (blend
// factors, a cull flag and face, a primitive type); each draw turns the program, that state, the
// render pass and the attachment count into a key, and the pipeline of the key is made once and
// kept for the life of the device, or until its program is reset or destroyed. Main thread only.

#include "Vorn/Graphics/RHI/Vulkan/VulkanDevice.h"

#include <cstdint>

namespace Vorn::RHI::Vulkan
{
	class VulkanShaderProgram;

	/** The primitive types of the render core: OpenGL's enumerators. */
	namespace PrimitiveTypes
	{
		inline constexpr std::uint32_t Points = 0;
		inline constexpr std::uint32_t Lines = 1;
		inline constexpr std::uint32_t LineLoop = 2;
		inline constexpr std::uint32_t LineStrip = 3;
		inline constexpr std::uint32_t Triangles = 4;
		inline constexpr std::uint32_t TriangleStrip = 5;
		inline constexpr std::uint32_t TriangleFan = 6;
	}

	/** Everything a pipeline is made from. Two keys are equal when every field is. */
	struct PipelineKey
	{
		std::uint32_t programId = 0;
		VkRenderPass renderPass = VK_NULL_HANDLE;
		/** Bytes of a vertex; 0 without vertex input. */
		std::uint32_t vertexStride = 0;
		/** Bit 0 blending; bits 1-4, 5-8, 9-12, 13-16 the codes of the four blend factors (BlendFactorCode()). */
		std::uint32_t blendBits = 0;
		/** The GL cull face × 2, plus 1 when culling is on. */
		std::uint32_t cullBits = 0;
		/** A VkPrimitiveTopology. */
		std::uint32_t topology = 0;
		/** 1 when the program has attributes. */
		std::uint32_t hasVertexInput = 0;
		/** 1 to 8. */
		std::uint32_t colorAttachmentCount = 1;

		bool operator==(const PipelineKey& other) const noexcept;
	};

	/** 64-bit FNV-1a over the key's fields, each folded in as one value. */
	struct PipelineKeyHash
	{
		std::uint64_t operator()(const PipelineKey& key) const noexcept;
	};

	/**
		The pipeline of `program` for drawing `primitiveType` into `renderPass` with
		`colorAttachmentCount` attachments (outside 1 to 8: 1), in the render state of the draw state
		(VulkanDrawState.h); made and cached on first request. Null, with "vkCreateGraphicsPipelines
		failed for program <id>" logged at the Error level, when the device refuses it: nothing is
		cached then, so the next draw tries again. Null without a device or for a program that is not
		drawable (VulkanShaderProgram::IsDrawable()).
	*/
	VkPipeline GetOrCreatePipeline(VulkanShaderProgram& program, std::uint32_t primitiveType, VkRenderPass renderPass, std::uint32_t colorAttachmentCount);
	/** The key GetOrCreatePipeline() would look up now. */
	PipelineKey MakePipelineKey(const VulkanShaderProgram& program, std::uint32_t primitiveType, VkRenderPass renderPass, std::uint32_t colorAttachmentCount);

	/** The Vulkan blend factor of a GL blend factor; GL_ONE for anything unknown. */
	VkBlendFactor ToVkBlendFactor(std::uint32_t glFactor) noexcept;
	/** The 4-bit code of a GL blend factor in the pipeline key: 0 GL_ZERO, 1 GL_ONE and anything unknown, 2 to 14 the rest. */
	std::uint32_t BlendFactorCode(std::uint32_t glFactor) noexcept;
	/**
		The topology a primitive type is drawn with; anything unknown is a triangle list. A line loop is
		a line strip: the draw closes it by repeating its first vertex (LineLoopIndices()).
	*/
	VkPrimitiveTopology ToVkTopology(std::uint32_t primitiveType) noexcept;

	/** A line loop's vertices as a closed strip of 32-bit indices, in a buffer the frame releases at its next start. */
	struct LoopIndices
	{
		VkBuffer buffer = VK_NULL_HANDLE;
		VkDeviceSize offset = 0;
		/** `count` + 1: the first index again at the end. */
		std::uint32_t indexCount = 0;
	};
	/**
		The indices of a closed line loop over `count` vertices: `indices` (16-bit, as the render core
		writes them) when not null, else 0 to count - 1; each followed by the first again. Draw them
		indexed with the vertex offset of the draw, as VK_INDEX_TYPE_UINT32. False without a frame being
		recorded, for fewer than 2 vertices, or when no buffer can be made.
	*/
	bool PrepareLineLoopIndices(const std::uint16_t* indices, std::uint32_t count, LoopIndices& loop);

	/** Waits for the device to go idle, then destroys every pipeline of `program` and forgets it as the current program. */
	void DestroyProgramPipelines(VulkanShaderProgram* program);
	/** Destroys every pipeline and the pipeline-cache object; at device destruction, after the device went idle. */
	void DestroyPipelines() noexcept;
	/** Pipelines in the cache. */
	std::uint32_t GetPipelineCount() noexcept;
}
