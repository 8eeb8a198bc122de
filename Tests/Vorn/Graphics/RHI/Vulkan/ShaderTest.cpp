// Loading catalogue programs in the Vulkan build (Shader.Vulkan.cpp): from the SPIR-V that the build
// compiled from the same texts as the OpenGL build's.

#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"

#include <Vorn/Graphics/RHI/RenderBackend.h>
#include <Vorn/Graphics/RHI/Vulkan/SpirvReflection.h>
#include <Vorn/Graphics/Shader.h>
#include <Vorn/Graphics/ShaderCatalogue.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace Vorn;
using namespace Vorn::RHI::Vulkan;
using Haxel::TraceLevel;

namespace
{
	struct CatalogueTable
	{
		const char* name;
		const ShaderCompiler::Program* programs;
		std::uint32_t count;
	};

	/** Every table of the shader catalogue: each program of each is checked below. */
	const CatalogueTable CatalogueTables[] = {
		{"engine", ShaderCompiler::EnginePrograms, std::uint32_t(ShaderCompiler::EngineProgram::Count)},
	};

	/** What the modules declare at a binding of set 0: its kind and name (the block's type name for blocks). */
	struct Declared
	{
		SpirvBinding::Kind kind;
		std::string name;
		std::uint32_t size;

		bool operator==(const Declared& other) const
		{
			return kind == other.kind && name == other.name && size == other.size;
		}
	};

	std::ostream& operator<<(std::ostream& out, const Declared& declared)
	{
		return out << "{kind " << std::uint32_t(declared.kind) << ", \"" << declared.name << "\", " << declared.size << " bytes}";
	}

	/** The layout the materials give vertices of the engine's attributes. */
	void layOutVertices(VulkanShaderProgram& program)
	{
		VulkanVertexFormat::Attribute* position = program.GetAttribute("aPosition");
		VulkanVertexFormat::Attribute* texCoords = program.GetAttribute("aTexCoords");
		VulkanVertexFormat::Attribute* meshIndex = program.GetAttribute("aMeshIndex");
		const std::int32_t stride = 8 + (texCoords != nullptr ? 8 : 0) + (meshIndex != nullptr ? 4 : 0);
		if (position != nullptr) {
			position->SetVboParameters(stride, reinterpret_cast<const void*>(0));
		}
		if (texCoords != nullptr) {
			texCoords->SetVboParameters(stride, reinterpret_cast<const void*>(8));
		}
		if (meshIndex != nullptr) {
			meshIndex->SetVboParameters(stride, reinterpret_cast<const void*>(std::uintptr_t(texCoords != nullptr ? 16 : 8)));
		}
	}

	using VulkanShaderTest = VulkanTesting::DeviceTest;

	TEST_F(VulkanShaderTest, EveryProgramOfTheCatalogueLoadsFromItsSpirvWithTheBindingsItsModulesDeclare)
	{
		const VkRenderPass screenPass = GetOrCreateRenderPass(&VulkanTesting::state().swapchainFormat, 1);
		for (const CatalogueTable& table : CatalogueTables) {
			for (std::uint32_t p = 0; p < table.count; p++) {
				const ShaderCompiler::Program& entry = table.programs[p];
				for (std::uint64_t v = 0; v < entry.variantCount; v++) {
					const ShaderCompiler::ProgramVariant& variant = entry.variants[v];
					SCOPED_TRACE(std::string(table.name) + " " + entry.name + " variant \"" + variant.define + "\"");
					ASSERT_NE(variant.vertexSpirv, nullptr);
					ASSERT_NE(variant.fragmentSpirv, nullptr);
					EXPECT_EQ(VulkanTesting::validateSpirv(variant.vertexSpirv, variant.vertexSpirvWords), "");
					EXPECT_EQ(VulkanTesting::validateSpirv(variant.fragmentSpirv, variant.fragmentSpirvWords), "");

					// What both modules declare, as the device sees it.
					std::map<std::uint32_t, Declared> declared;
					std::map<std::uint32_t, std::string> inputs;
					for (const auto& [words, count] : {std::pair{variant.vertexSpirv, variant.vertexSpirvWords},
							 std::pair{variant.fragmentSpirv, variant.fragmentSpirvWords}}) {
						SpirvReflection reflection;
						ASSERT_TRUE(ReflectSpirv(words, count, reflection));
						for (const SpirvBinding& binding : reflection.bindings) {
							EXPECT_EQ(binding.set, 0u);
							declared[binding.binding] = Declared{binding.kind, Testing::str(binding.name), binding.size};
						}
						if (words == variant.vertexSpirv) {
							for (const SpirvInput& input : reflection.inputs) {
								inputs[input.location] = Testing::str(input.name);
							}
						}
					}

					const bool batched = std::strstr(entry.name, "Batched") != nullptr;
					Shader shader(entry);
					ASSERT_TRUE(shader.LoadFromRecord(entry.name, batched ? Shader::Introspection::NoUniformsInBlocks : Shader::Introspection::Enabled,
						variant, -1));
					VulkanShaderProgram& program = *shader.GetShaderProgram();
					EXPECT_EQ(program.GetStatus(), VulkanShaderProgram::Status::LinkedWithIntrospection);
					ASSERT_TRUE(program.IsDrawable());

					// The record's bindings, as the program laid them out, are exactly the modules'.
					std::map<std::uint32_t, Declared> described;
					for (const DescriptorSource& source : program.GetDescriptorSources()) {
						switch (source.kind) {
							case DescriptorSource::Kind::LooseUniforms:
								described[source.binding] = Declared{SpirvBinding::Kind::UniformBuffer, "LooseUniforms", source.minimumRange};
								EXPECT_EQ(program.GetLooseUniformBlockSize(), source.minimumRange);
								break;
							case DescriptorSource::Kind::UniformBlock: {
								const VulkanUniformBlock& block = program.GetUniformBlocks()[std::size_t(source.index)];
								described[source.binding] = Declared{SpirvBinding::Kind::UniformBuffer, block.GetName(), source.minimumRange};
								EXPECT_EQ(std::uint32_t(block.GetSize()), source.minimumRange) << "the record sizes the block as the shader does";
								break;
							}
							case DescriptorSource::Kind::CombinedImageSampler:
								described[source.binding] = Declared{SpirvBinding::Kind::CombinedImageSampler,
									variant.samplers[source.binding - (program.GetDescriptorSources().size() - variant.samplerCount)].name, 0};
								break;
						}
					}
					EXPECT_EQ(described, declared);

					// Attributes are at their record position.
					std::map<std::uint32_t, std::string> attributes;
					for (const VulkanAttribute& attribute : program.GetAttributes()) {
						attributes[std::uint32_t(attribute.location)] = attribute.name;
					}
					EXPECT_EQ(attributes, inputs);

					// And the device takes both modules with that layout and vertex input in a pipeline.
					layOutVertices(program);
					EXPECT_NE(GetOrCreatePipeline(program, PrimitiveTypes::Triangles, screenPass, 1), VK_NULL_HANDLE);
				}
			}
		}
	}

