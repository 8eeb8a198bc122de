#include "Vorn/Graphics/RHI/Vulkan/VulkanDescriptorSets.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/SmallVector.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanDrawState.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanFrame.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanShaderProgram.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanTexture.h"

#include <algorithm>
#include <cstring>

using Haxel::Containers::SmallVector;

namespace Vorn::RHI::Vulkan
{
	namespace
	{
		/** Bytes bound for a binding that has none: Vulkan has no empty uniform buffer. */
		constexpr std::uint32_t EmptyBindingSize = 16;
		constexpr std::uint64_t SamplerKeyTag = 0x5A3D0000;
		constexpr std::uint64_t BufferKeyTag = 0x0B000000;
		/**
			Descriptors of a set that describe what the draw holds, at most; a program declaring more has
			the rest dropped: they are written with the default image or with zeros, since a set bound
			with a descriptor never written is read by some drivers all the same (lavapipe faults).
		*/
		constexpr std::size_t MaxDescriptorWrites = 16;

		/** Whether a program declaring more than MaxDescriptorWrites bindings was reported: once per process. */
		bool tooManyBindingsReported = false;

		/** The frame (by presented-frame count) in which the ring was last reported full; each frame reports once. */
		std::uint64_t ringFullReportedAt = ~std::uint64_t(0);

		std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment) noexcept
		{
			return (alignment > 1 ? (value + alignment - 1) / alignment * alignment : value);
		}

		/** Puts the bytes of one uniform-buffer binding together in the draw state's staging vector; returns their size. */
		std::uint32_t assembleBinding(VulkanShaderProgram& program, const DescriptorSource& source, VulkanDrawState& drawState)
		{
			const BoundUniformRange* range = nullptr;
			std::uint32_t size = 0;
			if (source.kind == DescriptorSource::Kind::UniformBlock) {
				if (source.index >= 0 && std::uint32_t(source.index) < MaxUniformBlockBindings) {
					range = &drawState.boundUniformRanges[source.index];
					size = range->size;
				}
			} else {
				size = program.GetLooseUniformBlockSize();
			}
			if (size == 0) {
				size = EmptyBindingSize;
			}

			auto& staging = drawState.uniformStaging;
			staging.resize(size);
			std::memset(staging.data(), 0, size);
			if (range != nullptr) {
				if (range->data != nullptr) {
					std::memcpy(staging.data(), range->data, std::min(size, range->size));
				}
				return size;
			}
			auto& bound = program.GetBoundUniformData();
			for (const UniformLayoutEntry& entry : program.GetLooseUniformLayout()) {
				for (const BoundUniformData& data : bound) {
					if (data.data != nullptr && Haxel::Containers::StringView(data.name) == Haxel::Containers::StringView(entry.name)) {
						if (std::uint64_t(entry.offset) + entry.size <= size) {
							std::memcpy(staging.data() + entry.offset, data.data, entry.size);
						}
						break;
					}
				}
			}
			return size;
		}

		/**
			The ring offset of `size` staged bytes bound with `range` bytes: bytes equal to some already
			copied this frame are shared, others are copied to the frame's next free offset. False when
			the frame's share cannot hold them.
		*/
		bool placeInRing(VulkanDeviceState& state, VulkanDrawState& drawState, std::uint32_t size, std::uint32_t range, std::uint64_t& offset)
		{
			const std::uint8_t* bytes = drawState.uniformStaging.data();
			std::uint64_t hash = HashFnv1a(FnvOffsetBasis, std::uint64_t(size));
			hash = HashFnv1a(hash, bytes, size);
			const std::uint64_t regionStart = std::uint64_t(state.frameIndex) * state.uniformRingSize;
			const std::uint64_t regionEnd = regionStart + state.uniformRingSize;

			const auto found = drawState.uniformContentCache.find(hash);
			// Hashes may collide: the bytes decide. A shared offset must also leave room for the range.
			if (found != drawState.uniformContentCache.end() && std::memcmp(state.uniformRingMapped + found->second, bytes, size) == 0 &&
				found->second + range <= regionEnd) {
				offset = found->second;
				return true;
			}

			FrameContext& frame = state.frames[state.frameIndex];
			const std::uint64_t start = alignUp(frame.uniformRingOffset, state.minUniformBufferOffsetAlignment);
			if (start + std::max(size, range) > state.uniformRingSize) {
				return false;
			}
			frame.uniformRingOffset = start + size;
			offset = regionStart + start;
			std::memcpy(state.uniformRingMapped + offset, bytes, size);
			drawState.uniformContentCache.insertOrAssign(hash, offset);
			return true;
		}

