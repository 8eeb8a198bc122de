/*
 * Draws and clears into textures through render targets and reads the pixels back. A texture
 * becomes drawable when SetAttachment takes it, but its image and the framebuffer are made only
 * when BeginRenderPass opens a pass on the target. The helpers set the shared draw state,
 * ClearAttachments opens the frame and the pass as needed, and PresentFrame ends both, after which
 * the image can be read. The remaining tests cover refusals, the clear count, changes of
 * attachments and textures destroyed while attached.
 */
#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"

#include <Vorn/Graphics/RHI/Vulkan/VulkanRenderTarget.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <memory>

using namespace Vorn;
using namespace Vorn::RHI::Vulkan;
using VulkanTesting::state;

namespace
{
	// Colours as pixelAt returns them, in the order red, green, blue, alpha with 8 bits each.
	const std::array<int, 4> Red = {255, 0, 0, 255};
	const std::array<int, 4> Blue = {0, 0, 255, 255};
	const std::array<int, 4> Nothing = {0, 0, 0, 0};

	class VulkanRenderTargetTest : public VulkanTesting::DeviceTest
	{
	protected:
		void TearDown() override
		{
			// The draw state outlives the test, while its pointers may refer to targets, textures
			// and uniform data that were locals of the test body. They are dropped before the base
			// class takes the device down.
			VulkanDrawState& drawState = GetDrawState();
			drawState.currentRenderTarget = nullptr;
			drawState.boundTextures[0] = nullptr;
			drawState.boundUniformRanges[0] = {};
			for (float& channel : drawState.clearColor) {
				channel = 0.0f;
			}
			VulkanTesting::DeviceTest::TearDown();
		}

		/** A texture of `width` × `height` made ready for a target (it is no unit's texture). */
		std::unique_ptr<VulkanTexture> texture(std::int32_t width, std::int32_t height)
		{
			auto result = std::make_unique<VulkanTexture>();
			EXPECT_TRUE(result->AllocateStorage(PixelFormat::RGBA8, width, height, true));
			// Allocating storage leaves the texture bound to unit 0, and a texture being drawn
			// into must not be sampled as well.
			GetDrawState().boundTextures[0] = nullptr;
			return result;
		}

		// Leaves the target current, so later draws of the test go into it too. The result can be
		// read only after PresentFrame.
		void clearTo(VulkanRenderTarget* target, const float (&color)[4])
		{
			VulkanDrawState& drawState = GetDrawState();
			drawState.currentRenderTarget = target;
			std::memcpy(drawState.clearColor, color, sizeof(color));
			ClearAttachments(0x4100);
		}

		std::vector<std::uint8_t> read(const VulkanTexture& texture)
		{
			// The layout the texture keeps track of is handed over because the image has to be
			// moved out of exactly that layout for the copy.
			return VulkanTesting::readImage(texture.GetImage(), std::uint32_t(texture.GetWidth()), std::uint32_t(texture.GetHeight()), texture.GetLayout());
		}
	};

	TEST_F(VulkanRenderTargetTest, ARenderToTexturePassClearsAndDraws)
	{
		auto image = texture(8, 8);
		VulkanRenderTarget target;
		ASSERT_TRUE(target.SetAttachment(0, image.get()));
		EXPECT_TRUE(image->IsRenderTarget());
		clearTo(&target, {0.0f, 0.0f, 1.0f, 1.0f});
		// No BeginFrame was called: the clear has started the frame and opened the pass by itself.
		EXPECT_TRUE(state().renderPassOpen);
		EXPECT_EQ(GetDrawState().openRenderTarget, &target);

		// An untextured sprite over the left half, in red.
		auto program = VulkanTesting::loadProgram(ShaderCompiler::EngineProgram::DefaultSpriteNoTexture);
		VulkanTesting::useIdentityCamera(*program);
		// Clip space is 2 units wide and high, so on 8 pixels a width of 1 covers four columns and
		// a height of 2 covers every row.
		const VulkanTesting::UntexturedInstanceData instance{.color = {1, 0, 0, 1}, .spriteSize = {1, 2}};
		GetDrawState().boundUniformRanges[0] = {reinterpret_cast<const std::uint8_t*>(&instance), sizeof(instance)};
		ASSERT_TRUE(VulkanTesting::recordTestDraw(*program, PrimitiveTypes::TriangleStrip, 4));
		GetDrawState().currentRenderTarget = nullptr;
		VulkanDevice::PresentFrame();

		const std::vector<std::uint8_t> pixels = read(*image);
		// Columns 3 and 4 lie on either side of the sprite's edge; the top and bottom rows show
		// that it spans the full height.
		for (std::uint32_t y : {0u, 7u}) {
			EXPECT_EQ(VulkanTesting::pixelAt(pixels, 8, 0, y), Red);
			EXPECT_EQ(VulkanTesting::pixelAt(pixels, 8, 3, y), Red);
			EXPECT_EQ(VulkanTesting::pixelAt(pixels, 8, 4, y), Blue);
			EXPECT_EQ(VulkanTesting::pixelAt(pixels, 8, 7, y), Blue);
		}
	}

