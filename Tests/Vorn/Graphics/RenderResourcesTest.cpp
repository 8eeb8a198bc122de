/*
 * Checks the life of the static rendering resources: what CreateMinimal and then Create make, what
 * Dispose clears, and which sizes follow from the device and the buffers. CreateMinimal brings the
 * buffers manager, the vertex-array pool and the binary shader cache; Create adds the command
 * pool, the batcher, the default camera and the built-in programs. This state is shared by the
 * whole process, so a test that creates resources disposes of them at its end, and the loops do so
 * in each pass. The table of batched programs works without either creation step.
 */
#include "Vorn/Graphics/RenderTestSupport.h"

#include <Vorn/Graphics/Camera.h>
#include <Vorn/Graphics/RenderBatcher.h>
#include <Vorn/Graphics/RenderBuffersManager.h>
#include <Vorn/Graphics/RenderCommandPool.h>
#include <Vorn/Graphics/RenderResources.h>
#include <Vorn/Graphics/RHI/RenderBackend.h>
#include <Vorn/Graphics/ShaderCatalogue.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <string>

using namespace Vorn;
using Haxel::TraceLevel;

namespace
{
	/** A device whose uniform blocks hold 256 bytes. */
	class SmallDevice final : public RHI::RhiCapabilitiesBase
	{
	public:
		// Sets both the device's maximum and the size in use; the first test expects the same 256
		// as the batcher's block size.
		SmallDevice()
		{
			_intValues[std::int32_t(IntValues::MaxUniformBlockSize)] = 256;
			_intValues[std::int32_t(IntValues::UsedUniformBlockSize)] = 256;
		}
	};

	// The streaming buffers live on the device: the resources are made with a window.
	class RenderResourcesTest : public RenderTesting::WindowTest
	{
	};

	TEST_F(RenderResourcesTest, CreatedInTwoStepsAndDisposed)
	{
		// A device that can map buffers persistently, as start-up asks by default.
		registerDevice([](RenderTesting::ChosenDevice& device) { device.version(4, 5); });
		Testing::LogCapture log;
		RenderResources::CreateMinimal("cache", false, true, 1024, 256, 16);
		ASSERT_NE(RenderResources::GetBuffersManager(), nullptr);
		// Each build's own binary shader cache (what it keeps is tested with each backend) and vertex-array pool.
		ASSERT_NE(RenderResources::GetBinaryShaderCache(), nullptr);
		ASSERT_NE(RenderResources::GetVaoPool(), nullptr);
		EXPECT_EQ(RenderResources::GetVaoPool()->GetSize(), 16u);
		EXPECT_EQ(RenderResources::GetDefaultCamera(), nullptr);

		// Everything exists already: each is reported and kept.
		RenderBuffersManager* buffers = RenderResources::GetBuffersManager();
		// The arguments differ from the first call's, so a rebuilt buffers manager would show in
		// the pointer or in persistent mapping, which is refused here. All three assertions are
		// logged, so the call goes on after a failed one.
		RenderResources::CreateMinimal("other", false, false, 1, 1, 1);
		EXPECT_TRUE(log.contains(TraceLevel::Assert, "Assertion (_binaryShaderCache == nullptr) failed"));
		EXPECT_TRUE(log.contains(TraceLevel::Assert, "Assertion (_vaoPool == nullptr) failed"));
		EXPECT_TRUE(log.contains(TraceLevel::Assert, "Assertion (_buffersManager == nullptr) failed"));
		EXPECT_EQ(RenderResources::GetBuffersManager(), buffers);
		EXPECT_TRUE(buffers->UsesPersistentMapping());

		RenderResources::Create(8, SmallDevice());
		ASSERT_NE(RenderResources::GetRenderCommandPool(), nullptr);
		EXPECT_GE(RenderResources::GetRenderCommandPool()->GetCapacity(), 8u);
		ASSERT_NE(RenderResources::GetRenderBatcher(), nullptr);
		// The batcher's blocks hold a uniform block of the device.
		EXPECT_EQ(RenderBatcher::UboMaxSize, 256u);
		// One buffer exists as soon as Create returns, before a command is batched, and it is as
		// large as UboMaxSize.
		ASSERT_EQ(RenderResources::GetRenderBatcher()->GetBuffers().size(), 1u);
		EXPECT_EQ(RenderResources::GetRenderBatcher()->GetBuffers()[0].size, 256u);
		ASSERT_NE(RenderResources::GetDefaultCamera(), nullptr);
		EXPECT_EQ(RenderResources::GetCurrentCamera(), RenderResources::GetDefaultCamera());

		RenderResources::Dispose();
		EXPECT_EQ(RenderResources::GetBuffersManager(), nullptr);
		EXPECT_EQ(RenderResources::GetBinaryShaderCache(), nullptr);
		EXPECT_EQ(RenderResources::GetVaoPool(), nullptr);
		EXPECT_EQ(RenderResources::GetDefaultCamera(), nullptr);
		EXPECT_EQ(RenderResources::GetRenderBatcher(), nullptr);
		EXPECT_EQ(RenderResources::GetRenderCommandPool(), nullptr);
		// Must hold before the loop, which would check nothing if no record matched.
		ASSERT_TRUE(log.contains(TraceLevel::Info, "Rendering resources disposed"));
		for (const Testing::LogRecord& record : log.records()) {
			if (record.message == "Rendering resources disposed") {
				EXPECT_EQ(record.function, "static void Vorn::RenderResources::Dispose()");
			}
		}
	}

