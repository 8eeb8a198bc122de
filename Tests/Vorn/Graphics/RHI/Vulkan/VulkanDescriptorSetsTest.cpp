#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"

#include <Vorn/Graphics/RHI/Vulkan/VulkanDescriptorSets.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanDrawRecording.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Vorn;
using namespace Vorn::RHI::Vulkan;
using Haxel::TraceLevel;
using VulkanTesting::state;

namespace
{
	/** What the descriptor-set updates of a test wrote, through the device's entry point. */
	struct DescriptorWrites
	{
		static inline PFN_vkUpdateDescriptorSets real = nullptr;
		static inline std::vector<VkWriteDescriptorSet> writes;
		static inline std::vector<VkImageView> views;

		static VKAPI_ATTR void VKAPI_CALL update(VkDevice device, std::uint32_t writeCount, const VkWriteDescriptorSet* written, std::uint32_t copyCount,
			const VkCopyDescriptorSet* copies)
		{
			for (std::uint32_t i = 0; i < writeCount; i++) {
				writes.push_back(written[i]);
				if (written[i].descriptorType == VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER) {
					views.push_back(written[i].pImageInfo->imageView);
				}
			}
			real(device, writeCount, written, copyCount, copies);
		}

		DescriptorWrites()
		{
			writes.clear();
			views.clear();
			real = state().vkUpdateDescriptorSets;
			state().vkUpdateDescriptorSets = &update;
		}
		~DescriptorWrites()
		{
			state().vkUpdateDescriptorSets = real;
		}
	};

	class VulkanDescriptorSetsTest : public VulkanTesting::DeviceTest
	{
	protected:
		void SetUp() override
		{
			VulkanTesting::DeviceTest::SetUp();
			program = VulkanTesting::loadProgram(ShaderCompiler::EngineProgram::DefaultSprite);
			VulkanTesting::useIdentityCamera(*program);
			bindInstance();
		}

		void TearDown() override
		{
			GetDrawState().boundUniformRanges[0] = {};
			program.reset();
			VulkanTesting::DeviceTest::TearDown();
		}

		void bindInstance()
		{
			GetDrawState().boundUniformRanges[0] = {reinterpret_cast<const std::uint8_t*>(&instance), sizeof(instance)};
		}

		std::uint64_t ringUsed() const
		{
			return state().frames[state().frameIndex].uniformRingOffset;
		}

		std::unique_ptr<VulkanShaderProgram> program;
		VulkanTesting::InstanceData instance;
	};

	TEST_F(VulkanDescriptorSetsTest, EqualContentWithinAFrameSharesRingBytesAndOneSet)
	{
		VulkanDrawState& drawState = GetDrawState();
		BeginFrame();
		ASSERT_TRUE(BuildAndBindDescriptorSet(*program));
		const std::uint64_t used = ringUsed();
		const VkDescriptorSet first = drawState.lastDescriptorSet;
		EXPECT_NE(first, VK_NULL_HANDLE);
		EXPECT_EQ(drawState.lastPipelineLayout, program->GetPipelineLayout());
		EXPECT_EQ(drawState.descriptorSetCache.size(), 1u);
		EXPECT_EQ(drawState.uniformContentCache.size(), 2u) << "the camera and the instance";

		// The same values from another place in memory: the same ring bytes and set.
		VulkanTesting::InstanceData copy = instance;
		drawState.boundUniformRanges[0] = {reinterpret_cast<const std::uint8_t*>(&copy), sizeof(copy)};
		ASSERT_TRUE(BuildAndBindDescriptorSet(*program));
		EXPECT_EQ(ringUsed(), used);
		EXPECT_EQ(drawState.lastDescriptorSet, first);
		EXPECT_EQ(drawState.descriptorSetCache.size(), 1u);

		// One float more: a new range for the block alone, and a new set.
		copy.color[1] = 0.5f;
		ASSERT_TRUE(BuildAndBindDescriptorSet(*program));
		EXPECT_GT(ringUsed(), used);
		EXPECT_NE(drawState.lastDescriptorSet, first);
		EXPECT_EQ(drawState.descriptorSetCache.size(), 2u);
		EXPECT_EQ(drawState.uniformContentCache.size(), 3u);
		bindInstance();

		// The next frame starts afresh.
		VulkanDevice::PresentFrame();
		BeginFrame();
		EXPECT_EQ(ringUsed(), 0u);
		EXPECT_TRUE(drawState.descriptorSetCache.empty());
		EXPECT_TRUE(drawState.uniformContentCache.empty());
		EXPECT_EQ(drawState.lastDescriptorSet, VK_NULL_HANDLE);
		VulkanDevice::PresentFrame();
	}

