/*
 * Builds graphics pipelines on demand and keeps them in a map for reuse. GetOrCreatePipeline()
 * packs the program, the render pass, the topology and the current blend and cull state into a
 * PipelineKey, returns the pipeline stored under it or creates and stores a new one. The key and
 * the creation code read the same shared draw state, so nothing may change it between the two.
 * Line loops, which Vulkan has no topology for, are drawn as strips with an index buffer that
 * repeats the first vertex. Pipelines live until their program's pipelines or the whole map are
 * destroyed.
 */
#include "Vorn/Graphics/RHI/Vulkan/VulkanPipelineCache.h"

#include "Shared/Base/Log.h"
#include "Vorn/Base/HashMap.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanDrawState.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanFrame.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanMemory.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanShaderProgram.h"

#include <cstring>

namespace Vorn::RHI::Vulkan
{
	namespace
	{
		/** Vertex attributes a pipeline describes at most; later ones are left out. */
		constexpr std::uint32_t MaxVertexAttributes = 16;
		// Size of the blend array in createPipeline(); MakePipelineKey() keeps the key's count
		// within it.
		constexpr std::uint32_t MaxColorAttachments = 8;
		/** GL_FRONT. */
		constexpr std::uint32_t GlFront = 1028;

		// Owns the pipelines: an entry may be dropped only together with its vkDestroyPipeline()
		// call, unless the device is gone.
		HashMap<PipelineKey, VkPipeline, PipelineKeyHash> pipelines;
		// Driver-side cache shared by the pipeline creations, made with the first pipeline. It
		// holds no entries of the map above and may stay null.
		VkPipelineCache pipelineCacheObject = VK_NULL_HANDLE;

		// One enabled attribute as the pipeline needs it: place and size from the vertex format,
		// kind from the shader.
		struct CollectedAttribute
		{
			std::uint32_t location;
			std::uint32_t components;
			std::uint32_t offset;
			ShaderCompiler::UniformType type;
		};

		/** The attributes a pipeline describes and the vertex stride, from the program's attribute table and vertex format. */
		std::uint32_t collectAttributes(const VulkanShaderProgram& program, CollectedAttribute* collected, std::uint32_t& count)
		{
			std::uint32_t stride = 0;
			count = 0;
			const auto& format = program.GetVertexFormat();
			for (const VulkanAttribute& attribute : program.GetAttributes()) {
				// A negative location, or one past the end of the format, has no entry to read.
				if (attribute.location < 0 || std::size_t(attribute.location) >= format.size()) {
					continue;
				}
				const VulkanVertexFormat::Attribute& entry = format[std::size_t(attribute.location)];
				if (!entry.enabled) {
					continue;
				}
				if (count < MaxVertexAttributes) {
					collected[count++] = CollectedAttribute{std::uint32_t(attribute.location), entry.components, entry.offset, attribute.type};
				}
				// The last enabled attribute with a stride decides it, including those beyond the
				// attribute limit. A stride of 0 leaves the earlier value, so the result is 0 only
				// when no enabled attribute gives one.
				if (entry.stride >= 1) {
					stride = entry.stride;
				}
			}
			return stride;
		}

		/**
			The vertex format of an attribute: 32-bit components, of the attribute's own kind. A shader
			reads integer inputs (a batched mesh's instance index) as integers, and Vulkan wants the
			buffer's format to say so.
		*/
		VkFormat attributeFormat(ShaderCompiler::UniformType type, std::uint32_t components) noexcept
		{
			using ShaderCompiler::UniformType;
			static constexpr VkFormat Float[4] = {VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32B32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT};
			static constexpr VkFormat Signed[4] = {VK_FORMAT_R32_SINT, VK_FORMAT_R32G32_SINT, VK_FORMAT_R32G32B32_SINT, VK_FORMAT_R32G32B32A32_SINT};
			static constexpr VkFormat Unsigned[4] = {VK_FORMAT_R32_UINT, VK_FORMAT_R32G32_UINT, VK_FORMAT_R32G32B32_UINT, VK_FORMAT_R32G32B32A32_UINT};
			// Counts outside 1 to 4 fall back to four components: 2 gives index 1, while 0 or 5
			// gives index 3.
			const std::uint32_t index = (components >= 1 && components <= 4 ? components - 1 : 3);
			switch (type) {
				case UniformType::Int:
				case UniformType::IVec2:
				case UniformType::IVec3:
				case UniformType::IVec4: return Signed[index];
				case UniformType::UnsignedInt:
				case UniformType::Bool:
				case UniformType::UVec2:
				case UniformType::UVec3:
				case UniformType::UVec4:
				case UniformType::BVec2:
				case UniformType::BVec3:
				case UniformType::BVec4: return Unsigned[index];
				default: return Float[index];
			}
		}