	TEST_F(VulkanRenderTargetTest, TargetsOfOneFormatShareAPassButNotAFramebuffer)
	{
		auto first = texture(4, 4);
		auto second = texture(16, 8);
		VulkanRenderTarget one;
		VulkanRenderTarget two;
		ASSERT_TRUE(one.SetAttachment(0, first.get()));
		ASSERT_TRUE(two.SetAttachment(0, second.get()));
		BeginFrame();
		const std::uint32_t passes = GetRenderPassCount();
		ASSERT_TRUE(BeginRenderPass(&one));
		ASSERT_TRUE(BeginRenderPass(&one)) << "already open: nothing new";
		ASSERT_TRUE(BeginRenderPass(&two));
		EXPECT_EQ(GetDrawState().openRenderTarget, &two);
		// At most one pass is added for both targets, and none if a pass for this format was in
		// the cache already.
		EXPECT_LE(GetRenderPassCount(), passes + 1);
		EXPECT_NE(one.GetFramebuffer(), VK_NULL_HANDLE);
		EXPECT_NE(one.GetFramebuffer(), two.GetFramebuffer());

		// The screen target is a target too.
		ASSERT_TRUE(BeginRenderPass(nullptr));
		// A null open target means the screen here, so renderPassOpen is needed to tell this from
		// having no pass open.
		EXPECT_EQ(GetDrawState().openRenderTarget, nullptr);
		EXPECT_TRUE(state().renderPassOpen);
		const VkFramebuffer framebuffer = one.GetFramebuffer();
		ASSERT_TRUE(BeginRenderPass(&one));
		EXPECT_EQ(one.GetFramebuffer(), framebuffer) << "the same views: the framebuffer stays";
		VulkanDevice::PresentFrame();
		EXPECT_FALSE(state().renderPassOpen);
	}

	TEST_F(VulkanRenderTargetTest, PassesAreRefusedWithoutAFrameOrAUsableFirstAttachment)
	{
		auto image = texture(4, 4);
		VulkanRenderTarget target;
		ASSERT_TRUE(target.SetAttachment(0, image.get()));
		EXPECT_FALSE(BeginRenderPass(&target)) << "no frame is being recorded";
		BeginFrame();
		VulkanRenderTarget empty;
		// A target with nothing attached has no first attachment to take a format or a size from.
		EXPECT_FALSE(BeginRenderPass(&empty));
		ASSERT_TRUE(target.SetAttachment(1, image.get()));
		// Valid indices end at MaxAttachments - 1, so this one is just past the end.
		EXPECT_FALSE(target.SetAttachment(VulkanRenderTarget::MaxAttachments, image.get()));
		VulkanTexture compressed;
		ASSERT_TRUE(compressed.AllocateStorage(PixelFormat::RGBA_DXT1, 4, 4, true));
		VulkanRenderTarget withoutImage;
		// Attaching the compressed texture still succeeds; the refusal comes only when the pass
		// needs its image.
		ASSERT_TRUE(withoutImage.SetAttachment(0, &compressed));
		EXPECT_FALSE(BeginRenderPass(&withoutImage)) << "a texture that gets no image";
		EXPECT_FALSE(state().renderPassOpen);
		VulkanDevice::PresentFrame();
	}

