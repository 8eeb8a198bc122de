/*
 * Checks the shader catalogue on three levels: the order and variant counts of its tables, the
 * interface each record describes, and the shader texts themselves put through real compilers. The
 * helpers at the top walk both tables, and every test after the first loops over what they
 * collect. The last test joins the two sides: it compiles the Vulkan text to SPIR-V, parses the
 * disassembly into names, bindings, locations and offsets, and holds these against the record. The
 * compile tests start glslangValidator, glslc and spirv-dis, so these have to be installed where
 * the tests run.
 */
#include <Zelk2/Rendering/GameShaderCatalogue.h>

#include <Support/ShaderPreludes.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace ShaderCompiler;

namespace
{
	// A null text counts as no match. A text shorter than the prefix fails too, since the
	// comparison meets its terminator before the prefix ends.
	bool startsWith(const char* text, const std::string& prefix)
	{
		return text != nullptr && std::strncmp(text, prefix.c_str(), prefix.size()) == 0;
	}

	// Goes by the program's name alone, and the interface test picks the expected block layout
	// from it. A batched program without "Batched" in its name would be held to the layout for a
	// single instance.
	bool isBatched(const Program& program)
	{
		return std::strstr(program.name, "Batched") != nullptr;
	}

	/** Every variant of the game's two tables, with the program it belongs to. */
	std::vector<std::pair<const Program*, const ProgramVariant*>> allVariants()
	{
		// The pairs point into the catalogue's own tables; nothing is copied, so a test sees the
		// very records a loader would be given.
		std::vector<std::pair<const Program*, const ProgramVariant*>> result;
		for (const Program* table : {&GamePrograms[0], &PlayerViewportPrograms[0]}) {
			// The tables carry no length of their own here, so the address of the first program
			// tells which enumeration's Count bounds the loop.
			const std::uint32_t count = (table == GamePrograms ? std::uint32_t(GameProgram::Count) : std::uint32_t(PlayerViewportProgram::Count));
			for (std::uint32_t i = 0; i < count; i++) {
				for (std::uint64_t v = 0; v < table[i].variantCount; v++) {
					result.emplace_back(&table[i], &table[i].variants[v]);
				}
			}
		}
		return result;
	}

	// Gives "FrozenMask" for a base variant, whose define is empty, and "FrozenMask + USE_PALETTE"
	// for the palette one, so a failure names the exact variant.
	std::string traceOf(const Program& program, const ProgramVariant& variant)
	{
		return std::string(program.name) + (variant.define[0] != '\0' ? std::string(" + ") + variant.define : std::string());
	}