		// Builds the pipeline for `key`. Blend and cull settings come from the live draw state
		// rather than from the key, so the key must have been made from that same state just
		// before. Any further state read here has to enter the key as well, or a cached pipeline
		// with the old setting would be returned. Null, logged, when the device refuses.
		VkPipeline createPipeline(const VulkanDeviceState& state, const VulkanShaderProgram& program, const PipelineKey& key,
			const CollectedAttribute* attributes, std::uint32_t attributeCount)
		{
			const RenderStateCache& renderState = GetDrawState().renderState;

			VkPipelineShaderStageCreateInfo stages[2] = {};
			stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
			stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
			stages[0].module = program.GetVertexModule();
			stages[0].pName = "main";
			// Copies the structure type and the entry point name; only the stage and module
			// differ.
			stages[1] = stages[0];
			stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
			stages[1].module = program.GetFragmentModule();

			VkVertexInputBindingDescription binding = {};
			VkVertexInputAttributeDescription descriptions[MaxVertexAttributes] = {};
			VkPipelineVertexInputStateCreateInfo vertexInput = {};
			vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
			// Otherwise the vertex input state stays empty, which Vulkan accepts for a vertex
			// shader that reads no attributes.
			if (key.hasVertexInput != 0 && key.vertexStride != 0 && attributeCount > 0) {
				// The attributes are interleaved in a single buffer, so one binding with one
				// stride serves them and their offsets count from the start of a vertex.
				binding.binding = 0;
				binding.stride = key.vertexStride;
				binding.inputRate = VK_VERTEX_INPUT_RATE_VERTEX;
				for (std::uint32_t i = 0; i < attributeCount; i++) {
					descriptions[i].location = attributes[i].location;
					descriptions[i].binding = 0;
					descriptions[i].format = attributeFormat(attributes[i].type, attributes[i].components);
					descriptions[i].offset = attributes[i].offset;
				}
				vertexInput.vertexBindingDescriptionCount = 1;
				vertexInput.pVertexBindingDescriptions = &binding;
				vertexInput.vertexAttributeDescriptionCount = attributeCount;
				vertexInput.pVertexAttributeDescriptions = descriptions;
			}

			VkPipelineInputAssemblyStateCreateInfo inputAssembly = {};
			inputAssembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
			inputAssembly.topology = VkPrimitiveTopology(key.topology);
			inputAssembly.primitiveRestartEnable = VK_FALSE;

			VkPipelineViewportStateCreateInfo viewportState = {};
			viewportState.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
			// Only the counts are given. The rectangles are dynamic state and must be set in the
			// command buffer before a draw; this keeps the target's size out of the key.
			viewportState.viewportCount = 1;
			viewportState.scissorCount = 1;

			VkPipelineRasterizationStateCreateInfo rasterization = {};
			rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
			rasterization.depthClampEnable = (state.depthClampSupported ? VK_TRUE : VK_FALSE);
			rasterization.rasterizerDiscardEnable = VK_FALSE;
			rasterization.polygonMode = VK_POLYGON_MODE_FILL;
			rasterization.cullMode = (!renderState.cullEnabled ? VK_CULL_MODE_NONE
				: renderState.cullFace == GlFront ? VK_CULL_MODE_FRONT_BIT : VK_CULL_MODE_BACK_BIT);
			rasterization.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
			rasterization.depthBiasEnable = VK_FALSE;
			rasterization.lineWidth = 1.0f;
			VkPipelineRasterizationLineStateCreateInfoEXT lineState = {};
			lineState.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_LINE_STATE_CREATE_INFO_EXT;
			lineState.lineRasterizationMode = VK_LINE_RASTERIZATION_MODE_BRESENHAM_EXT;
			// The structure belongs to an extension and may be chained only when that is enabled.
			// It is declared at function level because the pointer must stay valid until the
			// pipeline is created.
			if (state.bresenhamLinesEnabled) {
				rasterization.pNext = &lineState;
			}

			VkPipelineMultisampleStateCreateInfo multisample = {};
			multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
			multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;

			VkPipelineDepthStencilStateCreateInfo depthStencil = {};
			depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
			// Depth and stencil play no part in these pipelines, so fragments land in draw order.
			depthStencil.depthTestEnable = VK_FALSE;
			depthStencil.depthWriteEnable = VK_FALSE;
			depthStencil.depthCompareOp = VK_COMPARE_OP_ALWAYS;
			depthStencil.stencilTestEnable = VK_FALSE;

			VkPipelineColorBlendAttachmentState blend = {};
			blend.blendEnable = (renderState.blendingEnabled ? VK_TRUE : VK_FALSE);
			blend.srcColorBlendFactor = ToVkBlendFactor(renderState.blendFactors[0]);
			blend.dstColorBlendFactor = ToVkBlendFactor(renderState.blendFactors[1]);
			blend.colorBlendOp = VK_BLEND_OP_ADD;
			blend.srcAlphaBlendFactor = ToVkBlendFactor(renderState.blendFactors[2]);
			blend.dstAlphaBlendFactor = ToVkBlendFactor(renderState.blendFactors[3]);
			blend.alphaBlendOp = VK_BLEND_OP_ADD;
			blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
			VkPipelineColorBlendAttachmentState blends[MaxColorAttachments];
			// Each colour attachment gets the same blend state, as there is one set of factors.
			// Entries past the count stay uninitialised and are not read, because the attachment
			// count below is the same number.
			for (std::uint32_t i = 0; i < key.colorAttachmentCount; i++) {
				blends[i] = blend;
			}
			VkPipelineColorBlendStateCreateInfo colorBlend = {};
			colorBlend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
			colorBlend.logicOpEnable = VK_FALSE;
			colorBlend.attachmentCount = key.colorAttachmentCount;
			colorBlend.pAttachments = blends;

			const VkDynamicState dynamicStates[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
			VkPipelineDynamicStateCreateInfo dynamicState = {};
			dynamicState.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
			dynamicState.dynamicStateCount = 2;
			dynamicState.pDynamicStates = dynamicStates;

			VkGraphicsPipelineCreateInfo createInfo = {};
			createInfo.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
			createInfo.stageCount = 2;
			createInfo.pStages = stages;
			createInfo.pVertexInputState = &vertexInput;
			createInfo.pInputAssemblyState = &inputAssembly;
			createInfo.pViewportState = &viewportState;
			createInfo.pRasterizationState = &rasterization;
			createInfo.pMultisampleState = &multisample;
			createInfo.pDepthStencilState = &depthStencil;
			createInfo.pColorBlendState = &colorBlend;
			createInfo.pDynamicState = &dynamicState;
			createInfo.layout = program.GetPipelineLayout();
			// The pipeline is usable with this render pass and those compatible with it; the key
			// compares the handle itself, so a compatible pass with another handle gets its own
			// pipeline.
			createInfo.renderPass = key.renderPass;
			createInfo.subpass = 0;
			createInfo.basePipelineHandle = VK_NULL_HANDLE;
			createInfo.basePipelineIndex = -1;

			// Failure is not fatal: the handle is set back to null, which pipeline creation
			// accepts as no cache, and the next pipeline tries again.
			if (pipelineCacheObject == VK_NULL_HANDLE && state.vkCreatePipelineCache != nullptr) {
				VkPipelineCacheCreateInfo cacheInfo = {};
				cacheInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
				if (state.vkCreatePipelineCache(state.device, &cacheInfo, nullptr, &pipelineCacheObject) != VK_SUCCESS) {
					pipelineCacheObject = VK_NULL_HANDLE;
				}
			}

			VkPipeline pipeline = VK_NULL_HANDLE;
			if (state.vkCreateGraphicsPipelines(state.device, pipelineCacheObject, 1, &createInfo, nullptr, &pipeline) != VK_SUCCESS) {
				LOGE("vkCreateGraphicsPipelines failed for program {}", program.GetId());
				return VK_NULL_HANDLE;
			}
			return pipeline;
		}
	}

