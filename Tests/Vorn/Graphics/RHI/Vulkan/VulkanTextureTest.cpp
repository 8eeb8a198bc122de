/*
 * Follows a Vulkan texture from its pixel store in main memory to what a shader samples. Pixels
 * enter through `UploadSubImage`, which converts and clips them into the store;
 * `UploadThroughStaging` records their copy to the image, and `PresentFrame` has to run before
 * that image is read back. The store tests run without a window, while the others build on
 * `DeviceTest`, whose teardown also fails on validation errors. Draw state and device state are
 * global, so what a test binds there must be unbound before the bound object dies or the next test
 * starts.
 */
#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"

#include <Vorn/Graphics/RHI/Vulkan/VulkanMemory.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanTexture.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

using namespace Vorn;
using namespace Vorn::RHI::Vulkan;
using Haxel::TraceLevel;
using VulkanTesting::state;

namespace
{
	// Copies the store into a `std::vector`, so that gtest can compare it with an expected vector
	// and print both on a mismatch.
	std::vector<std::uint8_t> pixelStore(const VulkanTexture& texture)
	{
		return std::vector<std::uint8_t>(texture.GetPixels().begin(), texture.GetPixels().end());
	}

	// Counts over the device's whole list, not for one texture, so an exact expectation holds only
	// when the test knows what else was discarded. Entries keep their kind as a plain integer,
	// hence the cast.
	std::size_t deferredOfKind(DeferredKind kind)
	{
		std::size_t count = 0;
		for (const DeferredDestruction& entry : state().deferredDestructions) {
			count += (entry.kind == std::uint32_t(kind) ? 1 : 0);
		}
		return count;
	}

	// One row of the upload test. `source` is tightly packed, so its length varies with the
	// channel count (2 bytes for R8, 8 for RGBA8), while `stored` is 8 bytes in each case.
	struct EightBitCase
	{
		PixelFormat format;
		/** Two pixels of the format, then what the store and the image hold for them. */
		std::vector<std::uint8_t> source;
		std::vector<std::uint8_t> stored;
	};

	// gtest finds this by argument-dependent lookup and prints it for a failing case in place of
	// the struct's raw bytes.
	void PrintTo(const EightBitCase& c, std::ostream* out)
	{
		*out << "format " << std::uint32_t(c.format);
	}

	class VulkanTextureUploadTest : public VulkanTesting::DeviceTest, public ::testing::WithParamInterface<EightBitCase>
	{
	};