	TEST(GameShaderCatalogueTest, TheTablesHoldTheirProgramsInOrderWithTheirVariants)
	{
		struct Entry
		{
			const char* name;
			const char* second;
		};
		// Entries are matched by index with the GameProgram enumeration, so a program added there
		// needs its line at the same place here. A null second name means that the program has its
		// base variant and no other.
		const Entry game[] = {{"TouchCircle", nullptr}, {"Transition", nullptr}, {"Antialiasing", nullptr}, {"ResizeCleanEdge", nullptr},
			{"ResizeSabr", nullptr}, {"ResizeMonochrome", nullptr}, {"ResizeCrtApertureGrille", nullptr}, {"ResizeCrtShadowMask", nullptr},
			{"ResizeCrtScanlines", nullptr}, {"Resize3xBrz", nullptr}, {"ResizeHQ2x", nullptr}, {"TileMapMeshPalette", nullptr}, {"TileMapMesh", nullptr},
			{"BatchedShieldLightning", nullptr}, {"ShieldLightning", nullptr}, {"BatchedShieldFire", nullptr}, {"ShieldFire", nullptr},
			{"BatchedOutlinePalette", nullptr}, {"OutlinePalette", nullptr}, {"BatchedPaletteRemap", nullptr}, {"PaletteRemap", nullptr},
			{"BatchedFrozenMask", "USE_PALETTE"}, {"FrozenMask", "USE_PALETTE"}, {"BatchedPartialWhiteMask", "USE_PALETTE"},
			{"PartialWhiteMask", "USE_PALETTE"}, {"BatchedWhiteMask", "USE_PALETTE"}, {"WhiteMask", "USE_PALETTE"}, {"BatchedOutline", nullptr},
			{"Outline", nullptr}, {"BatchedTinted", "USE_PALETTE"}, {"Tinted", "USE_PALETTE"}, {"BatchedColorized", nullptr}, {"Colorized", nullptr},
			{"TexturedBackgroundCircle", "DITHER"}, {"TexturedBackground", "DITHER"}, {"CombineWithWaterLow", nullptr}, {"CombineWithWater", nullptr},
			{"Combine", nullptr}, {"Downsample", nullptr}, {"Blur", nullptr}, {"LightingMesh", nullptr}};
		const Entry viewport[] = {{"Silhouette", "USE_PALETTE"}, {"TileMapMeshBlur", "USE_PALETTE"}, {"TileMapMeshXRay", "USE_PALETTE"}};
		// Both sizes are asserted before anything else, because the loops below index these arrays
		// up to Count and would run past the end of a shorter one.
		ASSERT_EQ(std::size(game), std::size_t(GameProgram::Count));
		ASSERT_EQ(std::size(viewport), std::size_t(PlayerViewportProgram::Count));

		// Both tallies start from the engine's count, which takes one variant for each engine
		// program. The check below then adds the programs of the two tables.
		std::uint64_t programs = std::uint64_t(EngineProgram::Count);
		std::uint64_t variants = std::uint64_t(EngineProgram::Count);
		auto check = [&](const Program& program, const Entry& expected) {
			SCOPED_TRACE(expected.name);
			EXPECT_STREQ(program.name, expected.name);
			EXPECT_EQ(program.reserved, 0u);
			// An assertion inside the lambda leaves the lambda, not the test. A program with a
			// wrong variant count is then missing from both tallies, and the totals at the end
			// fail as well.
			ASSERT_EQ(program.variantCount, expected.second != nullptr ? 2u : 1u);
			EXPECT_STREQ(program.variants[0].define, "");
			if (expected.second != nullptr) {
				EXPECT_STREQ(program.variants[1].define, expected.second);
				// Compares addresses: the lookup has to hand out the table's own record, not an
				// equal one from elsewhere.
				EXPECT_EQ(FindVariant(program, expected.second), &program.variants[1]);
			}
			programs++;
			variants += program.variantCount;
		};
		for (std::uint32_t i = 0; i < std::uint32_t(GameProgram::Count); i++) {
			check(GetGameProgram(GameProgram(i)), game[i]);
		}
		for (std::uint32_t i = 0; i < std::uint32_t(PlayerViewportProgram::Count); i++) {
			check(GetPlayerViewportProgram(PlayerViewportProgram(i)), viewport[i]);
		}
		// With the engine's eight, the whole catalogue.
		EXPECT_EQ(programs, 52u);
		// 8 engine, 41 game and 3 viewport programs make 52. Ten game programs and the three
		// viewport ones have a second variant, so 52 + 13 = 65.
		EXPECT_EQ(variants, 65u);
	}