	// Compares the fields themselves, so two keys whose hashes collide still get separate
	// pipelines.
	bool PipelineKey::operator==(const PipelineKey& other) const noexcept
	{
		return programId == other.programId && renderPass == other.renderPass && vertexStride == other.vertexStride && blendBits == other.blendBits &&
			cullBits == other.cullBits && topology == other.topology && hasVertexInput == other.hasVertexInput &&
			colorAttachmentCount == other.colorAttachmentCount;
	}

	// FNV-style mix that takes a whole 64-bit value per step instead of a byte. The order of the
	// values matters to the result, and equal keys give equal hashes because only fields that
	// operator== compares go in.
	std::uint64_t PipelineKeyHash::operator()(const PipelineKey& key) const noexcept
	{
		const std::uint64_t values[] = {key.programId, HandleValue(key.renderPass), key.vertexStride, key.blendBits, key.cullBits,
			(std::uint64_t(key.hasVertexInput) << 32) + key.topology, key.colorAttachmentCount};
		std::uint64_t hash = FnvOffsetBasis;
		for (std::uint64_t value : values) {
			hash = (hash ^ value) * FnvPrime;
		}
		return hash;
	}

	// Packs a GL blend factor into 4 bits for the key. 0 stays 0, 768 to 776 become 2 to 10, 32769
	// to 32772 become 11 to 14, and anything else, GL_ONE included, becomes 1. ToVkBlendFactor()
	// must tell apart exactly the same values: two factors with one code share a pipeline.
	std::uint32_t BlendFactorCode(std::uint32_t glFactor) noexcept
	{
		if (glFactor == 0) {
			return 0;
		}
		if (glFactor >= 768 && glFactor <= 776) {
			return 2 + (glFactor - 768);
		}
		if (glFactor >= 32769 && glFactor <= 32772) {
			return 11 + (glFactor - 32769);
		}
		return 1;
	}

