/*
 * Checks how a material keeps its blending factors, textures, program and uniform memory, and how
 * it turns the state it sorts by into a 32-bit hash. The setters mark the material dirty when
 * something really changes. GetSortHash() then rebuilds the record that BuildSortRecord() lays
 * out, hashes it and clears the flag. Most tests therefore clear the flag by hand first, so that a
 * later IsDirty() speaks for a single call.
 */
#include "Vorn/Graphics/RenderTestSupport.h"

#include <Vorn/Base/HashFunctions.h>
#include <Vorn/Graphics/Material.h>
#include <Vorn/Graphics/RenderResources.h>
#include <Vorn/Graphics/Shader.h>
#include <Vorn/Graphics/ShaderCatalogue.h>
#include <Vorn/Graphics/Texture.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <memory>

using namespace Vorn;
using Haxel::TraceLevel;
namespace BlendFactor = Vorn::RHI::BlendFactor;

namespace
{
	// Textures and programs are device objects: the tests have a window.
	class MaterialTest : public RenderTesting::WindowTest
	{
	protected:
		// BuildSortRecord() fills a plain array of SortRecordSize bytes; the copy into a
		// std::array lets a test return it, index it and pass its size to the hash function.
		static std::array<std::uint8_t, Material::SortRecordSize> record(const Material& material)
		{
			std::array<std::uint8_t, Material::SortRecordSize> bytes{};
			std::uint8_t raw[Material::SortRecordSize];
			material.BuildSortRecord(raw);
			std::copy(std::begin(raw), std::end(raw), bytes.begin());
			return bytes;
		}
	};

	// Each row gives the two colour factors passed in and the two alpha factors the material must
	// derive from them. SrcAlpha with One, for example, gives Zero and One for alpha, which leaves
	// the target's alpha as it was, while DstColor with Zero is taken over for alpha unchanged.
	TEST_F(MaterialTest, TheAlphaFactorsFollowTheColourFactors)
	{
		const struct
		{
			std::uint32_t src, dest, srcAlpha, destAlpha;
		} cases[] = {
			{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendFactor::One, BlendFactor::OneMinusSrcAlpha},
			{BlendFactor::SrcAlpha, BlendFactor::One, BlendFactor::Zero, BlendFactor::One},
			{BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendFactor::One, BlendFactor::OneMinusSrcAlpha},
			{BlendFactor::DstColor, BlendFactor::Zero, BlendFactor::DstColor, BlendFactor::Zero},
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(std::to_string(c.src) + " " + std::to_string(c.dest));
			Material material;
			// Cleared first, so that the dirty check at the end of the loop tells only what
			// SetBlendingFactors() did.
			material.SetDirty(false);
			material.SetBlendingFactors(c.src, c.dest);
			EXPECT_EQ(material.GetSrcBlendingFactor(), c.src);
			EXPECT_EQ(material.GetDestBlendingFactor(), c.dest);
			EXPECT_EQ(material.GetSrcAlphaBlendingFactor(), c.srcAlpha);
			EXPECT_EQ(material.GetDestAlphaBlendingFactor(), c.destAlpha);
			// The constructor's factors are those of alpha blending: only a change marks the material.
			EXPECT_EQ(material.IsDirty(), c.src != BlendFactor::SrcAlpha || c.dest != BlendFactor::OneMinusSrcAlpha);
		}
	}