	TEST(GameShaderCatalogueTest, EveryVariantDescribesTheInterfaceItsKindHas)
	{
		for (const auto& [program, variant] : allVariants()) {
			SCOPED_TRACE(traceOf(*program, *variant));
			// Both stages are built with the same define, so a varying that depends on it exists
			// on both sides.
			EXPECT_STREQ(variant->fragmentDefine, variant->define);
			// The variant's define, the build's prelude, then the file from its first line.
			const std::string prefix = (variant->define[0] != '\0' ? std::string("#define ") + variant->define + " (1)\n" : std::string()) +
				ShaderTesting::Prelude("GL") + "#line 1\n";
			EXPECT_TRUE(startsWith(ShaderTesting::TextFor(variant->vertexSource, "GL").c_str(), prefix));
			EXPECT_TRUE(startsWith(ShaderTesting::TextFor(variant->fragmentSource, "GL").c_str(), prefix));
			// GLSL wants #version ahead of everything but comments and blanks. The text therefore
			// leaves it out, and whoever compiles it puts the version in front, as the GLSL 3.30
			// test does.
			EXPECT_EQ(std::string(variant->vertexSource).find("#version"), std::string::npos);

			// Asserted, since the next two lines read the first two uniforms.
			ASSERT_GE(variant->uniformCount, 2u);
			EXPECT_STREQ(variant->uniforms[0].name, "uProjectionMatrix");
			EXPECT_STREQ(variant->uniforms[1].name, "uViewMatrix");
			for (std::uint64_t i = 0; i < variant->uniformCount; i++) {
				// The records give no layout for loose uniforms: offset and array size stay zero.
				// The Vulkan test works the offsets out from the order and the types, so the order
				// in the record matters.
				EXPECT_EQ(variant->uniforms[i].offset, 0);
				EXPECT_EQ(variant->uniforms[i].arraySize, 0u);
			}

			// Exactly one block: blocks[0] is read here and again in the Vulkan test, where the
			// count also shifts the sampler bindings.
			ASSERT_EQ(variant->blockCount, 1u);
			const UniformBlock& block = variant->blocks[0];
			if (isBatched(*program)) {
				EXPECT_STREQ(block.name, "InstancesBlock");
				// The array's length is settled by BATCH_SIZE when the text is compiled, so the
				// record holds no total size, just the 112 bytes from one instance to the next.
				EXPECT_EQ(block.size, 0u);
				EXPECT_EQ(block.arrayStride, 112u);
				ASSERT_EQ(block.memberCount, 1u);
				EXPECT_EQ(block.members[0].type, UniformType::Struct);
				EXPECT_EQ(block.members[0].arraySize, BatchSizedArray);
				// The default batch fills a 64 KiB block: 585 x 112 = 65520 bytes, and one more
				// instance would pass 65536. The #ifndef lets a line put in front of the text
				// choose another size.
				EXPECT_NE(std::string(variant->vertexSource).find("#ifndef BATCH_SIZE\n\t#define BATCH_SIZE (585)"), std::string::npos);
			} else {
				EXPECT_STREQ(block.name, "InstanceBlock");
				// The same 112 bytes as the stride of the batched array, so one instance takes
				// equal room in both kinds of program.
				EXPECT_EQ(block.size, 112u);
				EXPECT_EQ(block.arrayStride, 0u);
				ASSERT_EQ(block.memberCount, 5u);
				EXPECT_STREQ(block.members[4].name, "palOffset");
				EXPECT_EQ(block.members[4].offset, 104);
			}

			// uTexture on unit 0, the palette (and the light map) on unit 1, the others on 2 to 4.
			bool hasPalette = false;
			for (std::uint64_t i = 0; i < variant->samplerCount; i++) {
				// The position i and the unit are two different numbers. The unit is checked here
				// for OpenGL; the Vulkan test derives the binding from the position.
				const Sampler& sampler = variant->samplers[i];
				const std::string name = sampler.name;
				EXPECT_EQ(sampler.reserved, 0u);
				if (name == "uTexture") {
					EXPECT_EQ(i, 0u);
					EXPECT_EQ(sampler.unit, 0);
				} else if (name == "uTexturePalette" || name == "uTextureLighting") {
					EXPECT_EQ(i, 1u);
					EXPECT_EQ(sampler.unit, 1);
				} else {
					EXPECT_GE(sampler.unit, 2) << name;
					EXPECT_LE(sampler.unit, 4) << name;
				}
				hasPalette |= (name == "uTexturePalette");
			}
			const bool paletteProgram = std::strstr(program->name, "Palette") != nullptr;
			// Holds in both directions: a palette sampler has to be there for a program named
			// after the palette, such as PaletteRemap, or for the USE_PALETTE variant, and has to
			// be missing from every other variant.
			EXPECT_EQ(hasPalette, paletteProgram || std::strcmp(variant->define, UsePaletteDefine) == 0);

			for (std::uint64_t i = 0; i < variant->attributeCount; i++) {
				// Records leave an attribute's location open. The Vulkan build takes the
				// attribute's position in the record instead, which the last test checks.
				EXPECT_EQ(variant->attributes[i].offset, UnknownLocation);
			}
		}

		// The palette variant of FrozenMask adds the palette to the base variant's texture.
		const Program& frozen = GetGameProgram(GameProgram::FrozenMask);
		const ProgramVariant* base = FindVariant(frozen, "");
		const ProgramVariant* palette = FindVariant(frozen, "USE_PALETTE");
		ASSERT_NE(base, nullptr);
		ASSERT_NE(palette, nullptr);
		ASSERT_EQ(base->samplerCount, 1u);
		EXPECT_STREQ(base->samplers[0].name, "uTexture");
		ASSERT_EQ(palette->samplerCount, 2u);
		EXPECT_STREQ(palette->samplers[0].name, "uTexture");
		EXPECT_STREQ(palette->samplers[1].name, "uTexturePalette");
		// A define that the program lacks gives null and does not fall back on the base variant,
		// even though DITHER exists for other programs.
		EXPECT_EQ(FindVariant(frozen, "DITHER"), nullptr);
	}

