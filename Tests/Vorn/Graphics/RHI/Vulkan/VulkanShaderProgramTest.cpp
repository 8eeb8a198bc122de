/*
 * Checks how a catalogue record becomes the tables of a shader program: block sizes, the uniform
 * table, the vertex format and the std140 layout of loose uniforms. The first tests build records
 * by hand without SPIR-V and look only at the tables. The device tests mostly compile small GLSL
 * stages, attach their words to such a record and load it, then compare the descriptor bindings or
 * see the program refused for drawing. Records hold bare pointers, so the lists and the compiled
 * words have to stay alive and unchanged while a record is being loaded.
 */
#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"

#include <Vorn/Graphics/RHI/Vulkan/VulkanShaderProgram.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanShaderUniforms.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vorn::RHI::Vulkan;
using ShaderCompiler::UniformType;
using Haxel::TraceLevel;

namespace
{
	// An arraySize of 0 means a plain value rather than an array. The last argument is the byte
	// offset for a block member, but for an attribute it is the vertex location, where a negative
	// value asks for the attribute's position in the list.
	ShaderCompiler::Uniform uniform(const char* name, UniformType type, std::uint16_t arraySize = 0, std::int32_t offset = 0)
	{
		return ShaderCompiler::Uniform{name, type, 0, arraySize, offset};
	}

	/** A variant with the lists given (which must outlive it) and no SPIR-V. */
	ShaderCompiler::ProgramVariant record(const std::vector<ShaderCompiler::Uniform>& uniforms, const std::vector<ShaderCompiler::UniformBlock>& blocks,
		const std::vector<ShaderCompiler::Sampler>& samplers, const std::vector<ShaderCompiler::Uniform>& attributes)
	{
		// Only addresses are stored, each after its count. The null pointers and zero word counts
		// at the end are the SPIR-V that variantOf() fills in.
		return ShaderCompiler::ProgramVariant{"", "", nullptr, nullptr, uniforms.size(), uniforms.data(), blocks.size(), blocks.data(),
			samplers.size(), samplers.data(), attributes.size(), attributes.data(), nullptr, 0, nullptr, 0};
	}

	TEST(VulkanShaderProgramTest, BatchedBlocksHoldAsManyInstancesAsTheBatchSizeOr64KiB)
	{
		const std::vector<ShaderCompiler::Uniform> members = {uniform("instances", UniformType::Struct, ShaderCompiler::BatchSizedArray),
			uniform("tints", UniformType::Vec4, ShaderCompiler::BatchSizedArray, 0), uniform("scale", UniformType::Float, 0, 16)};
		// The block has no fixed part and takes 96 bytes per instance, so 64 KiB has room for
		// 65536 / 96 = 682 whole instances, or 65472 bytes.
		const std::vector<ShaderCompiler::UniformBlock> blocks = {{"InstancesBlock", 0, 96, members.size(), members.data()}};
		const ShaderCompiler::ProgramVariant variant = record({}, blocks, {}, {});

		struct Case
		{
			std::int32_t batchSize;
			std::int32_t instances;
		};
		// Batch sizes of -1 and 0 both mean as many instances as fit, while 10 is used as it is
		// and gives a block of 960 bytes.
		for (const Case& c : {Case{-1, 682}, Case{0, 682}, Case{10, 10}}) {
			SCOPED_TRACE(c.batchSize);
			VulkanShaderProgram program;
			Testing::LogCapture log;
			EXPECT_TRUE(program.Load(variant, VulkanShaderProgram::Introspection::Enabled, c.batchSize));
			ASSERT_EQ(program.GetUniformBlocks().size(), 1u);
			const VulkanUniformBlock& block = program.GetUniformBlocks()[0];
			EXPECT_EQ(block.GetSize(), 96 * c.instances);
			EXPECT_EQ(program.GetUniformBlocksSize(), 96 * c.instances);
			EXPECT_EQ(block.GetBindingIndex(), -1);
			// Structure members are never imported; arrays per instance get the instance count.
			ASSERT_EQ(block.GetMembers().size(), 2u);
			EXPECT_EQ(block.GetMembers()[0].GetSize(), c.instances);
			EXPECT_EQ(block.GetMembers()[0].GetBlockIndex(), 0);
			EXPECT_EQ(block.GetMembers()[0].GetLocation(), -1);
			// An array size of 0 in the record is reported as one element.
			EXPECT_EQ(block.GetMembers()[1].GetSize(), 1);
			EXPECT_EQ(block.GetMembers()[1].GetOffset(), 16);
		}

		VulkanShaderProgram withoutMembers;
		// This mode drops the member list only: the block stays and is still sized for 682
		// instances.
		EXPECT_TRUE(withoutMembers.Load(variant, VulkanShaderProgram::Introspection::NoUniformsInBlocks, -1));
		EXPECT_EQ(withoutMembers.GetUniformBlocks()[0].GetSize(), 96 * 682);
		EXPECT_TRUE(withoutMembers.GetUniformBlocks()[0].GetMembers().empty());
	}

