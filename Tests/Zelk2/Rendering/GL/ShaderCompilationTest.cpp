// The game's shader compilation on a real OpenGL device: the variant chosen by its define, the
// binary shader cache asked first, and the batch size of batched programs derived from the
// device's uniform blocks and lowered one by one while the driver refuses it. The driver's refusal
// is made by the texts themselves: an #error above a chosen batch size.

#include "Vorn/Graphics/RHI/GL/GLTestSupport.h"

#include <Support/TestSupport.h>
#include <Vorn/Graphics/RHI/GL/BinaryShaderCache.h>
#include <Vorn/Graphics/RenderResources.h>
#include <Vorn/Graphics/Shader.h>
#include <Zelk2/ContentResolver/ContentResolver.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using Haxel::TraceLevel;
using Vorn::Shader;
using Vorn::RHI::RhiCapabilitiesBase;
using Zelk2::ContentResolver;

namespace
{
	// Being a namespace-scope initialiser, this call runs before gtest starts the first fixture,
	// so before a test of this program has its GL context.
	const bool MesaCacheOn = GLTesting::turnOnMesaShaderCache();

	using CompileShaderCalls = GLTesting::CountedEntryPoint<&epoxy_glCompileShader>;

	constexpr char PlainVertex[] = "void main() { gl_Position = vec4(0.0); }\n";
	constexpr char PlainFragment[] = "out vec4 color;\nvoid main() { color = vec4(1.0); }\n";
	// The #error fails the compile at every batch size, so a program that links cannot have been
	// built from this text.
	constexpr char BrokenVertex[] = "#error refused\nvoid main() {}\n";