	TEST_F(VulkanDescriptorSetsTest, LooseValuesComeFromWhereTheyWereCommittedAndTheRestIsZero)
	{
		// Only the projection was committed: the view matrix is bound as zeros.
		auto& bound = program->GetBoundUniformData();
		bound.pop_back();
		const float scale[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
		bound[0].data = reinterpret_cast<const std::uint8_t*>(scale);
		BeginFrame();
		ASSERT_TRUE(BuildAndBindDescriptorSet(*program));
		// The loose uniforms are the first binding, so the first bytes of the frame's share.
		const std::uint8_t* ring = state().uniformRingMapped + std::uint64_t(state().frameIndex) * state().uniformRingSize;
		EXPECT_EQ(std::memcmp(ring, scale, sizeof(scale)), 0);
		const std::uint8_t zeros[64] = {};
		EXPECT_EQ(std::memcmp(ring + 64, zeros, sizeof(zeros)), 0);
		VulkanDevice::PresentFrame();
	}

	TEST_F(VulkanDescriptorSetsTest, BindingsWithoutDataAreBoundAsZerosAtTheShadersSize)
	{
		GetDrawState().boundUniformRanges[0] = {};
		GetDrawState().boundTextures[0] = nullptr;
		BeginFrame();
		ASSERT_TRUE(BuildAndBindDescriptorSet(*program)) << "an empty block and a unit without texture (the default image)";
		VulkanDevice::PresentFrame();
	}

	TEST_F(VulkanDescriptorSetsTest, CollidingHashesDoNotShareBytes)
	{
		VulkanDrawState& drawState = GetDrawState();
		BeginFrame();
		// Someone else's bytes recorded under the hash of this block's content.
		std::uint64_t hash = HashFnv1a(FnvOffsetBasis, std::uint64_t(sizeof(instance)));
		hash = HashFnv1a(hash, &instance, sizeof(instance));
		const std::uint64_t elsewhere = std::uint64_t(state().frameIndex) * state().uniformRingSize + 4096;
		std::memset(state().uniformRingMapped + elsewhere, 0x5A, sizeof(instance));
		drawState.uniformContentCache.insertOrAssign(hash, elsewhere);
		ASSERT_TRUE(BuildAndBindDescriptorSet(*program));
		const auto found = drawState.uniformContentCache.find(hash);
		ASSERT_NE(found, drawState.uniformContentCache.end());
		EXPECT_NE(found->second, elsewhere);
		EXPECT_EQ(std::memcmp(state().uniformRingMapped + found->second, &instance, sizeof(instance)), 0);
		VulkanDevice::PresentFrame();
	}

	TEST_F(VulkanDescriptorSetsTest, AFullRingSkipsTheDrawAndSaysSoOncePerFrame)
	{
		auto exhausted = [this]() {
			std::size_t count = 0;
			for (const Testing::LogRecord& record : log->records()) {
				count += (record.level == TraceLevel::Error && record.message == "Per-frame uniform ring exhausted (16777216 bytes), draws are skipped");
			}
			return count;
		};
		for (std::uint32_t frame = 1; frame <= 2; frame++) {
			BeginFrame();
			state().frames[state().frameIndex].uniformRingOffset = state().uniformRingSize - 64;
			const VkDescriptorSet before = GetDrawState().lastDescriptorSet;
			EXPECT_FALSE(BuildAndBindDescriptorSet(*program));
			EXPECT_FALSE(BuildAndBindDescriptorSet(*program));
			EXPECT_EQ(GetDrawState().lastDescriptorSet, before) << "nothing half-written is bound";
			EXPECT_EQ(exhausted(), frame);
			VulkanDevice::PresentFrame();
		}
		BeginFrame();
		EXPECT_TRUE(BuildAndBindDescriptorSet(*program)) << "the next frame has its whole share again";
		VulkanDevice::PresentFrame();
	}

	TEST_F(VulkanDescriptorSetsTest, PoolsGrowWhenAFrameNeedsMoreSets)
	{
		BeginFrame();
		for (std::uint32_t i = 0; i <= DescriptorPoolSets; i++) {
			instance.palOffset = float(i);
			ASSERT_TRUE(BuildAndBindDescriptorSet(*program));
		}
		// Each set holds two uniform buffers: a pool's 4096 of them are gone after 2048 sets.
		const FrameContext& frame = state().frames[state().frameIndex];
		EXPECT_EQ(frame.descriptorPools.size(), 3u);
		EXPECT_EQ(frame.descriptorPoolIndex, 2u);
		VulkanDevice::PresentFrame();
		BeginFrame();
		EXPECT_EQ(frame.descriptorPoolIndex, 0u) << "pools are reset, not freed";
		EXPECT_EQ(frame.descriptorPools.size(), 3u);
		VulkanDevice::PresentFrame();
	}

	// A batch of one instance reads one element of the shader's array, but the range bound covers
	// the whole array as the shader declares it; only the instance's bytes are copied.
	TEST_F(VulkanDescriptorSetsTest, ABatchOfFewInstancesBindsTheWholeArrayTheShaderDeclares)
	{
		auto batched = VulkanTesting::loadProgram(ShaderCompiler::EngineProgram::DefaultBatchedSpritesNoTexture, 10);
		VulkanTesting::useIdentityCamera(*batched);
		ASSERT_EQ(batched->GetUniformBlocks()[0].GetSize(), 960) << "the batch size the program was given";
		EXPECT_EQ(batched->GetDescriptorSources()[1].minimumRange, 682u * 96u) << "what the module declares";

		const VulkanTesting::UntexturedInstanceData one{.color = {0, 1, 1, 1}};
		GetDrawState().boundUniformRanges[0] = {reinterpret_cast<const std::uint8_t*>(&one), sizeof(one)};

		VulkanTexture target;
		ASSERT_TRUE(target.AllocateStorage(PixelFormat::RGBA8, 4, 4, true));
		GetDrawState().boundTextures[0] = nullptr;
		VulkanRenderTarget renderTarget;
		ASSERT_TRUE(renderTarget.SetAttachment(0, &target));
		GetDrawState().currentRenderTarget = &renderTarget;
		ASSERT_TRUE(VulkanTesting::recordTestDraw(*batched, PrimitiveTypes::Triangles, 6));
		EXPECT_LT(ringUsed(), 4096u) << "the instance's bytes alone were copied";
		GetDrawState().currentRenderTarget = nullptr;
		VulkanDevice::PresentFrame();
		EXPECT_EQ(VulkanTesting::pixelAt(VulkanTesting::readImage(target.GetImage(), 4, 4, target.GetLayout()), 4, 1, 1),
			(std::array<int, 4>{0, 255, 255, 255}));

		// The range must fit in the frame's share of the ring: 4 KiB left hold the instance's bytes
		// but not the array the shader reads, so the batch is not drawn; a sprite is.
		BeginFrame();
		state().frames[state().frameIndex].uniformRingOffset = state().uniformRingSize - 4096;
		EXPECT_FALSE(BuildAndBindDescriptorSet(*batched));
		EXPECT_TRUE(BuildAndBindDescriptorSet(*program));
		VulkanDevice::PresentFrame();
	}

	// Each sampled texture that has an image is described by its view in the sampled layout, also
	// before it has pixels: the draw clears such an image and makes it readable first.
	TEST_F(VulkanDescriptorSetsTest, ATextureIsDescribedByItsViewWhateverItsLayout)
	{
		// Storage is given first: a texture given storage is left bound on unit 0, as in OpenGL.
		VulkanTexture target;
		ASSERT_TRUE(target.AllocateStorage(PixelFormat::RGBA8, 4, 4, true));
		VulkanTexture empty;
		ASSERT_TRUE(empty.AllocateStorage(PixelFormat::RGBA8, 2, 2, true));
		GetDrawState().boundTextures[0] = &empty;
		BeginFrame();
		CreateTextureImage(empty);
		ASSERT_NE(empty.GetView(), VK_NULL_HANDLE);
		ASSERT_EQ(empty.GetLayout(), VK_IMAGE_LAYOUT_UNDEFINED);
		{
			DescriptorWrites recorded;
			ASSERT_TRUE(BuildAndBindDescriptorSet(*program));
			EXPECT_EQ(recorded.views, std::vector<VkImageView>{empty.GetView()}) << "not the default image";
		}
		VulkanDevice::PresentFrame();

		// Drawn over a white target: the cleared texture is transparent black, so the sprite leaves
		// nothing but a black pixel behind (blending is off), and the validation layer saw every image
		// in the layout its descriptor names.
		VulkanRenderTarget renderTarget;
		ASSERT_TRUE(renderTarget.SetAttachment(0, &target));
		GetDrawState().currentRenderTarget = &renderTarget;
		BeginFrame();
		const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
		std::memcpy(GetDrawState().clearColor, white, sizeof(white));
		ClearAttachments(0);
		GetDrawState().currentProgram = program.get();
		ASSERT_TRUE(RecordDraw(PrimitiveTypes::TriangleStrip, 0, 4, false, 0, 1, 0));
		EXPECT_EQ(empty.GetLayout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
		GetDrawState().currentRenderTarget = nullptr;
		VulkanDevice::PresentFrame();
		EXPECT_EQ(VulkanTesting::pixelAt(VulkanTesting::readImage(target.GetImage(), 4, 4, target.GetLayout()), 4, 1, 1),
			(std::array<int, 4>{0, 0, 0, 0}));
		GetDrawState().boundTextures[0] = nullptr;
		GetDrawState().currentProgram = nullptr;
	}

	// A program may declare more bindings than a set describes: the first 16 describe what the draw
	// holds and the rest are dropped (written with the default image, never left unwritten), which
	// is said once in the process however often it happens.
	TEST_F(VulkanDescriptorSetsTest, AtMostSixteenDescriptorsAreWrittenWithOneWarning)
	{
		constexpr int Samplers = 17;
		std::string declarations;
		std::string sum = "vec4(0.0)";
		std::vector<std::string> names;
		for (int i = 0; i < Samplers; i++) {
			names.push_back("uTexture" + std::to_string(i));
			declarations += "layout(set = 0, binding = " + std::to_string(i) + ") uniform sampler2D " + names.back() + ";\n";
			sum += " + texture(" + names.back() + ", vec2(0.5))";
		}
		const std::vector<std::uint32_t> vertex = VulkanTesting::compileSpirv("vert", "void main() { gl_Position = vec4(0.0); }\n");
		const std::vector<std::uint32_t> fragment =
			VulkanTesting::compileSpirv("frag", declarations + "layout(location = 0) out vec4 color;\nvoid main() { color = " + sum + "; }\n");
		std::vector<ShaderCompiler::Sampler> samplers;
		for (int i = 0; i < Samplers; i++) {
			samplers.push_back({names[std::size_t(i)].c_str(), i, 0});
		}
		ShaderCompiler::ProgramVariant variant{"", "", nullptr, nullptr, 0, nullptr, 0, nullptr, samplers.size(), samplers.data(), 0, nullptr, nullptr, 0, nullptr, 0};
		variant.vertexSpirv = vertex.data();
		variant.vertexSpirvWords = vertex.size();
		variant.fragmentSpirv = fragment.data();
		variant.fragmentSpirvWords = fragment.size();
		VulkanShaderProgram many;
		ASSERT_TRUE(many.Load(variant, VulkanShaderProgram::Introspection::Enabled, -1));
		ASSERT_EQ(many.GetDescriptorSources().size(), std::size_t(Samplers));
		ASSERT_NE(many.GetDescriptorSetLayout(), VK_NULL_HANDLE);

		const std::string warning = "Program " + std::to_string(many.GetId()) + " declares more than 16 descriptor bindings, the rest are dropped";
		auto warnings = [this, &warning]() {
			std::size_t count = 0;
			for (const Testing::LogRecord& record : log->records()) {
				count += (record.message.find("declares more than 16 descriptor bindings") != std::string::npos);
				EXPECT_TRUE(record.message.find("declares more than") == std::string::npos || (record.level == TraceLevel::Warning && record.message == warning))
					<< record.message;
			}
			return count;
		};
		// Unit 16 is beyond the units a draw holds anyway: unit 1 tells the sixteenth binding, which
		// describes its texture, from the seventeenth, which is dropped.
		VulkanTexture texture;
		ASSERT_TRUE(texture.AllocateStorage(PixelFormat::RGBA8, 2, 2, true));
		samplers[16].unit = 1;
		samplers[15].unit = 1;
		ASSERT_TRUE(many.Load(variant, VulkanShaderProgram::Introspection::Enabled, -1));
		GetDrawState().boundTextures[1] = &texture;
		for (int frame = 0; frame < 2; frame++) {
			BeginFrame();
			DescriptorWrites recorded;
			EXPECT_TRUE(BuildAndBindDescriptorSet(many));
			ASSERT_EQ(recorded.writes.size(), std::size_t(Samplers)) << "a set is never bound with a descriptor left unwritten";
			EXPECT_EQ(recorded.views[16], state().defaultImageView);
			EXPECT_EQ(recorded.views[15], texture.GetView());
			VulkanDevice::PresentFrame();
		}
		GetDrawState().boundTextures[1] = nullptr;
		EXPECT_EQ(warnings(), 1u);
	}
}
