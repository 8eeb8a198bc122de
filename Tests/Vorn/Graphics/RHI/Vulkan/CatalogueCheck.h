#pragma once

// The check every shader catalogue table passes in the Vulkan build: each program and variant loads
// from the SPIR-V the build compiled from its texts, its modules validate, the bindings the program
// lays out from its record are exactly the ones its modules declare, attributes sit at their record
// position, and the device takes both modules in a pipeline. Used by the engine's and the game's
// catalogue tests, inside a VulkanTesting::DeviceTest.

#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"

#include <Vorn/Graphics/RHI/RenderBackend.h>
#include <Vorn/Graphics/RHI/Vulkan/SpirvReflection.h>
#include <Vorn/Graphics/Shader.h>
#include <Vorn/Graphics/ShaderCatalogue.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <ostream>
#include <string>

namespace VulkanTesting
{
	using namespace Vorn;
	using namespace Vorn::RHI::Vulkan;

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

	inline std::ostream& operator<<(std::ostream& out, const Declared& declared)
	{
		return out << "{kind " << std::uint32_t(declared.kind) << ", \"" << declared.name << "\", " << declared.size << " bytes}";
	}

	/** Every attribute of the program one after the other in a vertex, in location order, as a material lays them out. */
	inline void layOutVertices(VulkanShaderProgram& program)
	{
		std::int32_t stride = 0;
		for (const VulkanAttribute& attribute : program.GetAttributes()) {
			const VulkanVertexFormat::Attribute* format = program.GetAttribute(attribute.name);
			stride += (format != nullptr ? format->GetSize() * 4 : 0);
		}
		std::uintptr_t offset = 0;
		for (const VulkanAttribute& attribute : program.GetAttributes()) {
			if (VulkanVertexFormat::Attribute* format = program.GetAttribute(attribute.name)) {
				format->SetVboParameters(stride, reinterpret_cast<const void*>(offset));
				offset += std::uintptr_t(format->GetSize()) * 4;
			}
		}
	}

	/** Checks every program and variant of one catalogue table; `name` only labels the failures. */
	inline void checkCatalogueTable(const char* name, const ShaderCompiler::Program* programs, std::uint32_t count)
	{
		const VkRenderPass screenPass = GetOrCreateRenderPass(&VulkanTesting::state().swapchainFormat, 1);
		for (std::uint32_t p = 0; p < count; p++) {
			const ShaderCompiler::Program& entry = programs[p];
			for (std::uint64_t v = 0; v < entry.variantCount; v++) {
				const ShaderCompiler::ProgramVariant& variant = entry.variants[v];
				SCOPED_TRACE(std::string(name) + " " + entry.name + " variant \"" + variant.define + "\"");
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