	VkBlendFactor ToVkBlendFactor(std::uint32_t glFactor) noexcept
	{
		switch (glFactor) {
			case 0: return VK_BLEND_FACTOR_ZERO;
			case 768: return VK_BLEND_FACTOR_SRC_COLOR;
			case 769: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
			case 770: return VK_BLEND_FACTOR_SRC_ALPHA;
			case 771: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
			case 772: return VK_BLEND_FACTOR_DST_ALPHA;
			case 773: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
			case 774: return VK_BLEND_FACTOR_DST_COLOR;
			case 775: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
			case 776: return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
			case 32769: return VK_BLEND_FACTOR_CONSTANT_COLOR;
			case 32770: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
			case 32771: return VK_BLEND_FACTOR_CONSTANT_ALPHA;
			case 32772: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA;
			// GL_ONE and unknown values alike, matching code 1 of BlendFactorCode().
			default: return VK_BLEND_FACTOR_ONE;
		}
	}

	VkPrimitiveTopology ToVkTopology(std::uint32_t primitiveType) noexcept
	{
		switch (primitiveType) {
			case PrimitiveTypes::Points: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
			case PrimitiveTypes::Lines: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
			// A loop shares the strip's topology, and so its key and pipeline. The closing segment
			// comes from the indices of PrepareLineLoopIndices().
			case PrimitiveTypes::LineLoop:
			case PrimitiveTypes::LineStrip: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
			case PrimitiveTypes::TriangleStrip: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
			case PrimitiveTypes::TriangleFan: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN;
			default: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
		}
	}