	TEST(VulkanShaderProgramTest, TablesListLooseUniformsThenSamplersAndAttributesAtTheirLocations)
	{
		const std::string longName(60, 'u');
		const std::vector<ShaderCompiler::Uniform> uniforms = {uniform("uTint", UniformType::Vec4), uniform(longName.c_str(), UniformType::Float),
			uniform("uWeights", UniformType::Float, 0)};
		const std::vector<ShaderCompiler::Sampler> samplers = {{"uTexture", 0, 0}, {"uPalette", -1, 0}};
		const std::vector<ShaderCompiler::Uniform> attributes = {uniform("aPosition", UniformType::Vec2, 0, -1),
			uniform("aColor", UniformType::Vec4, 0, 5)};
		const ShaderCompiler::ProgramVariant variant = record(uniforms, {}, samplers, attributes);

		VulkanShaderProgram program;
		Testing::LogCapture log;
		ASSERT_TRUE(program.Load(variant, VulkanShaderProgram::Introspection::Enabled, -1));
		const auto& table = program.GetUniforms();
		ASSERT_EQ(table.size(), 5u);
		EXPECT_STREQ(table[0].GetName(), "uTint");
		EXPECT_EQ(std::string(table[1].GetName()), std::string(47, 'u')) << "names are cut to 47 characters";
		EXPECT_EQ(table[3].GetType(), UniformType::Sampler2D);
		// Samplers come after the three loose uniforms, so the second one sits at position 4 of
		// the table, and that position is its location.
		EXPECT_EQ(table[4].GetLocation(), 4);
		// The vec4 takes 16 bytes and the two floats 4 each; each of the two samplers adds 4 for
		// its integer value, 32 in all.
		EXPECT_EQ(program.GetUniformsSize(), 16 + 4 + 4 + 4 + 4);

		VulkanShaderUniforms caches(&program);
		EXPECT_EQ(caches.GetUniform(longName.c_str()), nullptr) << "the full name no longer matches";
		EXPECT_NE(caches.GetUniform(std::string(47, 'u').c_str()), nullptr);

		ASSERT_EQ(program.GetAttributes().size(), 2u);
		EXPECT_EQ(program.GetAttributes()[0].location, 0) << "a negative location is the attribute's position";
		EXPECT_EQ(program.GetAttributes()[1].location, 5);
		// The vertex format is indexed by location, so a highest location of 5 makes six entries,
		// and a location that no attribute uses, such as 3, stays disabled.
		ASSERT_EQ(program.GetVertexFormat().size(), 6u);
		EXPECT_TRUE(program.GetVertexFormat()[5].enabled);
		EXPECT_EQ(program.GetVertexFormat()[5].components, 4u);
		EXPECT_FALSE(program.GetVertexFormat()[3].enabled);
		EXPECT_EQ(program.GetAttribute("aColor"), &program.GetVertexFormat()[5]);
		EXPECT_EQ(program.GetAttribute("aNormal"), nullptr);
		EXPECT_EQ(program.GetVertexFormat().size(), 6u) << "an unknown name grows nothing";

		// The id stays, everything else goes.
		const std::uint32_t id = program.GetId();
		program.Reset();
		EXPECT_EQ(program.GetId(), id);
		EXPECT_EQ(program.GetStatus(), VulkanShaderProgram::Status::NotLinked);
		EXPECT_TRUE(program.GetUniforms().empty());
		EXPECT_TRUE(program.GetVertexFormat().empty());
		EXPECT_EQ(program.GetBatchSize(), -1);
		EXPECT_EQ(program.GetIntrospection(), VulkanShaderProgram::Introspection::Enabled);
	}

