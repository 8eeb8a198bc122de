// The Vulkan build's hand-written sprites: every sprite's instance data copied each frame into one
// host-visible buffer that stays mapped, and drawn with one instanced draw of four-vertex strips by
// a pipeline of its own (HandWritten.vert and .frag, untextured, the target's projection written in),
// recorded into the device's frame and presented like the engine's. Both sides count the CPU time of
// the calling thread until the frame was handed to presentation.

#include "../RenderQueuePeer.h"

#include "Vorn/Graphics/RHI/Vulkan/VulkanDevice.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanDrawState.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanFrame.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanMemory.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanRenderPassCache.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanRenderTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace SpritePeer
{
	namespace
	{
		using namespace Vorn::RHI::Vulkan;

		// SPIR-V as 32-bit words, which gives the alignment that pCode requires. As these are
		// arrays and not pointers, sizeof yields the whole code size in bytes.
		const std::uint32_t VertexWords[] = {
#include "HandWritten.vert.inc"
		};
		const std::uint32_t FragmentWords[] = {
#include "HandWritten.frag.inc"
		};

		// `bytes` is the size in bytes, not the number of words. The caller owns the module; a
		// failure comes back as a null handle.
		VkShaderModule makeModule(const VulkanDeviceState& state, const std::uint32_t* words, std::size_t bytes)
		{
			VkShaderModuleCreateInfo moduleInfo = {};
			moduleInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
			moduleInfo.codeSize = bytes;
			moduleInfo.pCode = words;
			VkShaderModule module = VK_NULL_HANDLE;
			return (state.vkCreateShaderModule(state.device, &moduleInfo, nullptr, &module) == VK_SUCCESS ? module : VK_NULL_HANDLE);
		}

		// Construction stops at the first step that fails and leaves the later handles null.
		// IsReady() tells whether all of it worked, and the destructor copes with any partly made
		// state.
		class VulkanHandWritten final : public HandWritten
		{
		public:
			explicit VulkanHandWritten(const std::vector<Instance>& sprites) : _sprites(sprites)
			{
				VulkanDeviceState& state = VulkanDevice::GetState();
				if (state.device == VK_NULL_HANDLE) {
					return;
				}
				VkBufferCreateInfo bufferInfo = {};
				bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
				// The size is fixed for the object's life at 112 bytes per sprite. Vulkan wants a
				// size above zero, so the sprites must not be empty.
				bufferInfo.size = VkDeviceSize(sprites.size() * sizeof(Instance));
				bufferInfo.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
				bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
				if (state.vkCreateBuffer(state.device, &bufferInfo, nullptr, &_buffer) != VK_SUCCESS) {
					_buffer = VK_NULL_HANDLE;
					return;
				}
				VkMemoryRequirements requirements = {};
				state.vkGetBufferMemoryRequirements(state.device, _buffer, &requirements);
				// Host-visible memory can be written through a pointer, and coherent memory needs
				// no flush, which is why EndWrite() can be empty.
				_memory = AllocateMemory(requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, true);
				if (_memory) {
					// The buffer starts at the allocation's own offset within the memory object,
					// which need not be 0.
					state.vkBindBufferMemory(state.device, _buffer, _memory.memory, _memory.offset);
				}
				MakePipeline(state);
			}

			~VulkanHandWritten() override
			{
				VulkanDeviceState& state = VulkanDevice::GetState();
				if (state.device != VK_NULL_HANDLE) {
					// The device may still be running commands that use these objects, and Vulkan
					// forbids destroying them until it is done.
					state.vkDeviceWaitIdle(state.device);
					if (_pipeline != VK_NULL_HANDLE) {
						state.vkDestroyPipeline(state.device, _pipeline, nullptr);
					}
					if (_layout != VK_NULL_HANDLE) {
						state.vkDestroyPipelineLayout(state.device, _layout, nullptr);
					}
					for (VkShaderModule module : {_vertex, _fragment}) {
						if (module != VK_NULL_HANDLE) {
							state.vkDestroyShaderModule(state.device, module, nullptr);
						}
					}
					if (_buffer != VK_NULL_HANDLE) {
						state.vkDestroyBuffer(state.device, _buffer, nullptr);
					}
					// The memory is released after the buffer bound to it is gone.
					FreeMemory(_memory.id);
				}
			}

			bool IsReady() const noexcept
			{
				// The mapped pointer stands for the allocation and the pipeline for everything
				// made before it: without both shader modules and the layout, MakePipeline()
				// returns before it creates one.
				return _buffer != VK_NULL_HANDLE && _memory.mapped != nullptr && _pipeline != VK_NULL_HANDLE;
			}

			void Prepare() override
			{
				std::memcpy(BeginWrite(), _sprites.data(), _sprites.size() * sizeof(Instance));
				EndWrite();
			}

			// Returns the same pointer every frame, unlike a buffer that is mapped anew. What is
			// written stays there until it is overwritten.
			Instance* BeginWrite() override
			{
				// Coherent and mapped for good: nothing to ask of the device either way.
				return reinterpret_cast<Instance*>(_memory.mapped);
			}

			void EndWrite() override {}

			void Draw() override
			{
				VulkanDeviceState& state = VulkanDevice::GetState();
				BeginFrame();
				// The render pass is tried only when a frame has begun. If either fails, nothing
				// is recorded and this method does not present.
				if (!state.frameBegun || !BeginRenderPass(nullptr)) {
					return;
				}
				const VkCommandBuffer commands = state.currentCommandBuffer;
				state.vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, _pipeline);
				// Viewport and scissor are dynamic in this pipeline, so both must be set in the
				// command buffer before the draw. They cover the whole screen extent.
				const VkViewport viewport = {0.0f, 0.0f, float(state.screenExtent.width), float(state.screenExtent.height), 0.0f, 1.0f};
				state.vkCmdSetViewport(commands, 0, 1, &viewport);
				const VkRect2D scissor = {{0, 0}, state.screenExtent};
				state.vkCmdSetScissor(commands, 0, 1, &scissor);
				const VkDeviceSize offset = 0;
				state.vkCmdBindVertexBuffers(commands, 0, 1, &_buffer, &offset);
				// Four strip vertices for each sprite, with the sprite count as the instance
				// count; 1,000 sprites are still one draw.
				state.vkCmdDraw(commands, 4, std::uint32_t(_sprites.size()), 0, 0);
				// What the engine's records say is bound no longer holds.
				VulkanDrawState& drawState = GetDrawState();
				// The four records match the four kinds of state set above: pipeline, vertex
				// buffer, viewport and scissor. Binding anything more here means its record has to
				// be reset as well.
				drawState.lastPipeline = VK_NULL_HANDLE;
				drawState.lastVertexBuffer = VK_NULL_HANDLE;
				drawState.viewportSet = false;
				drawState.scissorSet = false;
				// Comes last, as the draw has to be recorded before the frame is handed over.
				VulkanDevice::PresentFrame();
			}

			double DrawCalls() const override
			{
				return 1.0;
			}

		private:
			// Held by reference: the vector must outlive this object and must not grow, because
			// the buffer was sized from it once.
			const std::vector<Instance>& _sprites;
			VkBuffer _buffer = VK_NULL_HANDLE;
			MemoryAllocation _memory;
			VkShaderModule _vertex = VK_NULL_HANDLE;
			VkShaderModule _fragment = VK_NULL_HANDLE;
			VkPipelineLayout _layout = VK_NULL_HANDLE;
			VkPipeline _pipeline = VK_NULL_HANDLE;

			/** The pipeline of the screen's render pass: instance attributes, strips, no blending, dynamic viewport and scissor. */
			void MakePipeline(const VulkanDeviceState& state)
			{
				_vertex = makeModule(state, VertexWords, sizeof(VertexWords));
				_fragment = makeModule(state, FragmentWords, sizeof(FragmentWords));
				// No descriptor sets or push constants, so the shaders can take their input from
				// the instance attributes alone.
				VkPipelineLayoutCreateInfo layoutInfo = {};
				layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
				// The layout is created only when both modules exist. Whatever was made before a
				// failure is left for the destructor.
				if (_vertex == VK_NULL_HANDLE || _fragment == VK_NULL_HANDLE ||
					state.vkCreatePipelineLayout(state.device, &layoutInfo, nullptr, &_layout) != VK_SUCCESS) {
					return;
				}

				VkPipelineShaderStageCreateInfo stages[2] = {};
				stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
				stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
				stages[0].module = _vertex;
				stages[0].pName = "main";
				// The copy carries over the structure type and the entry point name; the stage and
				// the module are then replaced.
				stages[1] = stages[0];
				stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
				stages[1].module = _fragment;

				// One binding that steps 112 bytes per instance. No attribute varies per vertex,
				// so the corners of a sprite can be told apart only by the vertex index.
				const VkVertexInputBindingDescription binding = {0, sizeof(Instance), VK_VERTEX_INPUT_RATE_INSTANCE};
				// Locations 0 to 3 are the model matrix's columns, 16 bytes apart; colour, texture
				// rectangle and size follow at 64, 80 and 96. The shader's input locations have to
				// agree with this table.
				const VkVertexInputAttributeDescription attributes[] = {
					{0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
					{1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16},
					{2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 32},
					{3, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 48},
					{4, 0, VK_FORMAT_R32G32B32A32_SFLOAT, std::uint32_t(offsetof(Instance, color))},
					{5, 0, VK_FORMAT_R32G32B32A32_SFLOAT, std::uint32_t(offsetof(Instance, texRect))},
					{6, 0, VK_FORMAT_R32G32_SFLOAT, std::uint32_t(offsetof(Instance, size))},
				};
				VkPipelineVertexInputStateCreateInfo vertexInput = {};
				vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
				vertexInput.vertexBindingDescriptionCount = 1;
				vertexInput.pVertexBindingDescriptions = &binding;
				vertexInput.vertexAttributeDescriptionCount = std::uint32_t(std::size(attributes));
				vertexInput.pVertexAttributeDescriptions = attributes;
				VkPipelineInputAssemblyStateCreateInfo assembly = {};
				assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
				assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
				VkPipelineViewportStateCreateInfo viewportState = {};
				viewportState.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
				// The counts are required even though the rectangles themselves are dynamic and
				// their pointers stay null.
				viewportState.viewportCount = 1;
				viewportState.scissorCount = 1;
				VkPipelineRasterizationStateCreateInfo raster = {};
				raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
				raster.polygonMode = VK_POLYGON_MODE_FILL;
				// With no culling, the winding of the strip does not matter, even for a sprite
				// mirrored by its matrix.
				raster.cullMode = VK_CULL_MODE_NONE;
				raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
				raster.lineWidth = 1.0f;
				VkPipelineMultisampleStateCreateInfo multisample = {};
				multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
				multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
				// Zeroing leaves blending off, so a sprite's colour replaces what is below it. The
				// write mask has to be set, since a mask of zero would write no channel.
				VkPipelineColorBlendAttachmentState blendAttachment = {};
				blendAttachment.colorWriteMask =
					VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
				VkPipelineColorBlendStateCreateInfo blend = {};
				blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
				blend.attachmentCount = 1;
				blend.pAttachments = &blendAttachment;
				// Leaving these two out of the pipeline means a change of the screen's extent does
				// not call for a new one.
				const VkDynamicState dynamicStates[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
				VkPipelineDynamicStateCreateInfo dynamic = {};
				dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
				dynamic.dynamicStateCount = 2;
				dynamic.pDynamicStates = dynamicStates;

				VkGraphicsPipelineCreateInfo pipelineInfo = {};
				pipelineInfo.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
				pipelineInfo.stageCount = 2;
				pipelineInfo.pStages = stages;
				pipelineInfo.pVertexInputState = &vertexInput;
				pipelineInfo.pInputAssemblyState = &assembly;
				pipelineInfo.pViewportState = &viewportState;
				pipelineInfo.pRasterizationState = &raster;
				pipelineInfo.pMultisampleState = &multisample;
				pipelineInfo.pColorBlendState = &blend;
				pipelineInfo.pDynamicState = &dynamic;
				pipelineInfo.layout = _layout;
				// A pipeline can be used only in a render pass compatible with the one it was made
				// for, so this asks for one colour attachment in the swapchain's format. The
				// destructor does not destroy this pass.
				pipelineInfo.renderPass = GetOrCreateRenderPass(&state.swapchainFormat, 1);
				if (pipelineInfo.renderPass == VK_NULL_HANDLE ||
					state.vkCreateGraphicsPipelines(state.device, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &_pipeline) != VK_SUCCESS) {
					// Keeps the handle null after a failure, which IsReady() and the destructor
					// test for.
					_pipeline = VK_NULL_HANDLE;
				}
			}
		};
	}

	// Nothing to set ahead for the peer: Draw() records its own viewport and scissor each frame.
	void PrepareStage(SpriteBench::Stage& stage)
	{
		(void)stage;
	}

	void FinishEngineFrame(SpriteBench::Stage& stage)
	{
		(void)stage;
		// The same call that ends Draw(), so both sides are timed up to the same point.
		VulkanDevice::PresentFrame();
	}

	// The stage is not used directly, but its device must exist by now, because the constructor
	// reads the shared device state and gives up without one. A peer that is not ready is
	// destroyed on return, which frees what it did make.
	std::unique_ptr<HandWritten> Create(SpriteBench::Stage& stage, const std::vector<Instance>& sprites, std::string& error)
	{
		(void)stage;
		auto peer = std::make_unique<VulkanHandWritten>(sprites);
		if (!peer->IsReady()) {
			error = "no host-visible buffer or pipeline for the hand-written sprites";
			return nullptr;
		}
		return peer;
	}
}