	TEST_F(RenderResourcesTest, ABatchedProgramIsRegisteredOnceAndForgotten)
	{
		RHI::ShaderProgram sprite;
		RHI::ShaderProgram batched;
		RHI::ShaderProgram other;
		EXPECT_EQ(RenderResources::FindBatchedShader(&sprite), nullptr);
		EXPECT_TRUE(RenderResources::RegisterBatchedShader(&sprite, &batched));
		// An existing registration is never replaced.
		EXPECT_FALSE(RenderResources::RegisterBatchedShader(&sprite, &other));
		EXPECT_EQ(RenderResources::FindBatchedShader(&sprite), &batched);

		Testing::LogCapture log;
		// The key is already registered, so false alone would prove little; the logged assertion
		// shows that pairing a program with itself was the reason.
		EXPECT_FALSE(RenderResources::RegisterBatchedShader(&sprite, &sprite));
		EXPECT_TRUE(log.contains(TraceLevel::Fatal, "FATAL_ASSERT(shader != batchedShader)"));

		// The table holds addresses and outlives these local programs, so the entry has to go
		// before they do.
		EXPECT_TRUE(RenderResources::UnregisterBatchedShader(&sprite));
		EXPECT_FALSE(RenderResources::UnregisterBatchedShader(&sprite));
		EXPECT_EQ(RenderResources::FindBatchedShader(&sprite), nullptr);
	}

	TEST_F(RenderResourcesTest, TheEightBuiltInProgramsAreMadeAndTheBatchedOnesRegistered)
	{
		RenderResources::CreateMinimal("", false, true, 512 * 1024, 128 * 1024, 16);
		RenderResources::Create(32, ServiceLocator::Get().GetRhiCapabilities());
		using Type = Material::ShaderProgramType;
		// The order matters: each of the first four kinds has its batched twin four places later,
		// as Sprite at 0 and BatchedSprites at 4.
		const Type kinds[] = {Type::Sprite, Type::SpriteNoTexture, Type::MeshSprite, Type::MeshSpriteNoTexture, Type::BatchedSprites,
			Type::BatchedSpritesNoTexture, Type::BatchedMeshSprites, Type::BatchedMeshSpritesNoTexture};
		for (std::size_t kind = 0; kind < 8; kind++) {
			RHI::ShaderProgram* program = RenderResources::GetDefaultShaderProgram(kinds[kind]);
			ASSERT_NE(program, nullptr) << kind;
			EXPECT_TRUE(program->IsLinked()) << kind;
			if (kind < 4) {
				EXPECT_EQ(RenderResources::FindBatchedShader(program), RenderResources::GetDefaultShaderProgram(kinds[kind + 4])) << kind;
			} else {
				EXPECT_EQ(RenderResources::FindBatchedShader(program), nullptr) << kind;
			}
		}
		EXPECT_EQ(RenderResources::GetDefaultShaderProgram(Type::Custom), nullptr);

		// A replaced program is forgotten as a key too, the replacement having no batched twin.
		RHI::ShaderProgram* replaced = RenderResources::GetDefaultShaderProgram(Type::MeshSprite);
		// From here on the replaced pointer may dangle; it serves only as a lookup key and is not
		// dereferenced.
		RenderResources::SetDefaultShaderProgram(Type::MeshSprite, std::make_unique<RHI::ShaderProgram>());
		EXPECT_EQ(RenderResources::FindBatchedShader(replaced), nullptr);
		EXPECT_EQ(RenderResources::FindBatchedShader(RenderResources::GetDefaultShaderProgram(Type::MeshSprite)), nullptr);

		// Read before Dispose, after which the getter returns null.
		RHI::ShaderProgram* sprite = RenderResources::GetDefaultShaderProgram(Type::Sprite);
		RenderResources::Dispose();
		// Gone with the programs: a later program at the same address finds no batched twin.
		EXPECT_EQ(RenderResources::FindBatchedShader(sprite), nullptr);
		EXPECT_EQ(RenderResources::GetDefaultShaderProgram(Type::Sprite), nullptr);
	}

