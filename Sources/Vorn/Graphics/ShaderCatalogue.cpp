/*
 * Builds the read-only tables that describe the engine's built-in shader programs, and finds a
 * program's variant by its define. Small constexpr arrays of uniforms, block members, samplers and
 * attributes are shared among the programs; variant() joins them with the texts and SPIR-V of both
 * stages into one record, and EnginePrograms lists these records by position. The records hold
 * plain pointers into the arrays, which stay valid because the arrays have static storage. Names,
 * types, offsets and sizes are stated here and not derived from the shaders, so a change to a
 * shader's interface has to be repeated in these tables.
 */
#include "Vorn/Graphics/ShaderCatalogue.h"

#include "Vorn/Graphics/Shaders/EngineShaderSources.h"

#include <cstring>

namespace ShaderCompiler
{
	namespace
	{
		namespace Sources = Vorn::ShaderSources;

		// Takes the array by reference, so the length comes from its type and a pointer does not
		// compile; the counts in the records follow the arrays when an entry is added.
		template<class T, std::uint64_t N>
		constexpr std::uint64_t countOf(const T (&)[N]) noexcept
		{
			return N;
		}

		constexpr Uniform uniform(const char* name, UniformType type, std::uint16_t arraySize = 0, std::int32_t offset = 0) noexcept
		{
			return Uniform{name, type, 0, arraySize, offset};
		}

		constexpr Uniform attribute(const char* name, UniformType type) noexcept
		{
			return Uniform{name, type, 0, 0, UnknownLocation};
		}

		// Kept up to date by the render resources' camera data; every program has both.
		constexpr Uniform CameraUniforms[] = {
			uniform("uProjectionMatrix", UniformType::Mat4),
			uniform("uViewMatrix", UniformType::Mat4),
		};

		// Unit 0 matches SpriteNode, which puts its texture in slot 0 and sets uTexture to 0.
		constexpr Sampler TextureSamplers[] = {{"uTexture", 0, 0}};

		// The per-command blocks, std140.
		constexpr Uniform TexturedInstanceMembers[] = {
			uniform("modelMatrix", UniformType::Mat4, 0, 0),
			uniform("color", UniformType::Vec4, 0, 64),
			uniform("texRect", UniformType::Vec4, 0, 80),
			uniform("spriteSize", UniformType::Vec2, 0, 96),
			uniform("palOffset", UniformType::Float, 0, 104),
		};
		// Without palOffset the block is still as long as the textured one: spriteSize ends at
		// byte 104, palOffset would end at 108, and std140 rounds both up to a multiple of 16,
		// which is 112.
		constexpr Uniform MeshInstanceMembers[] = {
			uniform("modelMatrix", UniformType::Mat4, 0, 0),
			uniform("color", UniformType::Vec4, 0, 64),
			uniform("texRect", UniformType::Vec4, 0, 80),
			uniform("spriteSize", UniformType::Vec2, 0, 96),
		};
		// With no texRect in between, spriteSize moves from byte 96 to 80. The data ends at 88,
		// rounded up to 96 for the block.
		constexpr Uniform UntexturedInstanceMembers[] = {
			uniform("modelMatrix", UniformType::Mat4, 0, 0),
			uniform("color", UniformType::Vec4, 0, 64),
			uniform("spriteSize", UniformType::Vec2, 0, 80),
		};
		// One entry stands for the whole array; the length of an element is given by the block's
		// arrayStride.
		constexpr Uniform InstanceArrayMembers[] = {
			uniform("instances", UniformType::Struct, BatchSizedArray, 0),
		};

		constexpr UniformBlock TexturedInstanceBlock[] = {{"InstanceBlock", 112, 0, countOf(TexturedInstanceMembers), TexturedInstanceMembers}};
		constexpr UniformBlock MeshInstanceBlock[] = {{"InstanceBlock", 112, 0, countOf(MeshInstanceMembers), MeshInstanceMembers}};
		constexpr UniformBlock UntexturedInstanceBlock[] = {{"InstanceBlock", 96, 0, countOf(UntexturedInstanceMembers), UntexturedInstanceMembers}};
		// The fixed part is 0 because the array is all the block holds. The stride has to equal
		// the size of the matching single-instance block: ten textured instances take 10 × 112 =
		// 1120 bytes.
		constexpr UniformBlock TexturedInstancesBlock[] = {{"InstancesBlock", 0, 112, countOf(InstanceArrayMembers), InstanceArrayMembers}};
		constexpr UniformBlock UntexturedInstancesBlock[] = {{"InstancesBlock", 0, 96, countOf(InstanceArrayMembers), InstanceArrayMembers}};

		constexpr Uniform MeshAttributes[] = {attribute("aPosition", UniformType::Vec2)};
		constexpr Uniform TexturedMeshAttributes[] = {attribute("aPosition", UniformType::Vec2), attribute("aTexCoords", UniformType::Vec2)};
		constexpr Uniform BatchedMeshAttributes[] = {attribute("aPosition", UniformType::Vec2), attribute("aMeshIndex", UniformType::UnsignedInt)};
		constexpr Uniform BatchedTexturedMeshAttributes[] = {
			attribute("aPosition", UniformType::Vec2),
			attribute("aTexCoords", UniformType::Vec2),
			attribute("aMeshIndex", UniformType::UnsignedInt),
		};