	// Describes the pipeline that a draw with the present render state needs. The attributes
	// collected on the way are thrown away; only the stride enters the key.
	PipelineKey MakePipelineKey(const VulkanShaderProgram& program, std::uint32_t primitiveType, VkRenderPass renderPass, std::uint32_t colorAttachmentCount)
	{
		CollectedAttribute attributes[MaxVertexAttributes];
		std::uint32_t attributeCount = 0;
		const RenderStateCache& renderState = GetDrawState().renderState;

		PipelineKey key;
		key.programId = program.GetId();
		key.renderPass = renderPass;
		key.vertexStride = collectAttributes(program, attributes, attributeCount);
		// Bit 0 is the enable flag and each factor code takes 4 bits from bit 1, 5, 9 and 13.
		// Blending on with 770, 771, 1, 771 has the codes 4, 5, 1, 5 and gives 1 + 8 + 160 + 512 +
		// 40960 = 41641. The factors count even while blending is off.
		key.blendBits = (renderState.blendingEnabled ? 1u : 0u) | (BlendFactorCode(renderState.blendFactors[0]) << 1) |
			(BlendFactorCode(renderState.blendFactors[1]) << 5) | (BlendFactorCode(renderState.blendFactors[2]) << 9) |
			(BlendFactorCode(renderState.blendFactors[3]) << 13);
		// The enable flag sits below the face value: culling GL_FRONT gives 1028 * 2 + 1 = 2057.
		key.cullBits = renderState.cullFace * 2 + (renderState.cullEnabled ? 1u : 0u);
		key.topology = std::uint32_t(ToVkTopology(primitiveType));
		key.hasVertexInput = (program.GetAttributes().empty() ? 0u : 1u);
		// A count out of range becomes 1, not the nearest limit: both 0 and 9 give 1.
		key.colorAttachmentCount = (colorAttachmentCount >= 1 && colorAttachmentCount <= MaxColorAttachments ? colorAttachmentCount : 1);
		return key;
	}

	// Null means that the draw cannot be made: there is no device or render pass, the program is
	// not drawable, or creation failed. The map keeps ownership of the handle returned.
	VkPipeline GetOrCreatePipeline(VulkanShaderProgram& program, std::uint32_t primitiveType, VkRenderPass renderPass, std::uint32_t colorAttachmentCount)
	{
		const VulkanDeviceState& state = VulkanDevice::GetState();
		if (state.device == VK_NULL_HANDLE || !program.IsDrawable() || renderPass == VK_NULL_HANDLE) {
			return VK_NULL_HANDLE;
		}
		const PipelineKey key = MakePipelineKey(program, primitiveType, renderPass, colorAttachmentCount);
		const auto found = pipelines.find(key);
		if (found != pipelines.end()) {
			return found->second;
		}

		CollectedAttribute attributes[MaxVertexAttributes];
		std::uint32_t attributeCount = 0;
		collectAttributes(program, attributes, attributeCount);
		const VkPipeline pipeline = createPipeline(state, program, key, attributes, attributeCount);
		// A failure is not remembered, so the next draw with this key tries to create the pipeline
		// again.
		if (pipeline != VK_NULL_HANDLE) {
			pipelines.insertOrAssign(key, pipeline);
		}
		return pipeline;
	}