	TEST_F(RenderResourcesTest, TheBatchSizeFollowsTheDevicesUniformBlocks)
	{
		const ShaderCompiler::ProgramVariant& variant = ShaderCompiler::GetEngineProgram(ShaderCompiler::EngineProgram::DefaultBatchedSprites).variants[0];
		ASSERT_GE(variant.blockCount, 1u);
		const std::uint32_t stride = variant.blocks[0].arrayStride;
		// The expected sizes below are worked out from a stride of 112, so another instance layout
		// stops the test here.
		ASSERT_EQ(stride, 112u);

		using IntValues = RHI::RhiCapabilitiesBase::IntValues;
		struct Case
		{
			const char* name;
			std::int32_t usedBlockSize;
			std::int32_t alignment;
			std::int32_t fixedBatchSize;
			std::int32_t batchSize;
			/** The Info line of the computed size, empty when none is computed. */
			std::string logged;
		};
		// The stride is rounded up to the alignment and the block size divided by it, dropping the
		// remainder: 112 + 144 = 256 and 16384 / 256 = 64; without alignment 16384 / 112 gives
		// 146. A fixedBatchSize of 10 brings the 64 down to 10. With blocks of 65536 bytes no size
		// is computed or logged, and the result is 0 or the device's fixed size.
		const Case cases[] = {
			{"aligned", 16384, 256, 0, 64, "Shader \"Batched_Sprites\" - instance stride: 112 + 144 align bytes, max batch size: 64"},
			{"packed", 16384, 0, 0, 146, "Shader \"Batched_Sprites\" - instance stride: 112 + 0 align bytes, max batch size: 146"},
			{"device limit", 16384, 256, 10, 10, "max batch size: 10"},
			// The shader's own default, or the device's limit.
			{"large blocks", 65536, 256, 0, 0, ""},
			{"large blocks, device limit", 65536, 256, 20, 20, ""},
		};
		for (const Case& test : cases) {
			RenderTesting::ChosenDevice device;
			device.with(IntValues::MaxUniformBlockSize, test.usedBlockSize)
				.with(IntValues::UsedUniformBlockSize, test.usedBlockSize)
				.with(IntValues::UniformBufferOffsetAlignment, test.alignment)
				.with(IntValues::FixedBatchSize, test.fixedBatchSize);
			// Made anew in each pass, so a line logged for one case cannot satisfy the next.
			Testing::LogCapture log;
			RenderResources::CreateMinimal("", false, true, 512 * 1024, 128 * 1024, 16);
			RenderResources::Create(32, device);
			const RHI::ShaderProgram* batched = RenderResources::GetDefaultShaderProgram(Material::ShaderProgramType::BatchedSprites);
			ASSERT_NE(batched, nullptr);
			EXPECT_EQ(batched->GetBatchSize(), test.batchSize) << test.name;
			if (test.logged.empty()) {
				EXPECT_FALSE(log.contains(TraceLevel::Info, "Shader \"Batched_Sprites\" - instance stride")) << test.name;
			} else {
				EXPECT_TRUE(log.contains(TraceLevel::Info, test.logged)) << test.name;
			}
			// The unbatched programs compile without a batch size.
			EXPECT_EQ(RenderResources::GetDefaultShaderProgram(Material::ShaderProgramType::Sprite)->GetBatchSize(), 0) << test.name;
			RenderResources::Dispose();
		}
	}