	/**
		The OpenGL build's texts (with its prelude) pass the reference compiler as GLSL 3.30, behind the
		version line and with or without the batch-size line a loader may add.
	*/
	TEST(GameShaderCatalogueTest, TheTextsCompileAsGLSL330)
	{
		Testing::TempDir folder;
		for (const auto& [program, variant] : allVariants()) {
			const std::pair<const char*, const char*> stages[] = {{"vert", variant->vertexSource}, {"frag", variant->fragmentSource}};
			for (const auto& [stage, source] : stages) {
				SCOPED_TRACE(traceOf(*program, *variant) + "." + stage);
				// The empty string leaves the default of 585 instances in force; the other line
				// checks that a smaller batch compiles as well. Programs without batches just
				// carry a define that nothing reads.
				for (const char* batch : {"", "#define BATCH_SIZE (64)\n"}) {
					const std::string file = folder.file(std::string("gl.") + stage);
					// The version has to come first and the batch size before the text whose
					// #ifndef tests it. The same file is written anew for each run, hence the
					// assertion on the write.
					ASSERT_TRUE(Testing::WriteFile(file, std::string("#version 330\n") + batch + "#line 0\n" + ShaderTesting::TextFor(source, "GL")));
					const Testing::ChildResult result = Testing::RunProgram({"glslangValidator", "-S", stage, file});
					// Both conditions count: a compiler that ended without a regular exit is a
					// failure too, and its output goes into the message.
					EXPECT_TRUE(result.exited && result.exitCode == 0) << result.out << result.err;
				}
			}
		}
	}

	/** What a SPIR-V module's disassembly says about its interface. */
	struct SpirvInterface
	{
		/** Variables by id: name, storage class and the name of the type they point to. */
		struct Variable
		{
			std::string name;
			std::string storage;
			std::string typeName;
		};
		// The keys of this map and the next three are ids as the disassembler prints them, with
		// the leading percent sign; the map of members goes by type name instead.
		std::map<std::string, Variable> variables;
		std::map<std::string, std::int32_t> bindings;
		std::map<std::string, std::int32_t> locations;
		// Used as a set: the parser stores nothing but true, and the reader asks whether the id is
		// there.
		std::map<std::string, bool> builtIns;
		/** Per block type name: its members' names and offsets in order. */
		std::map<std::string, std::vector<std::pair<std::string, std::int32_t>>> members;
	};