	TEST_F(MaterialTest, TexturesKeepTheHighestUsedUnit)
	{
		Texture first, second;
		Material material;
		EXPECT_TRUE(material.SetTexture(0, &first));
		EXPECT_EQ(material.GetNumTextures(), 1u);
		EXPECT_EQ(material.GetTexture(0), first.GetGLTexture());
		EXPECT_TRUE(material.SetTexture(1, &second));
		EXPECT_EQ(material.GetNumTextures(), 2u);
		// A null texture empties the unit. Unit 0 is still in use, so the count falls from 2 to 1.
		EXPECT_TRUE(material.SetTexture(1, nullptr));
		EXPECT_EQ(material.GetNumTextures(), 1u);

		// Emptying a lower unit keeps the count; emptying the top one finds the next used below.
		ASSERT_TRUE(material.SetTexture(3, &second));
		EXPECT_TRUE(material.SetTexture(0, nullptr));
		// The count is the highest used unit plus one, not the number of textures: unit 3 alone
		// gives 4.
		EXPECT_EQ(material.GetNumTextures(), 4u);
		EXPECT_TRUE(material.SetTexture(3, nullptr));
		// Units 0 and 1 were emptied above and unit 2 was not yet set, so the search downwards
		// ends at 0.
		EXPECT_EQ(material.GetNumTextures(), 0u);

		// The same texture again changes nothing, not even the dirty flag.
		ASSERT_TRUE(material.SetTexture(2, &first));
		material.SetDirty(false);
		EXPECT_TRUE(material.SetTexture(2, &first));
		EXPECT_FALSE(material.IsDirty());

		// MaxTextures is the first index past the end: 8 units, numbered 0 to 7. The call must be
		// refused with an error in the log, so the capture starts before it.
		Testing::LogCapture log;
		EXPECT_FALSE(material.SetTexture(Material::MaxTextures, &first));
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Texture unit 8 is out of range (at most 7)"));
	}

	// The shader version goes up by one with each program the material accepts, while a refused or
	// repeated one leaves both the version and the dirty flag alone.
	TEST_F(MaterialTest, ProgramsAreCountedAndKnownByKind)
	{
		Shader shader(ShaderCompiler::GetEngineProgram(ShaderCompiler::EngineProgram::DefaultSprite));
		Material material;
		EXPECT_EQ(material.GetShaderProgramType(), Material::ShaderProgramType::Custom);
		EXPECT_TRUE(material.SetShader(&shader));
		EXPECT_EQ(material.GetShaderVersion(), 1u);
		EXPECT_EQ(material.GetShaderProgram(), shader.GetShaderProgram());
		material.SetDirty(false);
		EXPECT_FALSE(material.SetShader(&shader));
		EXPECT_EQ(material.GetShaderVersion(), 1u);
		EXPECT_FALSE(material.IsDirty());

		// The built-in sprite program, once the render resources have it.
		EXPECT_FALSE(material.SetDefaultSpriteShader());
		// The resources take ownership of the program. An empty one is enough here, since only its
		// presence and its kind are looked at.
		RenderResources::SetDefaultShaderProgram(Material::ShaderProgramType::Sprite, std::make_unique<RHI::ShaderProgram>());
		EXPECT_TRUE(material.SetDefaultSpriteShader());
		EXPECT_EQ(material.GetShaderProgramType(), Material::ShaderProgramType::Sprite);
		EXPECT_EQ(material.GetShaderVersion(), 2u);
		EXPECT_FALSE(material.SetDefaultSpriteShader());
		// Passing the very program already in place still counts as a change here, unlike
		// SetShader() with the same shader: the kind becomes Custom and the version goes from 2 to
		// 3.
		material.SetShaderProgram(material.GetShaderProgram());
		EXPECT_EQ(material.GetShaderProgramType(), Material::ShaderProgramType::Custom);
		EXPECT_EQ(material.GetShaderVersion(), 3u);
		// The slot belongs to the static render resources and not to this material, so it is
		// emptied again at the end.
		RenderResources::SetDefaultShaderProgram(Material::ShaderProgramType::Sprite, nullptr);
	}

	// Without a program there are no uniforms to size the memory by. Both calls stop at the same
	// assertion, which is logged, and the host buffer stays at size 0.
	TEST_F(MaterialTest, MemoryNeedsAProgram)
	{
		Material material;
		Testing::LogCapture log;
		material.ReserveUniformsDataMemory();
		std::uint8_t memory[16] = {};
		material.SetUniformsDataPointer(memory);
		EXPECT_EQ(log.count(TraceLevel::Assert), 2u);
		EXPECT_TRUE(log.contains(TraceLevel::Assert, "Assertion (_shaderProgram) failed"));
		EXPECT_EQ(material.GetUniformsHostBufferSize(), 0u);
	}