	/** An instance block of 112-byte elements; refused by the compiler above 40 instances. */
	constexpr char BatchedVertex[] = R"(#ifndef BATCH_SIZE
#define BATCH_SIZE 7
#endif
#if BATCH_SIZE > 40
#error too many instances
#endif
struct Instance { mat4 transform; vec4 a; vec4 b; vec4 c; };
layout(std140) uniform InstancesBlock { Instance instances[BATCH_SIZE]; } block;
void main() { gl_Position = block.instances[gl_VertexID % BATCH_SIZE].a; }
)";

	// The stride is the std140 size of Instance in BatchedVertex: 64 bytes of mat4 and three vec4
	// of 16 make 112. Change the two together, since the expected batch sizes below are worked out
	// from it.
	const ShaderCompiler::UniformBlock InstanceBlocks[] = {{"InstancesBlock", 0, 112, 0, nullptr}};

	// Builds a variant whose two stages share one define. Unless `batched` is set, the block list
	// stays empty, and with it goes the instance stride a batch size is derived from.
	ShaderCompiler::ProgramVariant variant(const char* define, const char* vertex, bool batched)
	{
		ShaderCompiler::ProgramVariant v{};
		v.define = define;
		v.fragmentDefine = define;
		v.vertexSource = vertex;
		v.fragmentSource = PlainFragment;
		if (batched) {
			v.blockCount = 1;
			v.blocks = InstanceBlocks;
		}
		return v;
	}

	// The base variant compiles and DITHER does not, so whether a program links tells which of the
	// two was chosen. The 2 in Plain is the length of this array.
	const ShaderCompiler::ProgramVariant PlainVariants[] = {variant("", PlainVertex, false), variant("DITHER", BrokenVertex, false)};
	const ShaderCompiler::Program Plain{"Plain", 0, 2, PlainVariants};
	const ShaderCompiler::ProgramVariant BatchedVariants[] = {variant("", BatchedVertex, true)};
	const ShaderCompiler::Program Batched{"Batched", 0, 1, BatchedVariants};
	const ShaderCompiler::ProgramVariant RefusedVariants[] = {variant("", BrokenVertex, true)};
	const ShaderCompiler::Program Refused{"Refused", 0, 1, RefusedVariants};
	// The text is the batched one but no block is declared, which leaves the resolver without a
	// stride to divide by.
	const ShaderCompiler::ProgramVariant NoStrideVariants[] = {variant("", BatchedVertex, false)};
	const ShaderCompiler::Program NoStride{"NoStride", 0, 1, NoStrideVariants};

	// Counts the records of exactly this level that contain `text` anywhere; each match adds one,
	// so the result is the number of retries when given the retry warning.
	std::size_t countMessages(const Testing::LogCapture& log, TraceLevel level, const std::string& text)
	{
		std::size_t count = 0;
		for (const auto& record : log.records()) {
			count += (record.level == level && record.message.find(text) != std::string::npos);
		}
		return count;
	}

	class ContentResolverShadersTest : public GLTesting::GLContextTest
	{
	protected:
		// Releases what the binary cache test creates with CreateMinimal before the base fixture
		// is torn down; it also runs after the tests that created nothing.
		void TearDown() override
		{
			Vorn::RenderResources::Dispose();
			GLTesting::GLContextTest::TearDown();
		}

		// Replaces the limits the batch size is worked out from, so it has to come before
		// compile(). A `fixedBatchSize` of 0 leaves the size to be derived from the block size and
		// alignment; 32 makes the descent start at 32.
		static void useDevice(std::int32_t maxBlockSize, std::int32_t alignment, std::int32_t fixedBatchSize)
		{
			changeDevice([&](GLTesting::EditedDevice& device) {
				device.with(RhiCapabilitiesBase::IntValues::MaxUniformBlockSize, maxBlockSize)
					.with(RhiCapabilitiesBase::IntValues::UniformBufferOffsetAlignment, alignment)
					.with(RhiCapabilitiesBase::IntValues::FixedBatchSize, fixedBatchSize);
			});
		}

		// The batch size tests rely on the default introspection, while those that compile "Plain"
		// pass Enabled.
		static std::unique_ptr<Shader> compile(const ShaderCompiler::Program& program, const char* define = nullptr,
			Shader::Introspection introspection = Shader::Introspection::NoUniformsInBlocks)
		{
			return ContentResolver::Get().CompileShader(program.name, program, define, introspection);
		}
	};

	TEST_F(ContentResolverShadersTest, TheDefineChoosesTheVariant)
	{
		// A null define and an empty one must both give the base variant. The cast is needed
		// because a bare nullptr would keep the list from having one element type.
		for (const char* define : {static_cast<const char*>(nullptr), "", "DITHER"}) {
			// Only the base variant's texts compile.
			std::unique_ptr<Shader> shader = compile(Plain, define, Shader::Introspection::Enabled);
			// A failed compile still hands back a shader object; the failure shows only in
			// IsLinked().
			ASSERT_NE(shader, nullptr);
			const bool dither = (define != nullptr && define[0] != '\0');
			EXPECT_EQ(shader->GetShaderProgram()->IsLinked(), !dither);
		}
	}

	TEST_F(ContentResolverShadersTest, AMissingVariantIsFatalAndCompilesNothing)
	{
		Testing::LogCapture log;
		std::unique_ptr<Shader> shader = compile(Plain, "USE_PALETTE", Shader::Introspection::Enabled);
		ASSERT_NE(shader, nullptr);
		EXPECT_FALSE(shader->GetShaderProgram()->IsLinked());
		EXPECT_TRUE(log.contains(TraceLevel::Fatal, "Shader \"Plain\" has no variant \"USE_PALETTE\""));
	}

	TEST_F(ContentResolverShadersTest, TheBatchSizeStartsAtWhatTheBlockHoldsAndDescendsWhileRefused)
	{
		struct Case
		{
			std::int32_t alignment;
			const char* info;
			// One warning is logged per size after the first attempt: 64 - 40 = 24 and 146 - 40 =
			// 106.
			std::size_t retries;
		};
		const Case cases[] = {
			// 112 padded to 256: 16384 / 256 = 64, then 63 down to 40.
			{256, "Shader \"Batched\" - instance stride: 112 + 144 align bytes, max batch size: 64", 24},
			// 112 is a multiple of 16: 16384 / 112 = 146, then 145 down to 40.
			{16, "Shader \"Batched\" - instance stride: 112 + 0 align bytes, max batch size: 146", 106},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.alignment);
			useDevice(16384, c.alignment, 0);
			// A fresh capture for each case keeps the first case's warnings out of the second's
			// count.
			Testing::LogCapture log;
			std::unique_ptr<Shader> shader = compile(Batched);
			EXPECT_TRUE(shader->GetShaderProgram()->IsLinked());
			EXPECT_EQ(shader->GetShaderProgram()->GetBatchSize(), 40);
			EXPECT_TRUE(log.contains(TraceLevel::Info, c.info));
			EXPECT_EQ(countMessages(log, TraceLevel::Warning, "Failed to compile the shader, recompiling with batch size: "), c.retries);
			EXPECT_TRUE(log.contains(TraceLevel::Warning, "Failed to compile the shader, recompiling with batch size: 40"));
		}
	}

	TEST_F(ContentResolverShadersTest, AFixedBatchSizeDescendsToOneAndGivesUpUnlinked)
	{
		// The block would hold 16384 / 256 = 64 instances, but the fixed size of 32 takes
		// precedence as the starting point.
		useDevice(16384, 256, 32);
		Testing::LogCapture log;
		std::unique_ptr<Shader> shader = compile(Refused);
		EXPECT_FALSE(shader->GetShaderProgram()->IsLinked());
		// The attempt at 32 gives no warning; those at 31 down to 1 give 31. Size 0 must never be
		// tried.
		EXPECT_EQ(countMessages(log, TraceLevel::Warning, "recompiling with batch size: "), 31u);
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "recompiling with batch size: 1"));
		EXPECT_FALSE(log.contains(TraceLevel::Warning, "recompiling with batch size: 0"));
	}

	TEST_F(ContentResolverShadersTest, WithoutAnInstanceStrideOneAttemptIsMade)
	{
		useDevice(16384, 256, 0);
		Testing::LogCapture log;
		std::unique_ptr<Shader> shader = compile(NoStride);
		// The failed assertion is logged and the call still returns, so the test can go on to
		// check that no retry followed.
		EXPECT_TRUE(log.contains(TraceLevel::Assert, "instanceStride > 0"));
		EXPECT_EQ(countMessages(log, TraceLevel::Warning, "recompiling with batch size"), 0u);
	}

	TEST_F(ContentResolverShadersTest, LargeUniformBlocksLoadOnceWithoutABatchSize)
	{
		useDevice(65536, 256, 0);
		std::unique_ptr<Shader> shader = compile(Batched);
		EXPECT_TRUE(shader->GetShaderProgram()->IsLinked());
		// A derived size would have started at 65536 / 256 = 256, which the text refuses. Linking
		// with -1 shows that no batch size was set and the text's own default applied.
		EXPECT_EQ(shader->GetShaderProgram()->GetBatchSize(), -1);
	}

	TEST_F(ContentResolverShadersTest, AProgramInTheBinaryCacheIsNeitherCompiledNorSavedAgain)
	{
		ASSERT_TRUE(Vorn::ServiceLocator::Get().GetRhiCapabilities().HasExtension(RhiCapabilitiesBase::Extension::ArbGetProgramBinary));
		Testing::TempDir folder;
		// The binary cache has to exist before the first compile, which is the one that fills it.
		Vorn::RenderResources::CreateMinimal(Testing::view(folder.path() + "/Shaders"), false, true, 1024, 256, 16);
		std::unique_ptr<Shader> first = compile(Plain, nullptr, Shader::Introspection::Enabled);
		ASSERT_TRUE(first->GetShaderProgram()->IsLinked());
		const std::string file = Testing::str(Vorn::RenderResources::GetBinaryShaderCache()->GetCachedShaderPath("Plain"));
		ASSERT_TRUE(std::filesystem::exists(file));
		const auto written = std::filesystem::last_write_time(file);

		// The same name with texts that cannot compile: it links, so it came from the cache.
		const ShaderCompiler::ProgramVariant brokenVariants[] = {variant("", BrokenVertex, false)};
		const ShaderCompiler::Program broken{"Plain", 0, 1, brokenVariants};
		// The counter is cleared and the hook installed only now, so that the first program's
		// compiles are not counted.
		CompileShaderCalls::calls = 0;
		CompileShaderCalls::install();
		std::unique_ptr<Shader> second = compile(broken, nullptr, Shader::Introspection::Enabled);
		CompileShaderCalls::uninstall();
		EXPECT_TRUE(second->GetShaderProgram()->IsLinked());
		EXPECT_EQ(CompileShaderCalls::calls, 0);
		// An unchanged write time shows that loading from the cache did not store the program
		// again.
		EXPECT_EQ(std::filesystem::last_write_time(file), written);
	}
}
