#pragma once

// What the Vulkan backend's tests share: a window with its device on the test run's X server
// (lavapipe, pinned by scripts/run-tests.sh) and the validation layer, failing on any validation
// error (`DeviceTest`; `DeviceWithCapabilitiesTest` registers the device's capabilities too), and
// small device objects to hand to the frame lifecycle. Beside them: the engine's programs loaded
// (`loadProgram`, `useIdentityCamera`) with their instance blocks (`InstanceData`,
// `UntexturedInstanceData`), one draw recorded with the backend's own pieces (`recordTestDraw`),
// images read back (`readImage` through the backend's ReadBackImage, `pixelAt`; the backend's
// ReadBackScreen for the screen), GLSL compiled and SPIR-V validated at test time (`compileSpirv`,
// `validateSpirv`), and the calls draw recording makes through the device's entry points
// (`CallRecorder`, `recordedCalls`).

#include "Vorn/Backends/SdlTestSupport.h"

#include <Vorn/Graphics/RHI/RenderBackend.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanDescriptorSets.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanDevice.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanDrawState.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanFrame.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanPipelineCache.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanRenderPassCache.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanRenderTarget.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanScreenReadback.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanShaderProgram.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanTexture.h>
#include <Vorn/Graphics/ShaderCatalogue.h>
#include <Vorn/ServiceLocator.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace VulkanTesting
{
	using Vorn::RHI::Vulkan::VulkanDevice;
	using Vorn::RHI::Vulkan::VulkanDeviceState;

	inline VulkanDeviceState& state()
	{
		return VulkanDevice::GetState();
	}

	/** What the validation layer reported as errors: the messages the device's debug callback logged at the Error level. */
	inline std::vector<std::string> validationErrors(const Testing::LogCapture& log)
	{
		std::vector<std::string> errors;
		for (const Testing::LogRecord& record : log.records()) {
			if (record.level == Haxel::TraceLevel::Error && record.message.rfind("Vulkan: ", 0) == 0) {
				errors.push_back(record.message);
			}
		}
		return errors;
	}

	/**
		A 320 × 200 window whose Vulkan device is ready, with the validation layer on. Tearing down
		destroys the window and the device; the validation layer reports any object left over then,
		so a test passes only when nothing it did, its shutdown included, broke a rule.
	*/
	class DeviceTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			SdlTesting::useX11();
			log = std::make_unique<Testing::LogCapture>();
			window = SdlTesting::makeWindow(320, 200);
			ASSERT_TRUE(window->isValid());
			ASSERT_TRUE(state().deviceReady) << "lavapipe under Xvfb makes a device";
			ASSERT_TRUE(log->contains(Haxel::TraceLevel::Info, "Vulkan validation layer VK_LAYER_KHRONOS_validation enabled"))
				<< "the tests run with the validation layer (vulkan-validationlayers)";
		}

		void TearDown() override
		{
			window.reset();
			EXPECT_EQ(state().device, VK_NULL_HANDLE);
			EXPECT_EQ(validationErrors(*log), std::vector<std::string>{});
			VulkanDevice::SetDrawableSizeQuery(nullptr);
		}

		std::unique_ptr<Testing::LogCapture> log;
		std::unique_ptr<Vorn::Backends::SdlGfxDevice> window;
	};

	/** A DeviceTest with the device's capabilities registered until the end, as start-up registers them. */
	class DeviceWithCapabilitiesTest : public DeviceTest
	{
	protected:
		void SetUp() override
		{
			DeviceTest::SetUp();
			Vorn::ServiceLocator::Get().RegisterRhiCapabilities(Vorn::RHI::CreateRhiCapabilities());
		}

		void TearDown() override
		{
			Vorn::ServiceLocator::Get().RegisterRhiCapabilities(nullptr);
			DeviceTest::TearDown();
		}
	};

	/** A device buffer of `size` bytes that transfers can write; the caller destroys it. */
	inline VkBuffer createBuffer(VkDeviceSize size = 256)
	{
		VkBufferCreateInfo info = {};
		info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
		info.size = size;
		info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
		info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
		VkBuffer buffer = VK_NULL_HANDLE;
		EXPECT_EQ(state().vkCreateBuffer(state().device, &info, nullptr, &buffer), VK_SUCCESS);
		return buffer;
	}

	/** Memory of the first device-local type; the caller frees it. */
	inline VkDeviceMemory allocateMemory(VkDeviceSize size, std::uint32_t typeBits = ~0u)
	{
		VkMemoryAllocateInfo info = {};
		info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
		info.allocationSize = size;
		info.memoryTypeIndex = std::uint32_t(Vorn::RHI::Vulkan::FindMemoryType(state().memoryProperties, typeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT));
		VkDeviceMemory memory = VK_NULL_HANDLE;
		EXPECT_EQ(state().vkAllocateMemory(state().device, &info, nullptr, &memory), VK_SUCCESS);
		return memory;
	}

	/** The screen target's render pass begun in the frame being recorded, as draws will begin it. */
	inline void beginScreenRenderPass()
	{
		VulkanDeviceState& s = state();
		VkRenderPassBeginInfo info = {};
		info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
		info.renderPass = Vorn::RHI::Vulkan::GetOrCreateRenderPass(&s.swapchainFormat, 1);
		info.framebuffer = s.screenFramebuffer;
		info.renderArea = {{0, 0}, s.screenExtent};
		s.vkCmdBeginRenderPass(s.currentCommandBuffer, &info, VK_SUBPASS_CONTENTS_INLINE);
		s.renderPassOpen = true;
	}

	/** Clears `width` × `height` pixels at (x, y) of the screen target to `color` inside the open render pass. */
	inline void clearScreenRect(const float (&color)[4], std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height)
	{
		VkClearAttachment attachment = {};
		attachment.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
		attachment.colorAttachment = 0;
		for (int i = 0; i < 4; i++) {
			attachment.clearValue.color.float32[i] = color[i];
		}
		VkClearRect rect = {};
		rect.rect = {{x, y}, {width, height}};
		rect.baseArrayLayer = 0;
		rect.layerCount = 1;
		state().vkCmdClearAttachments(state().currentCommandBuffer, 1, &attachment, 1, &rect);
	}

	/**
		The pixels of RGBA8 `image` (`width` × `height`, rows from the top), read back by the backend;
		the image is in `layout` before and after. Outside a frame, or after everything recorded that
		writes the image was submitted.
	*/
	inline std::vector<std::uint8_t> readImage(VkImage image, std::uint32_t width, std::uint32_t height, VkImageLayout layout)
	{
		Haxel::Containers::SmallVector<std::uint8_t, 0> rgba;
		EXPECT_TRUE(Vorn::RHI::Vulkan::ReadBackImage(image, VkExtent2D{width, height}, layout, layout, rgba));
		return std::vector<std::uint8_t>(rgba.begin(), rgba.end());
	}

	/** The four bytes of pixel (x, y) of RGBA8 `pixels` rows `width` wide. */
	inline std::array<int, 4> pixelAt(const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t x, std::uint32_t y)
	{
		const std::size_t i = (std::size_t(y) * width + x) * 4;
		return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
	}

	/** The per-command block of the sprite programs (std140, 112 bytes). */
	struct InstanceData
	{
		/** The quad's corner at (-1, -1). */
		float modelMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
		float color[4] = {1, 1, 1, 1};
		/** u scale, u offset, v scale, v offset. */
		float texRect[4] = {1, 0, 1, 0};
		/** 2 × 2 covers the whole target with the identity camera. */
		float spriteSize[2] = {2, 2};
		float palOffset = 0;
		float padding = 0;
	};
	static_assert(sizeof(InstanceData) == 112);

	/** The per-command block of the untextured sprite and mesh programs (std140, 96 bytes). */
	struct UntexturedInstanceData
	{
		/** The quad's corner at (-1, -1). */
		float modelMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
		float color[4] = {1, 1, 1, 1};
		/** 2 × 2 covers the whole target with the identity camera. */
		float spriteSize[2] = {2, 2};
		float padding[2] = {};
	};
	static_assert(sizeof(UntexturedInstanceData) == 96);

	/** The identity matrix, for the camera uniforms. */
	inline const float Identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

	/** An engine program loaded from its catalogue record. */
	inline std::unique_ptr<Vorn::RHI::Vulkan::VulkanShaderProgram> loadProgram(ShaderCompiler::EngineProgram which, std::int32_t batchSize = -1)
	{
		auto program = std::make_unique<Vorn::RHI::Vulkan::VulkanShaderProgram>();
		const ShaderCompiler::Program& entry = ShaderCompiler::GetEngineProgram(which);
		const bool batched = std::strstr(entry.name, "Batched") != nullptr;
		EXPECT_TRUE(program->Load(entry.variants[0],
			batched ? Vorn::RHI::Vulkan::VulkanShaderProgram::Introspection::NoUniformsInBlocks : Vorn::RHI::Vulkan::VulkanShaderProgram::Introspection::Enabled,
			batchSize));
		EXPECT_TRUE(program->IsDrawable()) << entry.name;
		return program;
	}

	/** Points the program's camera uniforms at the identity matrix, as a material's commit would. */
	inline void useIdentityCamera(Vorn::RHI::Vulkan::VulkanShaderProgram& program)
	{
		auto& bound = program.GetBoundUniformData();
		bound.clear();
		const auto* identity = reinterpret_cast<const std::uint8_t*>(Identity);
		bound.push_back(Vorn::RHI::Vulkan::BoundUniformData{Haxel::Containers::String("uProjectionMatrix"), identity});
		bound.push_back(Vorn::RHI::Vulkan::BoundUniformData{Haxel::Containers::String("uViewMatrix"), identity});
	}

	/**
		What draw recording does for one draw, with the pieces of the backend: uploads or transitions
		the textures of the draw state's units, begins the current target's pass, binds the pipeline,
		a viewport over the whole target (flipped as draw recording flips it), the descriptor set, an
		optional vertex buffer and index buffer, then draws `count` vertices or indices. False when a
		piece refused.
	*/
	inline bool recordTestDraw(Vorn::RHI::Vulkan::VulkanShaderProgram& program, std::uint32_t primitive, std::uint32_t count,
		VkBuffer vertexBuffer = VK_NULL_HANDLE, VkBuffer indexBuffer = VK_NULL_HANDLE, VkIndexType indexType = VK_INDEX_TYPE_UINT16)
	{
		using namespace Vorn::RHI::Vulkan;
		VulkanDeviceState& s = state();
		VulkanDrawState& drawState = GetDrawState();
		BeginFrame();
		for (VulkanTexture* texture : drawState.boundTextures) {
			if (texture == nullptr) {
				continue;
			}
			CreateTextureImage(*texture);
			if (texture->IsDirty() && texture->HasData() && !texture->IsRenderTarget()) {
				UploadThroughStaging(*texture, s.currentCommandBuffer);
			} else if (texture->GetLayout() == VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) {
				EndRenderPass();
				TransitionImageLayout(s.currentCommandBuffer, texture->GetImage(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
					VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
					VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT);
				texture->SetLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
			}
		}
		VulkanRenderTarget* target = drawState.currentRenderTarget;
		if (!BeginRenderPass(target)) {
			return false;
		}
		VkRenderPass renderPass = VK_NULL_HANDLE;
		std::uint32_t attachments = 1;
		VkExtent2D extent = s.screenExtent;
		if (target != nullptr) {
			attachments = target->GetAttachmentCount();
			VkFormat formats[VulkanRenderTarget::MaxAttachments] = {};
			for (std::uint32_t i = 0; i < attachments; i++) {
				formats[i] = target->GetAttachment(i)->GetVkFormat();
			}
			renderPass = GetOrCreateRenderPass(formats, attachments);
			extent = target->GetExtent();
		} else {
			renderPass = GetOrCreateRenderPass(&s.swapchainFormat, 1);
		}
		const VkPipeline pipeline = GetOrCreatePipeline(program, primitive, renderPass, attachments);
		if (pipeline == VK_NULL_HANDLE) {
			return false;
		}
		s.vkCmdBindPipeline(s.currentCommandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
		const VkViewport viewport = {0.0f, float(extent.height), float(extent.width), -float(extent.height), 0.0f, 1.0f};
		s.vkCmdSetViewport(s.currentCommandBuffer, 0, 1, &viewport);
		const VkRect2D scissor = {{0, 0}, extent};
		s.vkCmdSetScissor(s.currentCommandBuffer, 0, 1, &scissor);
		if (!BuildAndBindDescriptorSet(program)) {
			return false;
		}
		if (vertexBuffer != VK_NULL_HANDLE) {
			const VkDeviceSize offset = 0;
			s.vkCmdBindVertexBuffers(s.currentCommandBuffer, 0, 1, &vertexBuffer, &offset);
		}
		if (indexBuffer != VK_NULL_HANDLE) {
			s.vkCmdBindIndexBuffer(s.currentCommandBuffer, indexBuffer, 0, indexType);
			s.vkCmdDrawIndexed(s.currentCommandBuffer, count, 1, 0, 0, 0);
		} else {
			s.vkCmdDraw(s.currentCommandBuffer, count, 1, 0, 0);
		}
		return true;
	}

	/** What draw recording called of the device, through the state's entry points (CallRecorder). */
	struct RecordedCalls
	{
		std::uint32_t pipelineBinds = 0;
		std::uint32_t viewports = 0;
		std::uint32_t scissors = 0;
		VkRect2D lastScissor = {};
		std::uint32_t vertexBufferBinds = 0;
		std::vector<VkIndexType> indexBinds;
		/** count, instances, first, vertex offset (0 for a draw of vertices). */
		std::vector<std::array<std::int64_t, 4>> draws;
		std::vector<std::array<std::int64_t, 4>> indexedDraws;
	};
	inline RecordedCalls recordedCalls;
	inline VulkanDeviceState realEntryPoints;

	inline void VKAPI_CALL countBindPipeline(VkCommandBuffer commands, VkPipelineBindPoint point, VkPipeline pipeline)
	{
		recordedCalls.pipelineBinds++;
		realEntryPoints.vkCmdBindPipeline(commands, point, pipeline);
	}
	inline void VKAPI_CALL countSetViewport(VkCommandBuffer commands, std::uint32_t first, std::uint32_t count, const VkViewport* viewports)
	{
		recordedCalls.viewports++;
		realEntryPoints.vkCmdSetViewport(commands, first, count, viewports);
	}
	inline void VKAPI_CALL countSetScissor(VkCommandBuffer commands, std::uint32_t first, std::uint32_t count, const VkRect2D* scissors)
	{
		recordedCalls.scissors++;
		recordedCalls.lastScissor = scissors[0];
		realEntryPoints.vkCmdSetScissor(commands, first, count, scissors);
	}
	inline void VKAPI_CALL countBindVertexBuffers(VkCommandBuffer commands, std::uint32_t first, std::uint32_t count, const VkBuffer* buffers, const VkDeviceSize* offsets)
	{
		recordedCalls.vertexBufferBinds++;
		realEntryPoints.vkCmdBindVertexBuffers(commands, first, count, buffers, offsets);
	}
	inline void VKAPI_CALL countBindIndexBuffer(VkCommandBuffer commands, VkBuffer buffer, VkDeviceSize offset, VkIndexType type)
	{
		recordedCalls.indexBinds.push_back(type);
		realEntryPoints.vkCmdBindIndexBuffer(commands, buffer, offset, type);
	}
	inline void VKAPI_CALL countDraw(VkCommandBuffer commands, std::uint32_t count, std::uint32_t instances, std::uint32_t first, std::uint32_t firstInstance)
	{
		recordedCalls.draws.push_back({count, instances, first, 0});
		realEntryPoints.vkCmdDraw(commands, count, instances, first, firstInstance);
	}
	inline void VKAPI_CALL countDrawIndexed(VkCommandBuffer commands, std::uint32_t count, std::uint32_t instances, std::uint32_t first, std::int32_t vertexOffset,
		std::uint32_t firstInstance)
	{
		recordedCalls.indexedDraws.push_back({count, instances, first, vertexOffset});
		realEntryPoints.vkCmdDrawIndexed(commands, count, instances, first, vertexOffset, firstInstance);
	}

	/** While it lives, the state's drawing entry points record their calls in recordedCalls, then call the device. */
	class CallRecorder
	{
	public:
		CallRecorder()
		{
			recordedCalls = RecordedCalls{};
			VulkanDeviceState& s = state();
			realEntryPoints = s;
			s.vkCmdBindPipeline = countBindPipeline;
			s.vkCmdSetViewport = countSetViewport;
			s.vkCmdSetScissor = countSetScissor;
			s.vkCmdBindVertexBuffers = countBindVertexBuffers;
			s.vkCmdBindIndexBuffer = countBindIndexBuffer;
			s.vkCmdDraw = countDraw;
			s.vkCmdDrawIndexed = countDrawIndexed;
		}

		~CallRecorder()
		{
			VulkanDeviceState& s = state();
			s.vkCmdBindPipeline = realEntryPoints.vkCmdBindPipeline;
			s.vkCmdSetViewport = realEntryPoints.vkCmdSetViewport;
			s.vkCmdSetScissor = realEntryPoints.vkCmdSetScissor;
			s.vkCmdBindVertexBuffers = realEntryPoints.vkCmdBindVertexBuffers;
			s.vkCmdBindIndexBuffer = realEntryPoints.vkCmdBindIndexBuffer;
			s.vkCmdDraw = realEntryPoints.vkCmdDraw;
			s.vkCmdDrawIndexed = realEntryPoints.vkCmdDrawIndexed;
		}

		CallRecorder(const CallRecorder&) = delete;
		CallRecorder& operator=(const CallRecorder&) = delete;
	};

	/** `source` (Vulkan GLSL without a version line) compiled by glslc for `stage` ("vert", "frag"); empty, with a failed expectation, when it does not compile. */
	inline std::vector<std::uint32_t> compileSpirv(const std::string& stage, const std::string& source)
	{
		Testing::TempDir folder;
		const std::string input = folder.file("shader." + stage);
		const std::string output = folder.file("shader.spv");
		EXPECT_TRUE(Testing::WriteFile(input, source));
		const Testing::ChildResult result = Testing::RunProgram({"glslc", "-fshader-stage=" + stage, "-std=450core", "--target-env=vulkan1.0", "-o", output, input});
		EXPECT_TRUE(result.exited && result.exitCode == 0) << result.out << result.err;
		const std::string bytes = Testing::ReadFile(output);
		std::vector<std::uint32_t> words(bytes.size() / 4);
		std::memcpy(words.data(), bytes.data(), words.size() * 4);
		return words;
	}

	/** What spirv-val says of a module: empty when it is valid for Vulkan 1.0. */
	inline std::string validateSpirv(const std::uint32_t* words, std::uint64_t wordCount)
	{
		Testing::TempDir folder;
		const std::string file = folder.file("module.spv");
		EXPECT_TRUE(Testing::WriteFile(file, std::string(reinterpret_cast<const char*>(words), std::size_t(wordCount) * 4)));
		const Testing::ChildResult result = Testing::RunProgram({"spirv-val", "--target-env", "vulkan1.0", file});
		return (result.exited && result.exitCode == 0 ? std::string() : "spirv-val: " + result.out + result.err);
	}
}