	// Pins the byte layout of the record: bytes 0 to 31 hold eight texture names of four bytes
	// each, 36 to 39 the codes of the colour and alpha factors, and the state flags start at 40. A
	// change of layout changes every hash.
	TEST_F(MaterialTest, TheSortRecordHoldsTheHashedState)
	{
		Shader shader(ShaderCompiler::GetEngineProgram(ShaderCompiler::EngineProgram::DefaultSprite));
		Texture texture;
		Material material;
		material.SetShader(&shader);
		material.SetTexture(1, &texture);
		material.SetBlendingFactors(BlendFactor::SrcAlpha, BlendFactor::One);
		material.SetStateFlags(0x5a);

		const auto bytes = record(material);
		// Samples of the empty units: bytes 0 to 3 are unit 0, byte 8 starts unit 2, and 28 and 31
		// are the ends of unit 7.
		for (std::size_t i : {0u, 1u, 2u, 3u, 8u, 28u, 31u}) {
			EXPECT_EQ(bytes[i], 0) << "empty units hash as 0, byte " << i;
		}
		// The name's value depends on the device, so it is enough that one of unit 1's four bytes
		// is set.
		EXPECT_NE(bytes[4] | bytes[5] | bytes[6] | bytes[7], 0) << "the texture's name";
		// SrcAlpha has code 6 and One code 1. The alpha pair derived from them is Zero and One,
		// hence 0 and 1 in the next two bytes.
		EXPECT_EQ(bytes[36], 6);
		EXPECT_EQ(bytes[37], 1);
		EXPECT_EQ(bytes[38], 0);
		EXPECT_EQ(bytes[39], 1);
		EXPECT_EQ(bytes[40], 0x5a);
		EXPECT_EQ(bytes[41] | bytes[42] | bytes[43], 0);

		// Building the record left the flag set; the call to GetSortHash() below is what clears
		// it.
		EXPECT_TRUE(material.IsDirty());
		const std::uint32_t hash = material.GetSortHash();
		// The sort hash is the low 32 bits of the seeded 64-bit hash over the whole record.
		EXPECT_EQ(hash, std::uint32_t(XXH3_64bits_withSeed(bytes.data(), bytes.size(), Material::SortHashSeed)));
		EXPECT_FALSE(material.IsDirty());

		// Every factor has its code; what is not a factor codes as 0.
		const std::uint32_t factors[] = {BlendFactor::Zero, BlendFactor::One, BlendFactor::SrcColor, BlendFactor::OneMinusSrcColor, BlendFactor::DstColor,
			BlendFactor::OneMinusDstColor, BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendFactor::DstAlpha, BlendFactor::OneMinusDstAlpha,
			BlendFactor::ConstantColor, BlendFactor::OneMinusConstantColor, BlendFactor::ConstantAlpha, BlendFactor::OneMinusConstantAlpha,
			BlendFactor::SrcAlphaSaturate};
		// A factor's position in the array is its expected code, so the order of the list matters.
		for (std::uint8_t code = 0; code < 15; code++) {
			EXPECT_EQ(Material::GetBlendFactorCode(factors[code]), code);
		}
		EXPECT_EQ(Material::GetBlendFactorCode(0x1234), 0);
	}

	// The material returns its stored hash until it is dirty or InvalidateSortHashes() has been
	// called.
	TEST_F(MaterialTest, AHashIsComputedAgainOnlyWhenDirtyOrRenamed)
	{
		Shader shader(ShaderCompiler::GetEngineProgram(ShaderCompiler::EngineProgram::DefaultSprite));
		Texture first, second;
		Material material;
		material.SetShader(&shader);
		material.SetTexture(0, &first);
		const std::uint32_t hash = material.GetSortHash();

		// Changed behind the dirty flag: the old hash stays.
		material.SetTexture(0, &second);
		material.SetDirty(false);
		EXPECT_EQ(material.GetSortHash(), hash);

		// A backend object got a new name: every material computes its hash again.
		Material::InvalidateSortHashes();
		// The flag is still clear, so the new value can only come from the invalidation; it now
		// reflects the second texture.
		const std::uint32_t renamed = material.GetSortHash();
		EXPECT_NE(renamed, hash);
		material.SetTexture(0, &first);
		// Putting the first texture back gives the first hash again: it depends on the state, not
		// on the number of changes.
		EXPECT_EQ(material.GetSortHash(), hash);
	}
}