		// Samplers and attributes come as pointers to arrays, so that null can mean "none" while
		// the length is still deduced from the type. For null the count becomes 0, although S or A
		// is 1. The initializer is positional and has to follow the field order of ProgramVariant.
		template<std::uint64_t B, std::uint64_t S, std::uint64_t A>
		constexpr ProgramVariant variant(const StageCode& code, const UniformBlock (&blocks)[B], const Sampler (*samplers)[S],
			const Uniform (*attributes)[A]) noexcept
		{
			return ProgramVariant{"", "", code.vertex, code.fragment, countOf(CameraUniforms), CameraUniforms, B, blocks,
				samplers != nullptr ? S : 0, samplers != nullptr ? *samplers : nullptr, attributes != nullptr ? A : 0,
				attributes != nullptr ? *attributes : nullptr, code.vertexSpirv, code.vertexSpirvWords, code.fragmentSpirv, code.fragmentSpirvWords};
		}

		// Stand-ins for "no samplers" and "no attributes" that keep the template arguments deducible.
		constexpr const Sampler (*NoSamplers)[1] = nullptr;
		constexpr const Uniform (*NoAttributes)[1] = nullptr;

		// The mesh programs list vertex attributes and the others none; batched programs take an
		// instance array block, the rest a single instance block.
		constexpr ProgramVariant DefaultBatchedMeshSpritesNoTextureVariants[] = {variant(VORN_STAGE_CODE(Sources, DefaultBatchedMeshSpritesNoTexture),
			UntexturedInstancesBlock, NoSamplers, &BatchedMeshAttributes)};
		constexpr ProgramVariant DefaultBatchedMeshSpritesVariants[] = {variant(VORN_STAGE_CODE(Sources, DefaultBatchedMeshSprites),
			TexturedInstancesBlock, &TextureSamplers, &BatchedTexturedMeshAttributes)};
		constexpr ProgramVariant DefaultBatchedSpritesNoTextureVariants[] = {variant(VORN_STAGE_CODE(Sources, DefaultBatchedSpritesNoTexture),
			UntexturedInstancesBlock, NoSamplers, NoAttributes)};
		constexpr ProgramVariant DefaultBatchedSpritesVariants[] = {variant(VORN_STAGE_CODE(Sources, DefaultBatchedSprites),
			TexturedInstancesBlock, &TextureSamplers, NoAttributes)};
		constexpr ProgramVariant DefaultMeshSpriteNoTextureVariants[] = {variant(VORN_STAGE_CODE(Sources, DefaultMeshSpriteNoTexture),
			UntexturedInstanceBlock, NoSamplers, &MeshAttributes)};
		constexpr ProgramVariant DefaultMeshSpriteVariants[] = {variant(VORN_STAGE_CODE(Sources, DefaultMeshSprite), MeshInstanceBlock,
			&TextureSamplers, &TexturedMeshAttributes)};
		constexpr ProgramVariant DefaultSpriteNoTextureVariants[] = {variant(VORN_STAGE_CODE(Sources, DefaultSpriteNoTexture),
			UntexturedInstanceBlock, NoSamplers, NoAttributes)};
		constexpr ProgramVariant DefaultSpriteVariants[] = {variant(VORN_STAGE_CODE(Sources, DefaultSprite), TexturedInstanceBlock,
			&TextureSamplers, NoAttributes)};
	}

	// GetEngineProgram() indexes this table with the enumeration value, so the rows must keep the
	// order of EngineProgram. The third value is the length of the variant array and has to change
	// with it.
	const Program EnginePrograms[std::uint32_t(EngineProgram::Count)] = {
		{"DefaultBatchedMeshSpritesNoTexture", 0, 1, DefaultBatchedMeshSpritesNoTextureVariants},
		{"DefaultBatchedMeshSprites", 0, 1, DefaultBatchedMeshSpritesVariants},
		{"DefaultBatchedSpritesNoTexture", 0, 1, DefaultBatchedSpritesNoTextureVariants},
		{"DefaultBatchedSprites", 0, 1, DefaultBatchedSpritesVariants},
		{"DefaultMeshSpriteNoTexture", 0, 1, DefaultMeshSpriteNoTextureVariants},
		{"DefaultMeshSprite", 0, 1, DefaultMeshSpriteVariants},
		{"DefaultSpriteNoTexture", 0, 1, DefaultSpriteNoTextureVariants},
		{"DefaultSprite", 0, 1, DefaultSpriteVariants},
	};

	const ProgramVariant* FindVariant(const Program& program, const char* define) noexcept
	{
		// A null define is replaced on both sides, since strcmp() must not be given null.
		const char* wanted = (define != nullptr ? define : "");
		for (std::uint64_t i = 0; i < program.variantCount; i++) {
			const char* own = program.variants[i].define;
			if (std::strcmp(own != nullptr ? own : "", wanted) == 0) {
				return &program.variants[i];
			}
		}
		return nullptr;
	}
}