	TEST(VulkanShaderProgramTest, LooseUniformsAreLaidOutAsStd140)
	{
		struct Case
		{
			std::vector<ShaderCompiler::Uniform> uniforms;
			std::vector<std::uint32_t> offsets;
			std::uint32_t blockSize;
		};
		// In the first case the float ends at 4, the vec3 moves up to 16 and ends at 28, the vec2
		// moves up to 32 and ends at 40, and the block is rounded up to 48. Array elements and
		// matrix columns take 16 bytes each: float[3] covers 16 to 64, the mat3 after it 64 to
		// 112, and mat2[2] is four columns, 16 to 80.
		const Case cases[] = {
			{{uniform("a", UniformType::Float), uniform("b", UniformType::Vec3), uniform("c", UniformType::Vec2)}, {0, 16, 32}, 48},
			{{uniform("a", UniformType::Mat4), uniform("b", UniformType::Float)}, {0, 64}, 80},
			{{uniform("a", UniformType::Float), uniform("b", UniformType::Vec2), uniform("c", UniformType::Float)}, {0, 8, 16}, 32},
			{{uniform("a", UniformType::Float), uniform("b", UniformType::Float, 3), uniform("c", UniformType::Mat3)}, {0, 16, 64}, 112},
			{{uniform("a", UniformType::Float), uniform("b", UniformType::Mat2, 2), uniform("c", UniformType::Sampler2D)}, {0, 16, 80}, 96},
		};
		for (const Case& c : cases) {
			Haxel::Containers::SmallVector<UniformLayoutEntry, 4> layout;
			EXPECT_EQ(LayOutLooseUniforms(c.uniforms.data(), c.uniforms.size(), layout), c.blockSize);
			ASSERT_EQ(layout.size(), c.offsets.size());
			for (std::size_t i = 0; i < layout.size(); i++) {
				EXPECT_EQ(layout[i].offset, c.offsets[i]) << i;
			}
		}
	}

	class VulkanShaderProgramDeviceTest : public VulkanTesting::DeviceTest
	{
	protected:
		/** Blocks A and B read by the vertex stage, a sampler by the fragment stage, at the bindings given. */
		void compile(const std::string& looseBlock, std::uint32_t first)
		{
			// The bindings run on from first: A, then B, then the sampler. A loose block at
			// binding 0 therefore needs first to be 1.
			const std::string b = std::to_string(first);
			const std::string b1 = std::to_string(first + 1);
			const std::string b2 = std::to_string(first + 2);
			// With a loose block the shader also reads uScale, uOffset and uWeight, so the text
			// passed in has to declare all three, with uScale and uOffset making up four
			// components together.
			vertex = VulkanTesting::compileSpirv("vert", looseBlock + "layout(std140, set = 0, binding = " + b + ") uniform A { vec4 a; };\n"
				"layout(std140, set = 0, binding = " + b1 + ") uniform B { vec4 b[3]; };\n"
				"void main() { gl_Position = a + b[2]" + (looseBlock.empty() ? "" : " + vec4(uScale, uOffset) * uWeight") + "; }\n");
			fragment = VulkanTesting::compileSpirv("frag", "layout(set = 0, binding = " + b2 + ") uniform sampler2D uTexture;\n"
				"layout(location = 0) out vec4 color;\nvoid main() { color = texture(uTexture, vec2(0.5)); }\n");
		}

		// compile() has to run first, and the result has to be loaded before it runs again: the
		// record points into the vertex and fragment vectors, which the next compile() replaces.
		ShaderCompiler::ProgramVariant variantOf(const std::vector<ShaderCompiler::Uniform>& uniforms, const std::vector<ShaderCompiler::UniformBlock>& blocks,
			const std::vector<ShaderCompiler::Sampler>& samplers)
		{
			ShaderCompiler::ProgramVariant variant = record(uniforms, blocks, samplers, {});
			variant.vertexSpirv = vertex.data();
			variant.vertexSpirvWords = vertex.size();
			variant.fragmentSpirv = fragment.data();
			variant.fragmentSpirvWords = fragment.size();
			return variant;
		}

		std::vector<std::uint32_t> vertex;
		std::vector<std::uint32_t> fragment;
	};

