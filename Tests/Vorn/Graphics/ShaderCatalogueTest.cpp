/*
 * Checks the built-in shader table against the names, block sizes and uniforms expected of it,
 * then the lookup of a variant by its define, and finally hands the text of each stage to real
 * compilers. The last test starts glslangValidator and glslc as child processes, so both have to
 * be installed where it runs.
 */
#include <Vorn/Graphics/ShaderCatalogue.h>

#include <Support/ShaderPreludes.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace ShaderCompiler;

namespace
{
	bool startsWith(const char* text, const char* prefix)
	{
		return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
	}

	TEST(ShaderCatalogueTest, TheEngineTableHoldsTheEightProgramsInOrder)
	{
		// Indexed by EngineProgram: the loop runs to Count, so a program added there needs its
		// name here, at the same place.
		const char* names[] = {"DefaultBatchedMeshSpritesNoTexture", "DefaultBatchedMeshSprites", "DefaultBatchedSpritesNoTexture", "DefaultBatchedSprites",
			"DefaultMeshSpriteNoTexture", "DefaultMeshSprite", "DefaultSpriteNoTexture", "DefaultSprite"};
		for (std::uint32_t i = 0; i < std::uint32_t(EngineProgram::Count); i++) {
			const Program& program = GetEngineProgram(EngineProgram(i));
			SCOPED_TRACE(names[i]);
			EXPECT_STREQ(program.name, names[i]);
			EXPECT_EQ(program.reserved, 0u);
			ASSERT_EQ(program.variantCount, 1u);
			const ProgramVariant& variant = program.variants[0];
			EXPECT_STREQ(variant.define, "");
			EXPECT_STREQ(variant.fragmentDefine, variant.define);
			// The build's prelude, then the file from its first line.
			const std::string prefix = ShaderTesting::Prelude("GL") + "#line 1\n";
			EXPECT_TRUE(startsWith(ShaderTesting::TextFor(variant.vertexSource, "GL").c_str(), prefix.c_str()));
			EXPECT_TRUE(startsWith(ShaderTesting::TextFor(variant.fragmentSource, "GL").c_str(), prefix.c_str()));
			// The text carries no version line of its own: GLSL wants that line ahead of the code,
			// so it is put in front when the stage is compiled.
			EXPECT_EQ(std::string(variant.vertexSource).find("#version"), std::string::npos);

			// Every program has the camera's two matrices.
			ASSERT_EQ(variant.uniformCount, 2u);
			EXPECT_STREQ(variant.uniforms[0].name, "uProjectionMatrix");
			EXPECT_STREQ(variant.uniforms[1].name, "uViewMatrix");
			EXPECT_EQ(variant.uniforms[1].type, UniformType::Mat4);

			// What a program should contain follows from its name, so one loop body covers all
			// eight.
			const bool batched = std::strstr(program.name, "Batched") != nullptr;
			const bool textured = std::strstr(program.name, "NoTexture") == nullptr;
			ASSERT_EQ(variant.blockCount, 1u);
			const UniformBlock& block = variant.blocks[0];
			EXPECT_STREQ(block.name, batched ? "InstancesBlock" : "InstanceBlock");
			// A batched block states the stride of one instance and leaves its size 0; a single
			// one does the reverse. Textured instances take 112 bytes, the others 96.
			EXPECT_EQ(batched ? block.arrayStride : block.size, textured ? 112u : 96u);
			EXPECT_EQ(batched ? block.size : block.arrayStride, 0u);
			if (batched) {
				ASSERT_EQ(block.memberCount, 1u);
				EXPECT_EQ(block.members[0].type, UniformType::Struct);
				EXPECT_EQ(block.members[0].arraySize, BatchSizedArray);
				// 585 times 112 is 65520 and 682 times 96 is 65472: the most whole instances that
				// fit in 65536 bytes. The batch size and the instance size therefore have to
				// change together.
				EXPECT_NE(std::string(variant.vertexSource).find(textured ? "#define BATCH_SIZE (585)" : "#define BATCH_SIZE (682)"), std::string::npos);
			}
			EXPECT_EQ(variant.samplerCount, textured ? 1u : 0u);
			if (textured) {
				EXPECT_STREQ(variant.samplers[0].name, "uTexture");
				EXPECT_EQ(variant.samplers[0].unit, 0);
			}
			for (std::uint64_t a = 0; a < variant.attributeCount; a++) {
				EXPECT_EQ(variant.attributes[a].offset, UnknownLocation);
			}
			// SPIR-V exists in the Vulkan build only, and then for both stages.
			EXPECT_EQ(variant.vertexSpirv == nullptr, variant.vertexSpirvWords == 0);
			EXPECT_EQ(variant.fragmentSpirv == nullptr, variant.fragmentSpirvWords == 0);
			EXPECT_EQ(variant.vertexSpirv == nullptr, variant.fragmentSpirv == nullptr);
			if (variant.vertexSpirv != nullptr) {
				EXPECT_EQ(variant.vertexSpirv[0], 0x07230203u) << "the SPIR-V magic number";
				EXPECT_EQ(variant.fragmentSpirv[0], 0x07230203u);
			}
		}
		const ProgramVariant& mesh = GetEngineProgram(EngineProgram::DefaultBatchedMeshSprites).variants[0];
		ASSERT_EQ(mesh.attributeCount, 3u);
		EXPECT_STREQ(mesh.attributes[2].name, "aMeshIndex");
		EXPECT_EQ(mesh.attributes[2].type, UniformType::UnsignedInt);
	}