	// 8-bit pixels of one to three channels are kept as four, as OpenGL samples them (missing
	// colours 0, alpha 255), and the image holds exactly the store after the staged copy.
	TEST_P(VulkanTextureUploadTest, StagedPixelsReadBackFromTheImageAsStored)
	{
		const EightBitCase& param = GetParam();
		{
			// The texture lives in a block of its own so that it is destroyed before the last
			// `PresentFrame`, and a frame passes without it.
			VulkanTexture texture;
			ASSERT_TRUE(texture.AllocateStorage(param.format, 2, 1, true));
			EXPECT_EQ(texture.GetStoredFormat(), PixelFormat::RGBA8);
			// Two pixels of four bytes, whatever the source format: an R8 source row has 2 bytes,
			// but its stored row has 8.
			EXPECT_EQ(texture.GetRowPitch(), 8u);
			ASSERT_TRUE(texture.UploadSubImage(param.format, 0, 0, 2, 1, param.source.data()));
			EXPECT_EQ(pixelStore(texture), param.stored);
			EXPECT_TRUE(texture.IsDirty());

			// Recording needs an open frame, because the copy goes into the frame's current
			// command buffer.
			BeginFrame();
			// The result says whether a copy was recorded, not whether the texture is usable: it
			// is true here and false for the repeated call below, when the store is no longer
			// dirty.
			ASSERT_TRUE(UploadThroughStaging(texture, state().currentCommandBuffer));
			EXPECT_FALSE(texture.IsDirty());
			EXPECT_EQ(texture.GetLayout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
			EXPECT_EQ(state().frames[state().frameIndex].transientBuffers.size(), 1u) << "the staging buffer lives until the frame is done";
			// Nothing new: no second copy.
			EXPECT_FALSE(UploadThroughStaging(texture, state().currentCommandBuffer));
			// Until now the copy is only recorded. Presenting submits it, which `readImage`
			// depends on.
			VulkanDevice::PresentFrame();

			EXPECT_EQ(VulkanTesting::readImage(texture.GetImage(), 2, 1, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL), param.stored);
		}
		// Runs a frame after the texture's destruction, so validation errors from releasing its
		// objects are logged in time for `TearDown` to find them.
		VulkanDevice::PresentFrame();
	}

	INSTANTIATE_TEST_SUITE_P(EightBitFormats, VulkanTextureUploadTest,
		::testing::Values(EightBitCase{PixelFormat::R8, {10, 20}, {10, 0, 0, 255, 20, 0, 0, 255}},
			EightBitCase{PixelFormat::RG8, {10, 11, 20, 21}, {10, 11, 0, 255, 20, 21, 0, 255}},
			EightBitCase{PixelFormat::RGB8, {10, 11, 12, 20, 21, 22}, {10, 11, 12, 255, 20, 21, 22, 255}},
			EightBitCase{PixelFormat::RGBA8, {10, 11, 12, 13, 20, 21, 22, 23}, {10, 11, 12, 13, 20, 21, 22, 23}}),
		[](const ::testing::TestParamInfo<EightBitCase>& info) { return "Format" + std::to_string(std::uint32_t(info.param.format)); });

	TEST(VulkanTextureStoreTest, RectanglesAreClippedToTheTexture)
	{
		VulkanTexture texture;
		ASSERT_TRUE(texture.AllocateStorage(PixelFormat::RGBA8, 3, 2, false));
		// Four pixels from x = -1: the first falls off the left edge, the other three fill the row.
		const std::uint8_t row[16] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};
		ASSERT_TRUE(texture.UploadSubImage(PixelFormat::RGBA8, -1, 1, 4, 1, row));
		// Row 1 starts at byte 3 × 4 = 12. The source's 1s would land at x = -1 and are dropped;
		// the 2s, 3s and 4s land at x = 0, 1 and 2. The zeros of row 0 also check that new storage
		// starts cleared.
		const std::vector<std::uint8_t> expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};
		EXPECT_EQ(pixelStore(texture), expected);

		// Rows above and below, and columns past the right edge, are left out.
		const std::uint8_t block[2 * 3 * 2] = {5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10};
		// The source is 3 × 2 pixels of two bytes. Starting at y = -1 drops its row 0, and
		// starting at x = 2 in a texture 3 wide keeps only its first column. What remains is the
		// pixel at source byte 3 × 2 = 6, which is {8, 8}; it is stored as {8, 8, 0, 255} in bytes
		// 8 to 11.
		ASSERT_TRUE(texture.UploadSubImage(PixelFormat::RG8, 2, -1, 3, 2, block));
		EXPECT_EQ(pixelStore(texture)[8], 8) << "the second source row lands on texture row 0 at column 2";
		EXPECT_EQ(pixelStore(texture)[10], 0);
		EXPECT_EQ(pixelStore(texture)[11], 255);
		// Byte 20 is row 1 (12) plus column 2 (8), where the first upload put its 4s.
		EXPECT_EQ(pixelStore(texture)[20], 4) << "row 1 is untouched";