	// Reads the listing line by line into tables keyed by id and joins them at the end, so the
	// result does not depend on whether a name, a type or a variable is listed first.
	SpirvInterface parseDisassembly(const std::string& text)
	{
		SpirvInterface result;
		std::map<std::string, std::string> names;
		std::map<std::string, std::string> pointees;
		std::map<std::string, std::map<std::int32_t, std::string>> memberNames;
		std::map<std::string, std::map<std::int32_t, std::int32_t>> memberOffsets;
		std::vector<std::pair<std::string, std::pair<std::string, std::string>>> variables;
		const std::regex name(R"re(^\s*OpName (%\S+) "([^"]*)")re");
		const std::regex memberName(R"re(^\s*OpMemberName (%\S+) (\d+) "([^"]*)")re");
		// Takes decorations of whole ids. Offsets, and built-ins inside a block such as
		// gl_Position, are decorations of members and use another instruction, so they do not
		// match here.
		const std::regex decorate(R"re(^\s*OpDecorate (%\S+) (Binding|Location|BuiltIn) (\S+))re");
		const std::regex memberOffset(R"re(^\s*OpMemberDecorate (%\S+) (\d+) Offset (\d+))re");
		const std::regex pointer(R"re(^\s*(%\S+) = OpTypePointer (\S+) (%\S+))re");
		const std::regex variable(R"re(^\s*(%\S+) = OpVariable (%\S+) (\S+))re");
		std::istringstream lines(text);
		std::string line;
		std::smatch match;
		while (std::getline(lines, line)) {
			if (std::regex_search(line, match, name)) {
				// The match refers to characters of the current line; storing it as strings copies
				// them before the next getline overwrites the line.
				names[match[1]] = match[2];
			} else if (std::regex_search(line, match, memberName)) {
				memberNames[match[1]][std::stoi(match[2])] = match[3];
			} else if (std::regex_search(line, match, decorate)) {
				if (match[2] == "Binding") {
					result.bindings[match[1]] = std::stoi(match[3]);
				} else if (match[2] == "Location") {
					result.locations[match[1]] = std::stoi(match[3]);
				} else {
					result.builtIns[match[1]] = true;
				}
			} else if (std::regex_search(line, match, memberOffset)) {
				memberOffsets[match[1]][std::stoi(match[2])] = std::stoi(match[3]);
			} else if (std::regex_search(line, match, pointer)) {
				pointees[match[1]] = match[3];
			} else if (std::regex_search(line, match, variable)) {
				// Keeps the id of the pointer type and the storage class. The pointer is followed
				// to the block or sampler type after the loop.
				variables.push_back({match[1], {match[2], match[3]}});
			}
		}
		for (const auto& [id, typeAndStorage] : variables) {
			// Follows variable, pointer type and pointee: a variable whose pointer leads to the
			// struct LooseUniforms gets that as its type name. Ids without a name yield an empty
			// string.
			const std::string& pointee = pointees[typeAndStorage.first];
			result.variables[id] = SpirvInterface::Variable{names[id], typeAndStorage.second, names[pointee]};
			if (memberNames.count(pointee) != 0) {
				auto& list = result.members[names[pointee]];
				// Two variables can share a block type; clearing the list first keeps its members
				// from being entered twice.
				list.clear();
				for (const auto& [index, member] : memberNames[pointee]) {
					// A member without an Offset decoration gets -1, which equals no offset the
					// test computes.
					list.emplace_back(member, memberOffsets[pointee].count(index) != 0 ? memberOffsets[pointee][index] : -1);
				}
			}
		}
		return result;
	}

	/** The std140 alignment and size of a loose uniform's type, as the Vulkan build lays them out. */
	std::pair<std::int32_t, std::int32_t> alignmentAndSize(UniformType type)
	{
		switch (type) {
			case UniformType::Float: return {4, 4};
			case UniformType::Vec2: return {8, 8};
			case UniformType::Vec4: return {16, 16};
			case UniformType::Mat4: return {16, 64};
			// Other types fail the test. The returned alignment must still not be zero, because
			// the caller divides by it.
			default: ADD_FAILURE() << "A loose uniform of type " << int(type); return {16, 16};
		}
	}

	/**
		The texts compiled for the Vulkan build agree with the records, which is what the Vulkan build
		lays its descriptor sets out from: the loose uniforms in one block at binding 0 with the
		record's order and std140 offsets, the blocks next, then the samplers in record order, and
		every attribute at the location of its position in the record.
	*/
	TEST(GameShaderCatalogueTest, TheVulkanTextsCompileAndBindWhatTheRecordsSay)
	{
		Testing::TempDir folder;
		for (const auto& [program, variant] : allVariants()) {
			// Gathered over both stages, since a sampler may be declared in one of them alone. The
			// count is compared after the second stage.
			std::map<std::string, bool> samplersSeen;
			const std::pair<const char*, const char*> stages[] = {{"vert", variant->vertexSource}, {"frag", variant->fragmentSource}};
			for (const auto& [stage, source] : stages) {
				SCOPED_TRACE(traceOf(*program, *variant) + "." + stage);
				const std::string file = folder.file(std::string("vk.") + stage);
				const std::string module = folder.file("out.spv");
				ASSERT_TRUE(Testing::WriteFile(file, ShaderTesting::TextFor(source, "Vulkan")));
				const Testing::ChildResult compiled = Testing::RunProgram({"glslc", std::string("-fshader-stage=") + stage, "-std=450core",
					"--target-env=vulkan1.0", "-o", module, file});
				// out.spv is reused by every stage and variant, so the test has to stop here on an
				// error; otherwise it would go on to disassemble the module of an earlier run.
				ASSERT_TRUE(compiled.exited && compiled.exitCode == 0) << compiled.out << compiled.err;
				const Testing::ChildResult disassembled = Testing::RunProgram({"spirv-dis", module});
				ASSERT_TRUE(disassembled.exited && disassembled.exitCode == 0) << disassembled.err;
				const SpirvInterface spirv = parseDisassembly(disassembled.out);

				for (const auto& [id, found] : spirv.variables) {
					// A block declared without an instance name has an empty variable name, so the
					// trace shows the name of its type instead.
					SCOPED_TRACE(found.name.empty() ? found.typeName : found.name);
					const auto binding = spirv.bindings.find(id);
					if (found.storage == "Uniform") {
						ASSERT_NE(binding, spirv.bindings.end());
						if (found.typeName == "LooseUniforms") {
							EXPECT_EQ(binding->second, 0);
							// Every loose uniform of the record, in order, at its std140 place.
							const auto& members = spirv.members.at(found.typeName);
							// Asserted before the loop, which indexes the members by the record's
							// count.
							ASSERT_EQ(members.size(), variant->uniformCount);
							std::int32_t offset = 0;
							for (std::uint64_t i = 0; i < variant->uniformCount; i++) {
								const auto [alignment, size] = alignmentAndSize(variant->uniforms[i].type);
								// Rounds up to the next multiple of the alignment. After the two
								// matrices the offset is 128; a Vec2 there ends at 136, and a Vec4
								// after it moves to (136 + 15) / 16 * 16 = 144.
								offset = (offset + alignment - 1) / alignment * alignment;
								EXPECT_EQ(members[i].first, variant->uniforms[i].name);
								EXPECT_EQ(members[i].second, offset) << members[i].first;
								offset += size;
							}
						} else {
							ASSERT_EQ(found.typeName, variant->blocks[0].name);
							EXPECT_EQ(binding->second, 1);
						}
					} else if (found.storage == "UniformConstant") {
						ASSERT_NE(binding, spirv.bindings.end());
						bool known = false;
						for (std::uint64_t j = 0; j < variant->samplerCount; j++) {
							if (found.name == variant->samplers[j].name) {
								known = true;
								// Binding 0 belongs to the loose uniforms and 1 to the block, so
								// the first sampler lies at 1 + 1 + 0 = 2 and a palette in second
								// place at 3, whatever its OpenGL unit.
								EXPECT_EQ(binding->second, std::int32_t(1 + variant->blockCount + j));
								samplersSeen[found.name] = true;
							}
						}
						EXPECT_TRUE(known) << "a sampler the record does not list";
					} else if (found.storage == "Input" && std::string(stage) == "vert" && spirv.builtIns.count(id) == 0) {
						bool known = false;
						for (std::uint64_t a = 0; a < variant->attributeCount; a++) {
							if (found.name == variant->attributes[a].name) {
								known = true;
								ASSERT_NE(spirv.locations.find(id), spirv.locations.end());
								EXPECT_EQ(spirv.locations.at(id), std::int32_t(a));
							}
						}
						EXPECT_TRUE(known) << "an attribute the record does not list";
					}
				}
			}
			// Keyed by name, so a sampler used in both stages counts once. A lower count means
			// that the record lists a sampler neither stage declares.
			EXPECT_EQ(samplersSeen.size(), variant->samplerCount) << traceOf(*program, *variant);
		}
	}
}