	TEST_F(VulkanRenderTargetTest, TheClearCountChoosesTheAttachmentsCleared)
	{
		auto first = texture(4, 4);
		auto second = texture(4, 4);
		VulkanRenderTarget target;
		ASSERT_TRUE(target.SetAttachment(0, first.get()));
		ASSERT_TRUE(target.SetAttachment(1, second.get()));
		EXPECT_EQ(target.GetAttachmentCount(), 2u);
		EXPECT_EQ(target.GetClearCount(), 1u);

		// Only two attachments are in use, so 5 has to be cut down to 2. Without this call only
		// the first would be cleared.
		target.SetClearCount(5);
		clearTo(&target, {0.0f, 0.0f, 1.0f, 1.0f});
		VulkanDevice::PresentFrame();
		EXPECT_EQ(VulkanTesting::pixelAt(read(*first), 4, 2, 2), Blue);
		EXPECT_EQ(VulkanTesting::pixelAt(read(*second), 4, 2, 2), Blue) << "more than are in use clears all";

		target.SetClearCount(1);
		clearTo(&target, {1.0f, 0.0f, 0.0f, 1.0f});
		VulkanDevice::PresentFrame();
		EXPECT_EQ(VulkanTesting::pixelAt(read(*first), 4, 2, 2), Red);
		// The second attachment keeps the blue of the earlier frame, so opening the pass preserves
		// what a clear does not cover.
		EXPECT_EQ(VulkanTesting::pixelAt(read(*second), 4, 2, 2), Blue);
	}

	TEST_F(VulkanRenderTargetTest, ASampledTextureAttachedIsMadeAgainForDrawingAndNotUploadedAgain)
	{
		auto image = texture(2, 2);
		const std::uint8_t pixels[16] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
		ASSERT_TRUE(image->UploadSubImage(PixelFormat::RGBA8, 0, 0, 2, 2, pixels));
		BeginFrame();
		// The upload gives the texture an image made for sampling, which the attachment below has
		// to replace.
		ASSERT_TRUE(UploadThroughStaging(*image, state().currentCommandBuffer));
		VulkanDevice::PresentFrame();

		const std::size_t queued = state().deferredDestructions.size();
		VulkanRenderTarget target;
		ASSERT_TRUE(target.SetAttachment(0, image.get()));
		// Attaching drops the old image but creates no new one; that waits for BeginRenderPass.
		EXPECT_EQ(image->GetImage(), VK_NULL_HANDLE);
		EXPECT_EQ(state().deferredDestructions.size(), queued + 3) << "image, view and memory";
		// New pixels are left pending so that the refused upload below is not refused merely for
		// want of data.
		ASSERT_TRUE(image->UploadSubImage(PixelFormat::RGBA8, 0, 0, 2, 2, pixels));

		BeginFrame();
		ASSERT_TRUE(BeginRenderPass(&target));
		EXPECT_NE(image->GetImage(), VK_NULL_HANDLE);
		EXPECT_EQ(image->GetLayout(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
		EXPECT_FALSE(UploadThroughStaging(*image, state().currentCommandBuffer)) << "targets are drawn into, not uploaded to";
		// The refused upload must also leave the open pass alone.
		EXPECT_TRUE(state().renderPassOpen);
		VulkanDevice::PresentFrame();
	}

	TEST_F(VulkanRenderTargetTest, ATextureGoingAwayLeavesItsTargetsAndTargetsDrawTheirSmallestAttachment)
	{
		auto large = texture(8, 8);
		auto small = texture(4, 2);
		VulkanRenderTarget target;
		ASSERT_TRUE(target.SetAttachment(0, large.get()));
		ASSERT_TRUE(target.SetAttachment(1, small.get()));
		// Width and height are each the smallest among the attachments: 8 × 8 and 4 × 2 give 4 ×
		// 2.
		EXPECT_EQ(target.GetExtent().width, 4u);
		EXPECT_EQ(target.GetExtent().height, 2u);
		clearTo(&target, {1.0f, 0.0f, 0.0f, 1.0f});
		VulkanDevice::PresentFrame();

		// The destroyed texture has to detach itself, or the target would keep a dangling pointer
		// and the smaller extent.
		small.reset();
		EXPECT_EQ(target.GetAttachment(1), nullptr);
		EXPECT_EQ(target.GetAttachmentCount(), 1u);
		EXPECT_EQ(target.GetExtent().width, 8u);
		clearTo(&target, {0.0f, 0.0f, 1.0f, 1.0f});
		VulkanDevice::PresentFrame();
		// Pixel 7, 7 lies outside the former 4 × 2 area, so blue here shows that the framebuffer
		// was made again at the full 8 × 8.
		EXPECT_EQ(VulkanTesting::pixelAt(read(*large), 8, 7, 7), Blue);
		EXPECT_NE(VulkanTesting::pixelAt(read(*large), 8, 7, 7), Nothing);
	}
}