	TEST_F(RenderResourcesTest, TheQuadIndicesFillTheIndexBufferBelow65536)
	{
		struct Case
		{
			std::uint32_t vboSize;
			std::uint32_t iboSize;
			std::int32_t maxQuads;
			/** The quads the index array holds: the last quad's indices are checked. */
			std::int32_t indexedQuads;
		};
		// A quad takes 6 indices of 2 bytes, so 131072 / 12 gives 10922 quads. The first vertex
		// buffer allows 4096, at 128 bytes a quad, and the smaller count wins. The two largest
		// index buffers have room for 16000 and 87381 quads, yet both stop at 15999, whose last
		// index, 15998 * 4 + 3 = 63995, fits 16 bits.
		const Case cases[] = {
			// The defaults: the vertex buffer is the limit.
			{524288, 131072, 4096, 10922},
			{8 * 1024 * 1024, 131072, 10922, 10922},
			{8 * 1024 * 1024, 192000, 15999, 15999},
			{8 * 1024 * 1024, 1024 * 1024, 15999, 15999},
		};
		for (const Case& test : cases) {
			RenderResources::CreateMinimal("", false, false, test.vboSize, test.iboSize, 16);
			const std::uint16_t* indices = RenderResources::GetQuadIndices();
			ASSERT_NE(indices, nullptr);
			EXPECT_EQ(RenderResources::GetQuadIndices(), indices) << "built once";
			EXPECT_EQ(RenderResources::GetMaxQuadCount(), test.maxQuads) << test.iboSize;
			const std::uint16_t first[] = {0, 1, 2, 0, 2, 3};
			for (int i = 0; i < 6; i++) {
				EXPECT_EQ(indices[i], first[i]);
			}
			// Quad n starts at index 6n with corner 4n and ends with corner 4n + 3. Of 10922 quads
			// the last starts at index 65526 with corner 43684. In the first case the array holds
			// more quads than GetMaxQuadCount reports.
			const std::size_t last = std::size_t(test.indexedQuads - 1) * 6;
			const std::uint32_t corner = std::uint32_t(test.indexedQuads - 1) * 4;
			EXPECT_EQ(indices[last], corner) << test.iboSize;
			EXPECT_EQ(indices[last + 5], corner + 3) << test.iboSize;
			// CreateMinimal keeps a buffers manager that exists, so without this the next case
			// would be checked against the old sizes.
			RenderResources::Dispose();
		}
	}

	TEST_F(RenderResourcesTest, ATextureTargetsProjectionIsFlippedWhereTexturesStartAtTheBottom)
	{
		RenderResources::CreateMinimal("", false, false, 1024, 256, 4);
		RenderResources::Create(4, ServiceLocator::Get().GetRhiCapabilities());
		// The vertical range starts at 0 instead of being centred, so the y offset in element 13
		// is not zero and its sign can be checked.
		RenderResources::GetDefaultCamera()->SetOrthoProjection(0.0f, 320.0f, 0.0f, 200.0f);
		const float* projection = RenderResources::GetDefaultCamera()->GetProjection().Data();

		RenderResources::UpdateCameraUniforms();
		EXPECT_EQ(RenderResources::GetCameraMatrices()[5], projection[5]);
		EXPECT_EQ(RenderResources::GetCameraMatrices()[13], projection[13]);
		RenderResources::SetProjectionFlipped(true);
		// The matrices are read after this call, so it has to follow the change of the flag.
		// Element 5 scales y and element 13 shifts it: both must change sign to mirror the
		// picture.
		RenderResources::UpdateCameraUniforms();
		const float sign = (RHI::RenderState::TextureRowsStartAtTheBottom() ? -1.0f : 1.0f);
		EXPECT_EQ(RenderResources::GetCameraMatrices()[5], sign * projection[5]);
		EXPECT_EQ(RenderResources::GetCameraMatrices()[13], sign * projection[13]);
		EXPECT_EQ(RenderResources::GetCameraMatrices()[0], projection[0]) << "x stays";

		// The flag is static as well, and is set back so that it does not carry over into later
		// tests.
		RenderResources::SetProjectionFlipped(false);
		RenderResources::Dispose();
	}
}
