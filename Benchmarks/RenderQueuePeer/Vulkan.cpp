// The Vulkan build's hand-written sprites: every sprite's instance data copied each frame into one
// host-visible buffer that stays mapped, as a program without an engine streams instance data to
// the device. Only that copy is compared with the engine's preparation; the peer records no draw,
// so its frame time is its preparation alone (the whole-frame ratio means nothing in this build).

#include "../RenderQueuePeer.h"

#include "Vorn/Graphics/RHI/Vulkan/VulkanDevice.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanMemory.h"

#include <cstring>

namespace SpritePeer
{
	namespace
	{
		using namespace Vorn::RHI::Vulkan;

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
				bufferInfo.size = VkDeviceSize(sprites.size() * sizeof(Instance));
				bufferInfo.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
				bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
				if (state.vkCreateBuffer(state.device, &bufferInfo, nullptr, &_buffer) != VK_SUCCESS) {
					_buffer = VK_NULL_HANDLE;
					return;
				}
				VkMemoryRequirements requirements = {};
				state.vkGetBufferMemoryRequirements(state.device, _buffer, &requirements);
				_memory = AllocateMemory(requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, true);
				if (_memory) {
					state.vkBindBufferMemory(state.device, _buffer, _memory.memory, _memory.offset);
				}
			}

			~VulkanHandWritten() override
			{
				VulkanDeviceState& state = VulkanDevice::GetState();
				if (state.device != VK_NULL_HANDLE) {
					state.vkDeviceWaitIdle(state.device);
					if (_buffer != VK_NULL_HANDLE) {
						state.vkDestroyBuffer(state.device, _buffer, nullptr);
					}
					FreeMemory(_memory.id);
				}
			}

			bool IsReady() const noexcept
			{
				return _buffer != VK_NULL_HANDLE && _memory.mapped != nullptr;
			}

			void Prepare() override
			{
				std::memcpy(_memory.mapped, _sprites.data(), _sprites.size() * sizeof(Instance));
			}

			void Draw() override
			{
			}

			double DrawCalls() const override
			{
				return 0.0;
			}

		private:
			const std::vector<Instance>& _sprites;
			VkBuffer _buffer = VK_NULL_HANDLE;
			MemoryAllocation _memory;
		};
	}

	void PrepareStage(SpriteBench::Stage& stage)
	{
		(void)stage;
	}

	void FinishEngineFrame(SpriteBench::Stage& stage)
	{
		stage.Device().update();
	}

	std::unique_ptr<HandWritten> Create(SpriteBench::Stage& stage, const std::vector<Instance>& sprites, std::string& error)
	{
		(void)stage;
		auto peer = std::make_unique<VulkanHandWritten>(sprites);
		if (!peer->IsReady()) {
			error = "no host-visible buffer for the instances";
			return nullptr;
		}
		return peer;
	}
}