	TEST_F(VulkanShaderProgramDeviceTest, BindingsFollowLooseUniformsThenBlocksThenSamplers)
	{
		const std::vector<ShaderCompiler::UniformBlock> blocks = {{"A", 16, 0, 0, nullptr}, {"B", 48, 0, 0, nullptr}};
		const std::vector<ShaderCompiler::Sampler> samplers = {{"uTexture", 3, 0}};
		// The index is the block's place in the record, the number the record gives the sampler,
		// here 3, or -1 for the loose uniforms. minimumRange is the block's size in bytes, and 0
		// for a sampler.
		struct Expected
		{
			DescriptorSource::Kind kind;
			std::uint32_t binding;
			std::int32_t index;
			std::uint32_t minimumRange;
		};
		// A failed ASSERT in here leaves only the lambda; the test itself carries on with its next
		// statement.
		auto check = [](const VulkanShaderProgram& program, const std::vector<Expected>& expected) {
			const auto& sources = program.GetDescriptorSources();
			ASSERT_EQ(sources.size(), expected.size());
			for (std::size_t i = 0; i < sources.size(); i++) {
				EXPECT_EQ(sources[i].kind, expected[i].kind) << i;
				EXPECT_EQ(sources[i].binding, expected[i].binding) << i;
				EXPECT_EQ(sources[i].index, expected[i].index) << i;
				EXPECT_EQ(sources[i].minimumRange, expected[i].minimumRange) << i;
			}
		};

		compile("", 0);
		VulkanShaderProgram withoutLoose;
		ASSERT_TRUE(withoutLoose.Load(variantOf({}, blocks, samplers), VulkanShaderProgram::Introspection::Enabled, -1));
		ASSERT_TRUE(withoutLoose.IsDrawable());
		check(withoutLoose, {{DescriptorSource::Kind::UniformBlock, 0, 0, 16}, {DescriptorSource::Kind::UniformBlock, 1, 1, 48},
			{DescriptorSource::Kind::CombinedImageSampler, 2, 3, 0}});
		EXPECT_EQ(withoutLoose.GetLooseUniformBlockSize(), 0u);

		// std140 puts uWeight at 0, uUnused at 16, uScale at 32 and uOffset at 40, which makes 48
		// bytes. The shader never reads uUnused, but it still has to be in the record's list,
		// since it moves the two after it.
		compile("layout(std140, set = 0, binding = 0) uniform LooseUniforms { float uWeight; vec3 uUnused; vec2 uScale; vec2 uOffset; };\n", 1);
		const std::vector<ShaderCompiler::Uniform> loose = {uniform("uWeight", UniformType::Float), uniform("uUnused", UniformType::Vec3),
			uniform("uScale", UniformType::Vec2), uniform("uOffset", UniformType::Vec2)};
		VulkanShaderProgram withLoose;
		ASSERT_TRUE(withLoose.Load(variantOf(loose, blocks, samplers), VulkanShaderProgram::Introspection::Enabled, -1));
		ASSERT_TRUE(withLoose.IsDrawable());
		check(withLoose, {{DescriptorSource::Kind::LooseUniforms, 0, -1, 48}, {DescriptorSource::Kind::UniformBlock, 1, 0, 16},
			{DescriptorSource::Kind::UniformBlock, 2, 1, 48}, {DescriptorSource::Kind::CombinedImageSampler, 3, 3, 0}});
		EXPECT_EQ(withLoose.GetLooseUniformBlockSize(), 48u);
		EXPECT_EQ(withLoose.GetLooseUniformLayout()[3].offset, 40u);
	}

	TEST_F(VulkanShaderProgramDeviceTest, ARecordWithoutSpirvLoadsAndSaysItsDrawsAreSkipped)
	{
		const std::vector<ShaderCompiler::Uniform> uniforms = {uniform("uTint", UniformType::Vec4)};
		const ShaderCompiler::ProgramVariant variant = record(uniforms, {}, {}, {});
		VulkanShaderProgram program;
		EXPECT_TRUE(program.Load(variant, VulkanShaderProgram::Introspection::Enabled, -1));
		EXPECT_TRUE(log->contains(TraceLevel::Warning, "Program " + std::to_string(program.GetId()) + " has no SPIR-V modules; draws with it are skipped"));
		EXPECT_TRUE(program.IsLinked());
		// A program can be linked without being drawable: its tables are filled, but there are no
		// modules to build a pipeline from.
		EXPECT_FALSE(program.IsDrawable());
		EXPECT_EQ(program.GetUniforms().size(), 1u) << "the tables are there all the same";
	}

	TEST_F(VulkanShaderProgramDeviceTest, AModuleReadingABindingTheRecordLacksIsNotDrawn)
	{
		compile("", 0);
		const std::vector<ShaderCompiler::UniformBlock> blocks = {{"A", 16, 0, 0, nullptr}, {"B", 48, 0, 0, nullptr}};
		VulkanShaderProgram program;
		// No sampler in the record, though the fragment stage reads one at binding 2.
		EXPECT_TRUE(program.Load(variantOf({}, blocks, {}), VulkanShaderProgram::Introspection::Enabled, -1));
		EXPECT_TRUE(log->contains(TraceLevel::Error, "Program " + std::to_string(program.GetId()) +
			" reads binding 2 that its catalogue record does not describe; draws with it are skipped"));
		EXPECT_TRUE(program.IsLinked());
		EXPECT_FALSE(program.IsDrawable());
		// Asking for a pipeline with such a program yields a null handle instead of a pipeline
		// that lacks the binding.
		EXPECT_EQ(GetOrCreatePipeline(program, PrimitiveTypes::Triangles, GetOrCreateRenderPass(&VulkanTesting::state().swapchainFormat, 1), 1),
			VK_NULL_HANDLE);
	}
}