	TEST(ShaderCatalogueTest, VariantsAreFoundByTheirDefine)
	{
		const Program& sprite = GetEngineProgram(EngineProgram::DefaultSprite);
		EXPECT_EQ(FindVariant(sprite, ""), &sprite.variants[0]);
		// Null means the same as the empty define: the plain variant.
		EXPECT_EQ(FindVariant(sprite, nullptr), &sprite.variants[0]);
		// An unknown define gives null rather than falling back on the plain variant.
		EXPECT_EQ(FindVariant(sprite, "USE_PALETTE"), nullptr);

		// Only the defines are filled in, as the lookup needs nothing else of a variant.
		const ProgramVariant variants[] = {{"", "", nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, 0},
			{"USE_PALETTE", "USE_PALETTE", nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, 0}};
		const Program twoVariants = {"Tinted", 0, 2, variants};
		EXPECT_EQ(FindVariant(twoVariants, "USE_PALETTE"), &variants[1]);
		EXPECT_EQ(FindVariant(twoVariants, "DITHER"), nullptr);
	}

	/**
		The texts pass the reference compiler as GLSL 3.30 (the OpenGL build, behind its own version
		line and the batch-size line a loader may add) and as Vulkan GLSL (what the Vulkan build
		compiles the same files to SPIR-V from), each with its own backend's prelude.
	*/
	TEST(ShaderCatalogueTest, TheTextsCompileForBothBuilds)
	{
		Testing::TempDir folder;
		for (const Program& program : EnginePrograms) {
			for (std::uint64_t v = 0; v < program.variantCount; v++) {
				const ProgramVariant& variant = program.variants[v];
				const std::pair<const char*, const char*> stages[] = {{"vert", variant.vertexSource}, {"frag", variant.fragmentSource}};
				for (const auto& [stage, source] : stages) {
					SCOPED_TRACE(std::string(program.name) + "." + stage);
					// Each text has to compile with its own batch size and with one defined ahead
					// of it.
					for (const char* batch : {"", "#define BATCH_SIZE (64)\n"}) {
						const std::string gl = folder.file(std::string("gl.") + stage);
						// The version line comes first because GLSL allows only comments and white
						// space before it.
						ASSERT_TRUE(Testing::WriteFile(gl, std::string("#version 330\n") + batch + "#line 0\n" + ShaderTesting::TextFor(source, "GL")));
						const Testing::ChildResult glResult = Testing::RunProgram({"glslangValidator", "-S", stage, gl});
						EXPECT_TRUE(glResult.exited && glResult.exitCode == 0) << glResult.out << glResult.err;
					}
					const std::string vulkan = folder.file(std::string("vk.") + stage);
					ASSERT_TRUE(Testing::WriteFile(vulkan, ShaderTesting::TextFor(source, "Vulkan")));
					// No version line is added for this compiler, as -std=450core sets the
					// version. Only the exit code counts; out.spv is overwritten by the next
					// stage.
					const Testing::ChildResult vkResult = Testing::RunProgram({"glslc", std::string("-fshader-stage=") + stage, "-std=450core",
						"--target-env=vulkan1.0", "-o", folder.file("out.spv"), vulkan});
					EXPECT_TRUE(vkResult.exited && vkResult.exitCode == 0) << vkResult.out << vkResult.err;
				}
			}
		}
	}
}
