#pragma once

// The records of the shader catalogue: every shader program of the system is compiled into the
// executable as one read-only `ShaderCompiler::Program`, with one or two variants that carry the
// texts of both stages and the lists describing the program's interface. No shader source is read
// from disk. The records are the same in both builds: the OpenGL build reads the GLSL texts, the
// Vulkan build the SPIR-V fields.
//
// A program is addressed by its table and position; names serve only messages and the binary
// shader cache. The texts come from Graphics/Shaders/<Program>.vert and .frag (and the game's own
// folder for its programs), embedded at build time by zelk2_embed_shaders() (cmake/Zelk2Shaders.cmake).

#include <cstdint>

namespace ShaderCompiler
{
	/** The type of a reflected uniform, block member or attribute; 8 bits in the records. */
	enum class UniformType : std::uint8_t
	{
		Float = 0,
		Int = 1,
		UnsignedInt = 2,
		Bool = 3,
		Vec2 = 4,
		Vec3 = 5,
		Vec4 = 6,
		IVec2 = 7,
		IVec3 = 8,
		IVec4 = 9,
		UVec2 = 10,
		UVec3 = 11,
		UVec4 = 12,
		BVec2 = 13,
		BVec3 = 14,
		BVec4 = 15,
		Mat2 = 16,
		Mat3 = 17,
		Mat4 = 18,
		Sampler2D = 19,
		Sampler3D = 20,
		SamplerCube = 21,
		/** An array of instance structures; never imported as a uniform of its own. */
		Struct = 22,
	};

	/** `arraySize` of a member that holds as many elements as the batch size. */
	inline constexpr std::uint16_t BatchSizedArray = 0xFFFF;
	/** `offset` of an attribute: its location is known only once the program has linked. */
	inline constexpr std::int32_t UnknownLocation = -1;

	/** One plain uniform, block member or vertex attribute. */
	struct Uniform
	{
		const char* name;
		UniformType type;
		std::uint8_t reserved;
		/** 0 for a single value; BatchSizedArray for as many as the batch size. */
		std::uint16_t arraySize;
		/** Byte offset inside the block for members; 0 for plain uniforms; UnknownLocation for attributes. */
		std::int32_t offset;
	};

	/** A sampler: the name and the texture unit it is meant for (the OpenGL build reads only the name). */
	struct Sampler
	{
		const char* name;
		std::int32_t unit;
		std::uint32_t reserved;
	};
	static_assert(sizeof(Sampler) == sizeof(Uniform), "A sampler entry has the size of a uniform entry");

	/** A uniform block with its members in std140 order. */
	struct UniformBlock
	{
		const char* name;
		/** Bytes of the block's fixed part (0 for a batched instance block). */
		std::uint32_t size;
		/** Bytes of one element when the block holds one array sized by the batch size; 0 otherwise. */
		std::uint32_t arrayStride;
		std::uint64_t memberCount;
		const Uniform* members;
	};

	/** One compiled variant of a program. */
	struct ProgramVariant
	{
		/** The define that selects this variant ("USE_PALETTE", "DITHER"), empty for the base variant. */
		const char* define;
		/** Always equal to `define`. */
		const char* fragmentDefine;
		/**
			GLSL of the vertex stage without a #version line, NUL-terminated: "#line 1\n" then the text,
			or for a define variant "#define <DEFINE> (1)\n#line 1\n" then the text. The Vulkan build keeps
			the texts too but loads the SPIR-V below.
		*/
		const char* vertexSource;
		const char* fragmentSource;
		std::uint64_t uniformCount;
		const Uniform* uniforms;
		std::uint64_t blockCount;
		const UniformBlock* blocks;
		std::uint64_t samplerCount;
		const Sampler* samplers;
		std::uint64_t attributeCount;
		const Uniform* attributes;
		/**
			The Vulkan build's modules, compiled from the same texts at build time (the generated
			`<Program>_vert_spirv` and `_spirv_words` constants); null and 0 in the OpenGL build.
		*/
		const std::uint32_t* vertexSpirv;
		std::uint64_t vertexSpirvWords;
		const std::uint32_t* fragmentSpirv;
		std::uint64_t fragmentSpirvWords;
	};

	/** One catalogue entry. */
	struct Program
	{
		const char* name;
		/** 0 in every entry; its low 32 bits become a shader's render-mode word. */
		std::uint64_t reserved;
		/** 1 or 2. */
		std::uint64_t variantCount;
		/** The first is the base variant. */
		const ProgramVariant* variants;
	};

	/** The texts of both stages and, in the Vulkan build, their SPIR-V (null and 0 in the OpenGL build). */
	struct StageCode
	{
		const char* vertex;
		const char* fragment;
		const std::uint32_t* vertexSpirv;
		std::uint64_t vertexSpirvWords;
		const std::uint32_t* fragmentSpirv;
		std::uint64_t fragmentSpirvWords;
	};

	// The generated constants of one program's stages (zelk2_embed_shaders), by the namespace they
	// were generated into and the program's name with its define suffix, if any.
#define VORN_STAGE_CODE(sources, program)                                                                              \
	::ShaderCompiler::StageCode{sources::program##_vert, sources::program##_frag, sources::program##_vert_spirv,          \
		sources::program##_vert_spirv_words, sources::program##_frag_spirv, sources::program##_frag_spirv_words}

	/** The entry position of every program of the engine table, in table order. */
	enum class EngineProgram : std::uint32_t
	{
		DefaultBatchedMeshSpritesNoTexture = 0,
		DefaultBatchedMeshSprites = 1,
		DefaultBatchedSpritesNoTexture = 2,
		DefaultBatchedSprites = 3,
		DefaultMeshSpriteNoTexture = 4,
		DefaultMeshSprite = 5,
		DefaultSpriteNoTexture = 6,
		DefaultSprite = 7,

		Count
	};

	/** The engine table: the render core's eight built-in programs, created by the render resources at start-up. */
	extern const Program EnginePrograms[std::uint32_t(EngineProgram::Count)];

	inline const Program& GetEngineProgram(EngineProgram program) noexcept
	{
		return EnginePrograms[std::uint32_t(program)];
	}

	/** The variant whose define equals `define` (empty or null: the base variant); null when the program has none. */
	const ProgramVariant* FindVariant(const Program& program, const char* define) noexcept;
}