		// Nothing to copy is not a failure.
		EXPECT_TRUE(texture.UploadSubImage(PixelFormat::RGBA8, 5, 0, 2, 2, row));
		// A null source also counts as nothing to copy and returns true.
		EXPECT_TRUE(texture.UploadSubImage(PixelFormat::RGBA8, 0, 0, 1, 1, nullptr));
	}

	TEST(VulkanTextureStoreTest, FormatsWithoutPixelStoreRefuseUploadsAndOthersAreRefusedOutright)
	{
		Testing::LogCapture log;
		EXPECT_TRUE(VulkanTexture::IsFormatSupported(PixelFormat::RGBA16F));
		EXPECT_TRUE(VulkanTexture::IsFormatSupported(PixelFormat::RGBA_DXT5));
		EXPECT_FALSE(VulkanTexture::IsFormatSupported(PixelFormat::RGB565));
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Pixel format 5 is not supported by the Vulkan renderer"));

		VulkanTexture compressed;
		// Allocation succeeds for a supported format even when it gets no store, so a caller
		// learns only from the upload's result and the log that the pixels went nowhere.
		ASSERT_TRUE(compressed.AllocateStorage(PixelFormat::RGBA_DXT5, 4, 4, true));
		EXPECT_TRUE(compressed.GetPixels().empty());
		EXPECT_EQ(compressed.GetWidth(), 0) << "no image is ever made: it samples the default image";
		const std::uint8_t block[16] = {};
		EXPECT_FALSE(compressed.UploadSubImage(PixelFormat::RGBA_DXT5, 0, 0, 4, 4, block));
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Pixels of format 18 cannot be uploaded to a Vulkan texture of format 18: 4x4 pixels not uploaded"));

		// Unlike the compressed texture, this one keeps its size and has a Vulkan format; only the
		// store is absent.
		VulkanTexture floating;
		ASSERT_TRUE(floating.AllocateStorage(PixelFormat::RGBA32F, 4, 4, true));
		EXPECT_TRUE(floating.GetPixels().empty());
		EXPECT_EQ(floating.GetVkFormat(), VK_FORMAT_R32G32B32A32_SFLOAT);
		EXPECT_EQ(floating.GetWidth(), 4);
	}

	TEST(VulkanTextureStoreTest, ADestroyedTextureLeavesEveryUnitThatHeldIt)
	{
		VulkanDrawState& drawState = GetDrawState();
		auto texture = std::make_unique<VulkanTexture>();
		// Never given storage, so it does not take unit 0 from `texture`.
		VulkanTexture other;
		ASSERT_TRUE(texture->AllocateStorage(PixelFormat::RGBA8, 1, 1, true));
		EXPECT_EQ(drawState.boundTextures[0], texture.get()) << "storage binds it on unit 0, as in the OpenGL build";
		drawState.boundTextures[3] = texture.get();
		drawState.boundTextures[5] = &other;
		// The draw state holds raw pointers, so the destructor has to clear each unit that points
		// at the dying texture, and no other: 0 and 3 become null, 5 stays.
		texture.reset();
		EXPECT_EQ(drawState.boundTextures[0], nullptr);
		EXPECT_EQ(drawState.boundTextures[3], nullptr);
		EXPECT_EQ(drawState.boundTextures[5], &other);
		drawState.boundTextures[5] = nullptr;
	}

	TEST(VulkanTextureStoreTest, IdsCountUp)
	{
		VulkanTexture first;
		VulkanTexture second;
		// Compares the two ids with each other, not with fixed numbers, because textures made by
		// earlier tests may have used up ids already.
		EXPECT_EQ(second.GetId(), first.GetId() + 1);
	}

	using VulkanTextureDeviceTest = VulkanTesting::DeviceTest;

	TEST_F(VulkanTextureDeviceTest, StorageOfAnotherSizeDiscardsTheImageThroughDeferredDestruction)
	{
		VulkanTexture texture;
		ASSERT_TRUE(texture.AllocateStorage(PixelFormat::RGBA8, 4, 4, true));
		// Storage alone makes no Vulkan objects; the image, view and sampler come from this call,
		// which needs no open frame.
		CreateTextureImage(texture);
		const VkImage image = texture.GetImage();
		ASSERT_NE(image, VK_NULL_HANDLE);
		ASSERT_NE(texture.GetView(), VK_NULL_HANDLE);
		ASSERT_NE(texture.GetSampler(), VK_NULL_HANDLE);

		// The same storage again changes nothing.
		ASSERT_TRUE(texture.AllocateStorage(PixelFormat::RGBA8, 4, 4, true));
		EXPECT_EQ(texture.GetImage(), image);
		EXPECT_TRUE(state().deferredDestructions.empty());

		// Going from 4 to 8 pixels wide makes the old image useless. The texture's handle becomes
		// null at once, but the image, view and memory wait in the deferred list, since a
		// submitted frame may still use them. The list was just seen to be empty, so the counts of
		// 1 belong to this change.
		ASSERT_TRUE(texture.AllocateStorage(PixelFormat::RGBA8, 8, 4, true));
		EXPECT_EQ(texture.GetImage(), VK_NULL_HANDLE);
		EXPECT_EQ(texture.GetPixels().size(), 8u * 4u * 4u);
		EXPECT_EQ(deferredOfKind(DeferredKind::Image), 1u);
		EXPECT_EQ(deferredOfKind(DeferredKind::ImageView), 1u);
		EXPECT_EQ(deferredOfKind(DeferredKind::Allocation), 1u);
		CreateTextureImage(texture);
		EXPECT_NE(texture.GetImage(), VK_NULL_HANDLE);
	}

	TEST_F(VulkanTextureDeviceTest, ASamplingChangeTakesAnotherSamplerAtTheNextUseAndAlikeTexturesShareOne)
	{
		VulkanTexture texture;
		ASSERT_TRUE(texture.AllocateStorage(PixelFormat::RGBA8, 2, 2, true));
		CreateTextureImage(texture);
		VkSampler sampler = texture.GetSampler();
		const VkImageView view = texture.GetView();
		CreateTextureImage(texture);
		EXPECT_EQ(texture.GetSampler(), sampler) << "nothing changed";

		// Each of the three settings alone asks for a sampler of its own.
		const auto changes = {+[](VulkanTexture& t) { t.SetWrap(SamplerWrapping::Repeat); }, +[](VulkanTexture& t) { t.SetMinFilter(SamplerFilter::Linear); },
			+[](VulkanTexture& t) { t.SetMagFilter(SamplerFilter::Linear); }};
		// The unary plus turns each lambda into a plain function pointer, giving all of them one
		// type for the list. The changes add up: each pass compares with the sampler of the pass
		// before, so a new texture must start with neither Repeat nor Linear for every step to be
		// a real change.
		for (auto change : changes) {
			change(texture);
			EXPECT_EQ(texture.GetSampler(), sampler) << "not before the next use";
			CreateTextureImage(texture);
			EXPECT_NE(texture.GetSampler(), sampler);
			sampler = texture.GetSampler();
		}
		EXPECT_EQ(texture.GetView(), view);
		EXPECT_EQ(deferredOfKind(DeferredKind::Sampler), 0u) << "samplers stay for the textures that use them";

		VulkanTexture alike;
		ASSERT_TRUE(alike.AllocateStorage(PixelFormat::RGBA8, 8, 8, true));
		alike.SetWrap(SamplerWrapping::Repeat);
		alike.SetMinFilter(SamplerFilter::Linear);
		alike.SetMagFilter(SamplerFilter::Linear);
		CreateTextureImage(alike);
		// The textures differ in size (2 × 2 and 8 × 8) but now agree in wrap and both filters, so
		// the sampler is chosen by those settings alone.
		EXPECT_EQ(alike.GetSampler(), sampler);
	}

	TEST_F(VulkanTextureDeviceTest, AnImageWithoutMemoryIsReportedOnceAndSamplesTheDefaultImage)
	{
		// Makes the backend's memory requests fail until `nullptr` puts the device's own function
		// back.
		SetAllocateMemoryFunction([](VkDevice, const VkMemoryAllocateInfo*, const VkAllocationCallbacks*, VkDeviceMemory*) {
			return VK_ERROR_OUT_OF_DEVICE_MEMORY;
		});
		VulkanTexture texture;
		ASSERT_TRUE(texture.AllocateStorage(PixelFormat::RGBA8, 4, 4, true));
		CreateTextureImage(texture);
		// The second attempt fails like the first and shows whether the report is repeated.
		CreateTextureImage(texture);
		SetAllocateMemoryFunction(nullptr);
		EXPECT_EQ(texture.GetImage(), VK_NULL_HANDLE);
		const std::string message = "No device memory for the 4x4 image of texture " + std::to_string(texture.GetId()) + "; it is drawn with the default image";
		// Counted by hand, because `contains` cannot tell one report from two.
		std::size_t reported = 0;
		for (const Testing::LogRecord& record : log->records()) {
			reported += (record.level == TraceLevel::Error && record.message == message ? 1 : 0);
		}
		EXPECT_EQ(reported, 1u);
		EXPECT_TRUE(log->contains(TraceLevel::Error, "Cannot allocate a block of"));

		// Memory comes back: the image is made at the next use.
		CreateTextureImage(texture);
		EXPECT_NE(texture.GetImage(), VK_NULL_HANDLE);
	}

	/**
		One sprite of the sprite program over the whole of an RGBA8 target, sampling the texture of
		unit 0: each draw is a frame of its own, and the target is read back after it.
	*/
	class VulkanTextureSamplingTest : public VulkanTesting::DeviceTest
	{
	protected:
		void SetUp() override
		{
			VulkanTesting::DeviceTest::SetUp();
			program = VulkanTesting::loadProgram(ShaderCompiler::EngineProgram::DefaultSprite);
			VulkanTesting::useIdentityCamera(*program);
			// The draw state gets a pointer into the fixture, so `instance` has to stay alive
			// until the last draw is recorded; `TearDown` clears the range.
			GetDrawState().boundUniformRanges[0] = {reinterpret_cast<const std::uint8_t*>(&instance), sizeof(instance)};
		}

		// The order matters. The global draw state lets go of the fixture's objects first, then
		// the frame is finished. The render target goes before the texture it was given as a raw
		// pointer, and the base class comes last because it destroys the device the others were
		// made with.
		void TearDown() override
		{
			VulkanDrawState& drawState = GetDrawState();
			drawState.boundTextures[0] = nullptr;
			drawState.boundUniformRanges[0] = {};
			VulkanDevice::PresentFrame();
			renderTarget.reset();
			target.reset();
			program.reset();
			VulkanTesting::DeviceTest::TearDown();
		}

		/** The target of `width` × `height` the next draws go into. */
		void makeTarget(std::int32_t width, std::int32_t height)
		{
			// A failed ASSERT leaves only this function, so callers wrap the call in
			// `ASSERT_NO_FATAL_FAILURE` to stop the test too.
			target = std::make_unique<VulkanTexture>();
			ASSERT_TRUE(target->AllocateStorage(PixelFormat::RGBA8, width, height, true));
			renderTarget = std::make_unique<VulkanRenderTarget>();
			ASSERT_TRUE(renderTarget->SetAttachment(0, target.get()));
		}

		/** Draws the sprite sampling `texture` and reads the target's pixels into `pixels`. */
		void drawSampling(VulkanTexture& texture, std::vector<std::uint8_t>& pixels)
		{
			VulkanDrawState& drawState = GetDrawState();
			// Allocating storage binds a texture on unit 0, so the unit may hold another texture,
			// even the target itself, until this line.
			drawState.boundTextures[0] = &texture;
			drawState.currentRenderTarget = renderTarget.get();
			// Opens the frame and uploads the texture if it is dirty, then draws the four strip
			// vertices that make the quad.
			ASSERT_TRUE(VulkanTesting::recordTestDraw(*program, PrimitiveTypes::TriangleStrip, 4));
			drawState.currentRenderTarget = nullptr;
			VulkanDevice::PresentFrame();
			// Uses the layout the target itself reports after the draw, because the read-back has
			// to start from the image's real layout and returns it to the same one.
			pixels = VulkanTesting::readImage(target->GetImage(), std::uint32_t(target->GetWidth()), std::uint32_t(target->GetHeight()), target->GetLayout());
		}

		std::unique_ptr<VulkanShaderProgram> program;
		VulkanTesting::InstanceData instance;
		std::unique_ptr<VulkanTexture> target;
		std::unique_ptr<VulkanRenderTarget> renderTarget;
	};

	// The minification filter is the texture's own, apart from the magnification filter, as in the
	// OpenGL build: a texture drawn larger than it is samples by its magnification filter alone.
	TEST_F(VulkanTextureSamplingTest, MagnificationFollowsTheMagnificationFilterAlone)
	{
		ASSERT_NO_FATAL_FAILURE(makeTarget(8, 1));
		VulkanTexture texture;
		ASSERT_TRUE(texture.AllocateStorage(PixelFormat::RGBA8, 2, 1, true));
		const std::uint8_t redThenBlue[8] = {255, 0, 0, 255, 0, 0, 255, 255};
		ASSERT_TRUE(texture.UploadSubImage(PixelFormat::RGBA8, 0, 0, 2, 1, redThenBlue));

		for (const bool linear : {false, true}) {
			SCOPED_TRACE(linear ? "linear magnification" : "nearest magnification");
			// The minification filter is set to the opposite each time, so sampling by the wrong
			// filter would give the other case's result.
			texture.SetMinFilter(linear ? SamplerFilter::Nearest : SamplerFilter::Linear);
			texture.SetMagFilter(linear ? SamplerFilter::Linear : SamplerFilter::Nearest);
			std::vector<std::uint8_t> pixels;
			ASSERT_NO_FATAL_FAILURE(drawSampling(texture, pixels));
			// Each texel covers four target pixels, and pixels 3 and 4 lie on either side of the
			// border. Pixel 3 has its centre at u = 3.5 / 8 = 0.4375, or 0.875 in texels: nearest
			// takes texel 0, pure red, while linear blends 0.625 red with 0.375 blue. Pixel 4
			// mirrors this.
			const std::array<int, 4> left = VulkanTesting::pixelAt(pixels, 8, 3, 0);
			const std::array<int, 4> right = VulkanTesting::pixelAt(pixels, 8, 4, 0);
			if (linear) {
				EXPECT_GT(left[0], 0);
				EXPECT_GT(left[2], 0) << "texels are blended";
				EXPECT_GT(right[0], 0);
			} else {
				EXPECT_EQ(left, (std::array<int, 4>{255, 0, 0, 255}));
				EXPECT_EQ(right, (std::array<int, 4>{0, 0, 255, 255}));
			}
		}
	}

	TEST_F(VulkanTextureSamplingTest, TheImageViewReadsTheChannelsTheSwizzleNames)
	{
		ASSERT_NO_FATAL_FAILURE(makeTarget(2, 2));
		// An index texture: the index in red, its alpha in green.
		VulkanTexture texture;
		ASSERT_TRUE(texture.AllocateStorage(PixelFormat::RG8, 1, 1, true));
		const std::uint8_t texel[2] = {10, 200};
		ASSERT_TRUE(texture.UploadSubImage(PixelFormat::RG8, 0, 0, 1, 1, texel));

		struct Case
		{
			TextureSwizzle alpha;
			std::array<int, 4> drawn;
		};
		// Blue is missing from RG8 and reads 0, as in the OpenGL build.
		for (const Case& c : {Case{TextureSwizzle::Green, {10, 200, 0, 200}}, Case{TextureSwizzle::Alpha, {10, 200, 0, 255}},
				 Case{TextureSwizzle::Zero, {10, 200, 0, 0}}}) {
			SCOPED_TRACE(std::uint32_t(c.alpha));
			// Only the swizzle changes between passes and no pixels are uploaded again, so the
			// next draw has to pick up the new mapping for an image that already exists.
			texture.SetSwizzle(TextureSwizzle::Red, TextureSwizzle::Green, TextureSwizzle::Blue, c.alpha);
			EXPECT_EQ(texture.GetSwizzle(3), c.alpha);
			std::vector<std::uint8_t> pixels;
			ASSERT_NO_FATAL_FAILURE(drawSampling(texture, pixels));
			// The single texel fills the whole target, so one pixel stands for all four.
			EXPECT_EQ(VulkanTesting::pixelAt(pixels, 2, 1, 1), c.drawn);
		}
	}
}