	TEST_F(VulkanShaderTest, AShaderKeepsItsProgramAndLoadingAgainStartsAfresh)
	{
		const ShaderCompiler::Program& entry = ShaderCompiler::GetEngineProgram(ShaderCompiler::EngineProgram::DefaultSprite);
		Shader first(entry);
		Shader second(entry);
		RHI::ShaderProgram& program = *first.GetShaderProgram();
		EXPECT_EQ(second.GetShaderProgram()->GetId(), program.GetId() + 1);
		EXPECT_EQ(program.GetStatus(), VulkanShaderProgram::Status::NotLinked);
		EXPECT_EQ(program.GetIntrospection(), VulkanShaderProgram::Introspection::Disabled);

		ASSERT_TRUE(first.LoadFromRecord(entry.name, Shader::Introspection::Enabled, entry.variants[0], 0));
		const VkPipelineLayout layout = program.GetPipelineLayout();
		ASSERT_NE(layout, VK_NULL_HANDLE);
		EXPECT_EQ(program.GetUniformsSize(), 2 * 64 + 4) << "two matrices and a sampler";
		EXPECT_EQ(program.GetUniformBlocksSize(), 112);
		ASSERT_TRUE(first.LoadFromRecord(entry.name, Shader::Introspection::NoUniformsInBlocks, entry.variants[0], 0));
		EXPECT_EQ(program.GetUniformBlocks().size(), 1u);
		EXPECT_TRUE(program.GetUniformBlocks()[0].GetMembers().empty());
		EXPECT_EQ(program.GetIntrospection(), VulkanShaderProgram::Introspection::NoUniformsInBlocks);
		EXPECT_TRUE(program.IsDrawable());
	}

	// Without a device a program still loads its tables; its draws are skipped.
	TEST(VulkanShaderWithoutDeviceTest, LoadsTheTablesAndSaysThePipelineStateWaits)
	{
		const ShaderCompiler::Program& entry = ShaderCompiler::GetEngineProgram(ShaderCompiler::EngineProgram::DefaultBatchedSprites);
		Shader shader(entry);
		Testing::LogCapture log;
		EXPECT_TRUE(shader.LoadFromRecord(entry.name, Shader::Introspection::NoUniformsInBlocks, entry.variants[0], 64));
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot build Vulkan pipeline state: device is not created yet"));
		const RHI::ShaderProgram& program = *shader.GetShaderProgram();
		EXPECT_TRUE(program.IsLinked());
		EXPECT_FALSE(program.IsDrawable());
		EXPECT_EQ(program.GetBatchSize(), 64);
		ASSERT_EQ(program.GetUniformBlocks().size(), 1u);
		EXPECT_EQ(program.GetUniformBlocks()[0].GetSize(), 112 * 64);
	}
}