		VkDescriptorSet allocateSet(VulkanDeviceState& state, VulkanDrawState& drawState, VkDescriptorSetLayout layout, std::uint32_t uniformBuffers,
			std::uint32_t samplers)
		{
			FrameContext& frame = state.frames[state.frameIndex];
			if (uniformBuffers > DescriptorPoolSets || samplers > DescriptorPoolSets) {
				return VK_NULL_HANDLE;
			}
			const auto nextPool = [&frame, &drawState]() {
				frame.descriptorPoolIndex++;
				drawState.poolSets = 0;
				drawState.poolUniformBuffers = 0;
				drawState.poolSamplers = 0;
			};
			while (true) {
				if (drawState.poolSets + 1 > DescriptorPoolSets || drawState.poolUniformBuffers + uniformBuffers > DescriptorPoolSets ||
					drawState.poolSamplers + samplers > DescriptorPoolSets) {
					// The set would not fit: on to the next pool.
					nextPool();
				}
				bool fresh = false;
				if (frame.descriptorPoolIndex >= frame.descriptorPools.size()) {
					const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, DescriptorPoolSets},
						{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, DescriptorPoolSets}};
					VkDescriptorPoolCreateInfo poolInfo = {};
					poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
					poolInfo.maxSets = DescriptorPoolSets;
					poolInfo.poolSizeCount = 2;
					poolInfo.pPoolSizes = sizes;
					VkDescriptorPool pool = VK_NULL_HANDLE;
					if (!CheckVk(state.vkCreateDescriptorPool(state.device, &poolInfo, nullptr, &pool), "vkCreateDescriptorPool")) {
						return VK_NULL_HANDLE;
					}
					frame.descriptorPools.push_back(pool);
					fresh = true;
				}
				VkDescriptorSetAllocateInfo allocateInfo = {};
				allocateInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
				allocateInfo.descriptorPool = frame.descriptorPools[std::size_t(frame.descriptorPoolIndex)];
				allocateInfo.descriptorSetCount = 1;
				allocateInfo.pSetLayouts = &layout;
				VkDescriptorSet set = VK_NULL_HANDLE;
				if (state.vkAllocateDescriptorSets(state.device, &allocateInfo, &set) == VK_SUCCESS) {
					drawState.poolSets++;
					drawState.poolUniformBuffers += uniformBuffers;
					drawState.poolSamplers += samplers;
					return set;
				}
				if (fresh) {
					// Not even an empty pool holds the set: another one would not either.
					return VK_NULL_HANDLE;
				}
				nextPool();
			}
		}
	}

	bool BuildAndBindDescriptorSet(VulkanShaderProgram& program)
	{
		VulkanDeviceState& state = VulkanDevice::GetState();
		VulkanDrawState& drawState = GetDrawState();
		const auto& sources = program.GetDescriptorSources();
		if (sources.empty()) {
			return true;
		}
		if (state.device == VK_NULL_HANDLE || !state.frameBegun || program.GetDescriptorSetLayout() == VK_NULL_HANDLE) {
			return false;
		}

		SmallVector<VkDescriptorBufferInfo, 8> bufferInfos(sources.size());
		SmallVector<VkDescriptorImageInfo, 8> imageInfos(sources.size());
		SmallVector<VkWriteDescriptorSet, 8> writes(sources.size());
		std::uint64_t key = HashFnv1a(FnvOffsetBasis, std::uint64_t(program.GetId()));

		if (sources.size() > MaxDescriptorWrites && !tooManyBindingsReported) {
			tooManyBindingsReported = true;
			LOGW("Program {} declares more than {} descriptor bindings, the rest are dropped", program.GetId(), MaxDescriptorWrites);
		}
		for (std::size_t i = 0; i < sources.size(); i++) {
			const DescriptorSource& source = sources[i];
			const bool dropped = (i >= MaxDescriptorWrites);
			VkWriteDescriptorSet& write = writes[i];
			write = {};
			write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
			write.dstBinding = source.binding;
			write.descriptorCount = 1;

			if (source.kind == DescriptorSource::Kind::CombinedImageSampler) {
				const std::uint32_t unit = std::uint32_t(source.index > 0 ? source.index : 0);
				VkImageView view = state.defaultImageView;
				VkSampler sampler = state.defaultSampler;
				if (!dropped && unit < MaxTextureUnits && drawState.boundTextures[unit] != nullptr) {
					VulkanTexture& texture = *drawState.boundTextures[unit];
					CreateTextureImage(texture);
					// A texture with an image is described by its view in the sampled layout whatever
					// layout it is in now: the draw brings every texture it samples into that layout
					// before its pass begins (RecordDraw()). Without an image (no memory, a format no
					// image is made for) the default image stands in.
					if (texture.GetView() != VK_NULL_HANDLE) {
						view = texture.GetView();
						if (texture.GetSampler() != VK_NULL_HANDLE) {
							sampler = texture.GetSampler();
						}
					}
				}
				if (view == VK_NULL_HANDLE || sampler == VK_NULL_HANDLE) {
					return false;
				}
				imageInfos[i] = VkDescriptorImageInfo{sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
				write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
				write.pImageInfo = &imageInfos[i];
				key = HashFnv1a(key, std::uint64_t(source.binding) | SamplerKeyTag);
				key = HashFnv1a(key, HandleValue(view));
				key = HashFnv1a(key, HandleValue(sampler));
				continue;
			}

			if (state.uniformRingMapped == nullptr || state.uniformRingBuffer == VK_NULL_HANDLE) {
				return false;
			}
			std::uint32_t size = EmptyBindingSize;
			if (dropped) {
				drawState.uniformStaging.resize(size);
				std::memset(drawState.uniformStaging.data(), 0, size);
			} else {
				size = assembleBinding(program, source, drawState);
			}
			// Never less than the shader's block, nor more than the device binds.
			std::uint32_t range = std::max(size, source.minimumRange);
			if (range > state.maxUniformBufferRange && state.maxUniformBufferRange > 0) {
				range = state.maxUniformBufferRange;
			}
			std::uint64_t offset = 0;
			if (!placeInRing(state, drawState, size, range, offset)) {
				if (ringFullReportedAt != state.presentedFrames) {
					ringFullReportedAt = state.presentedFrames;
					LOGE("Per-frame uniform ring exhausted ({} bytes), draws are skipped", state.uniformRingSize);
				}
				return false;
			}
			bufferInfos[i] = VkDescriptorBufferInfo{state.uniformRingBuffer, offset, range};
			write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
			write.pBufferInfo = &bufferInfos[i];
			key = HashFnv1a(key, std::uint64_t(source.binding) | BufferKeyTag);
			key = HashFnv1a(key, offset);
			key = HashFnv1a(key, std::uint64_t(range));
		}

		VkDescriptorSet set = VK_NULL_HANDLE;
		const auto found = drawState.descriptorSetCache.find(key);
		if (found != drawState.descriptorSetCache.end()) {
			set = found->second;
		} else {
			std::uint32_t samplers = 0;
			for (const DescriptorSource& source : sources) {
				samplers += (source.kind == DescriptorSource::Kind::CombinedImageSampler ? 1 : 0);
			}
			set = allocateSet(state, drawState, program.GetDescriptorSetLayout(), std::uint32_t(sources.size()) - samplers, samplers);
			if (set == VK_NULL_HANDLE) {
				return false;
			}
			for (VkWriteDescriptorSet& write : writes) {
				write.dstSet = set;
			}
			state.vkUpdateDescriptorSets(state.device, std::uint32_t(writes.size()), writes.data(), 0, nullptr);
			drawState.descriptorSetCache.insertOrAssign(key, set);
		}

		if (set != drawState.lastDescriptorSet || program.GetPipelineLayout() != drawState.lastPipelineLayout) {
			state.vkCmdBindDescriptorSets(state.currentCommandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, program.GetPipelineLayout(), 0, 1, &set, 0, nullptr);
			drawState.lastDescriptorSet = set;
			drawState.lastPipelineLayout = program.GetPipelineLayout();
		}
		return true;
	}
}