	// Writes the indices that close a line loop drawn as a strip into a new host-visible buffer.
	// Null `indices` stands for a plain vertex range: a count of 4 gives 0, 1, 2, 3, 0. It must be
	// called while a frame is being recorded, because that frame takes over the release of the
	// buffer. On false, `loop` is left at its defaults.
	bool PrepareLineLoopIndices(const std::uint16_t* indices, std::uint32_t count, LoopIndices& loop)
	{
		VulkanDeviceState& state = VulkanDevice::GetState();
		loop = LoopIndices{};
		if (state.device == VK_NULL_HANDLE || !state.frameBegun || count < 2) {
			return false;
		}
		// One index more than the loop has vertices, and 32 bits each, so the draw must bind the
		// buffer with the 32-bit index type although the source indices have 16 bits.
		const VkDeviceSize bytes = VkDeviceSize(count + 1) * sizeof(std::uint32_t);
		VkBufferCreateInfo bufferInfo = {};
		bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
		bufferInfo.size = bytes;
		bufferInfo.usage = VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
		bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
		VkBuffer buffer = VK_NULL_HANDLE;
		if (!CheckVk(state.vkCreateBuffer(state.device, &bufferInfo, nullptr, &buffer), "vkCreateBuffer(line loop)")) {
			return false;
		}
		VkMemoryRequirements requirements = {};
		state.vkGetBufferMemoryRequirements(state.device, buffer, &requirements);
		// Coherent memory makes the writes below visible to the GPU without a flush.
		const MemoryAllocation memory = AllocateMemory(requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, true);
		if (!memory || memory.mapped == nullptr) {
			// No command refers to the buffer yet, so it and its memory can go at once. For an
			// empty allocation the id is 0 and this call does nothing.
			FreeMemory(memory.id);
			state.vkDestroyBuffer(state.device, buffer, nullptr);
			return false;
		}
		state.vkBindBufferMemory(state.device, buffer, memory.memory, memory.offset);
		auto* written = reinterpret_cast<std::uint32_t*>(memory.mapped);
		for (std::uint32_t i = 0; i < count; i++) {
			written[i] = (indices != nullptr ? indices[i] : i);
		}
		written[count] = written[0];

		// Read by the frame being recorded: released when the frame's record is next begun.
		state.frames[state.frameIndex].transientBuffers.push_back(buffer);
		QueueMemoryRelease(memory);
		loop.buffer = buffer;
		loop.offset = 0;
		loop.indexCount = count + 1;
		return true;
	}

	// Destroys the pipelines made for this program, across render passes and render states, and
	// makes the draw state forget it. It must run while the program's id can still be read, as the
	// entries are found by that id.
	void DestroyProgramPipelines(VulkanShaderProgram* program)
	{
		const VulkanDeviceState& state = VulkanDevice::GetState();
		if (program == nullptr || state.device == VK_NULL_HANDLE) {
			return;
		}
		// A submitted frame may still draw with them.
		state.vkDeviceWaitIdle(state.device);
		for (auto it = pipelines.begin(); it != pipelines.end();) {
			// The successor is taken first, since `it` cannot be advanced once its entry is
			// erased.
			auto next = it;
			++next;
			if (it->first.programId == program->GetId()) {
				state.vkDestroyPipeline(state.device, it->second, nullptr);
				pipelines.erase(it);
			}
			it = next;
		}
		VulkanDrawState& drawState = GetDrawState();
		if (drawState.currentProgram == program) {
			drawState.currentProgram = nullptr;
		}
		// A handle of a destroyed object may come back for a new one: nothing is taken as bound.
		drawState.lastPipeline = VK_NULL_HANDLE;
		drawState.lastDescriptorSet = VK_NULL_HANDLE;
		drawState.lastPipelineLayout = VK_NULL_HANDLE;
	}

	// Does not wait for the GPU, so the device must already be idle. Without a device the handles
	// are merely forgotten. Both the map and the cache handle are reset, so a later device starts
	// with none of the old objects.
	void DestroyPipelines() noexcept
	{
		const VulkanDeviceState& state = VulkanDevice::GetState();
		if (state.device != VK_NULL_HANDLE) {
			for (const auto& entry : pipelines) {
				state.vkDestroyPipeline(state.device, entry.second, nullptr);
			}
			if (pipelineCacheObject != VK_NULL_HANDLE) {
				state.vkDestroyPipelineCache(state.device, pipelineCacheObject, nullptr);
			}
		}
		pipelines.clear();
		pipelineCacheObject = VK_NULL_HANDLE;
	}

	// Counts the stored pipelines only; failed creations are not among them.
	std::uint32_t GetPipelineCount() noexcept
	{
		return std::uint32_t(pipelines.size());
	}
}
