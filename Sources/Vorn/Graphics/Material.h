#pragma once

#include "Vorn/Graphics/RHI/NameGeneration.h"
#include "Vorn/Graphics/RHI/RenderBackend.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class Shader;
	class Texture;

	/**
		The drawing state of one render command: its shader program, up to eight textures, blending
		and the memory that holds the program's uniform values. The render queue sorts commands by a
		hash of this state and files blended ones as transparent; the batcher merges commands whose
		materials hash alike. A material never owns its program or its textures: they must outlive
		every command that uses them. Main thread only.

		The usual order: SetShader() (or SetShaderProgram()), ReserveUniformsDataMemory(), then
		textures, blending and uniform values through shaderUniforms and shaderUniformBlocks.
	*/
	class Material
	{
	public:
		/** Texture units a material holds. */
		static constexpr std::uint32_t MaxTextures = 8;
		/** Where the material's own memory starts its uniform blocks: a cache line. */
		static constexpr std::uint32_t BlocksAlignment = 64;
		/** Bytes of the record the sort hash is computed from. */
		static constexpr std::uint32_t SortRecordSize = 44;
		static constexpr std::uint64_t SortHashSeed = 0x652bfe21;

		/** The render resources' built-in programs by kind; Custom for any other program. */
		enum class ShaderProgramType : std::uint32_t
		{
			Sprite = 0,
			SpriteNoTexture = 1,
			MeshSprite = 2,
			MeshSpriteNoTexture = 3,
			BatchedSprites = 4,
			BatchedSpritesNoTexture = 5,
			BatchedMeshSprites = 6,
			BatchedMeshSpritesNoTexture = 7,
			Custom = 8,
		};

		/** No program, no textures, blending off with the alpha-blending factors, dirty. */
		Material();
		~Material();

		Material(const Material&) = delete;
		Material& operator=(const Material&) = delete;

		/**
			Draws with `program` from now on: the caches are rebuilt for it (without the camera
			uniforms, which the render resources hold) and the vertex layout of the engine's vertices
			is set where the program has none yet. The memory must be reserved again afterwards.
		*/
		void SetShaderProgram(RHI::ShaderProgram* program);
		/** Draws with `shader`'s program; false when it is the program already (nothing changes then). */
		bool SetShader(Shader* shader);
		/** Draws with the built-in "Sprite" program; false when there is none or it is the program already. */
		bool SetDefaultSpriteShader();

		/** Blended materials are drawn with the transparent commands, after the opaque ones. */
		void SetBlendingEnabled(bool blendingEnabled) noexcept
		{
			_isBlendingEnabled = blendingEnabled;
		}
		/**
			The colour factors (GL enumerants); the alpha factors follow from them: ONE and
			ONE_MINUS_SRC_ALPHA for alpha blending, ZERO and ONE for additive blending, otherwise the
			colour factors themselves.
		*/
		void SetBlendingFactors(std::uint32_t srcBlendingFactor, std::uint32_t destBlendingFactor);
		/** Samples `texture` (null empties the unit) on `unit` (0 to 7); false for a unit out of range. */
		bool SetTexture(std::uint32_t unit, const Texture* texture);
		/** The same with the backend texture itself (what another material holds). */
		bool SetBackendTexture(std::uint32_t unit, RHI::Texture* texture);
		/** The state byte beside the blending that the sort hash covers; a change marks the material dirty. */
		void SetStateFlags(std::uint8_t stateFlags) noexcept;

		/**
			Gives the caches the material's own memory, large enough for the program's uniforms and
			blocks: the plain uniforms, then the blocks, which start on a cache line (the plain uniforms
			of a program without blocks start the memory).
		*/
		void ReserveUniformsDataMemory();
		/** Gives the caches memory owned by someone else (the batcher); the material's own is released. */
		void SetUniformsDataPointer(std::uint8_t* dataPointer);
		/**
			Gives the plain uniforms memory owned by someone else (`uniformsPointer`, unused when the
			program has none) and lays the uniform blocks out in `blocksRange` of the streaming uniform
			buffer, where the commit leaves them (RHI::ShaderUniformBlocks::PlaceInRange()): block data
			written from now on is copied nowhere else. The material's own memory is released. False,
			and nothing changed, when the range cannot hold the blocks or the program is not linked.
		*/
		bool PlaceUniformsData(std::uint8_t* uniformsPointer, const RHI::BufferRange& blocksRange);

		/**
			The sort hash: the low 32 bits of the hash of the textures, program, blending factors and
			state byte. Computed again only when the material is dirty (or a backend name changed under
			an object, see InvalidateSortHashes()); the dirty flag is cleared then.
		*/
		std::uint32_t GetSortHash()
		{
			// The queue asks for every command each frame: the unchanged case costs two compares here.
			if (_isDirty || _sortHashGeneration != RHI::NameGeneration::Get()) [[unlikely]] {
				return ComputeSortHash();
			}
			return _sortHash;
		}
		/** Fills the 44-byte record the sort hash is computed from. */
		void BuildSortRecord(std::uint8_t (&record)[SortRecordSize]) const;
		/** The code of a blend factor in the sort record (0 for an unknown factor). */
		static std::uint8_t GetBlendFactorCode(std::uint32_t factor) noexcept;
		/**
			Every material computes its sort hash again before it is next used, as after a backend
			object got a new name (the backends note that themselves, see RHI::NameGeneration; a
			material compares the count it hashed at).
		*/
		static void InvalidateSortHashes() noexcept;

		bool IsBlendingEnabled() const noexcept
		{
			return _isBlendingEnabled;
		}
		std::uint8_t GetStateFlags() const noexcept
		{
			return _stateFlags;
		}
		bool IsDirty() const noexcept
		{
			return _isDirty;
		}
		void SetDirty(bool isDirty) noexcept
		{
			_isDirty = isDirty;
		}
		/** The highest unit holding a texture, plus one. */
		std::uint32_t GetNumTextures() const noexcept
		{
			return _numTextures;
		}
		std::uint32_t GetSrcBlendingFactor() const noexcept
		{
			return _srcBlendingFactor;
		}
		std::uint32_t GetDestBlendingFactor() const noexcept
		{
			return _destBlendingFactor;
		}
		std::uint32_t GetSrcAlphaBlendingFactor() const noexcept
		{
			return _srcAlphaBlendingFactor;
		}
		std::uint32_t GetDestAlphaBlendingFactor() const noexcept
		{
			return _destAlphaBlendingFactor;
		}
		/** The hash last computed (see GetSortHash()). */
		std::uint32_t GetCachedSortHash() const noexcept
		{
			return _sortHash;
		}
		/** Grows by one with every program change: commands look their uniforms up again when it moved. */
		std::uint32_t GetShaderVersion() const noexcept
		{
			return _shaderVersion;
		}
		ShaderProgramType GetShaderProgramType() const noexcept
		{
			return _shaderProgramType;
		}
		RHI::ShaderProgram* GetShaderProgram() const noexcept
		{
			return _shaderProgram;
		}
		/**
			Where the uniform blocks' bytes begin (the first block's, the others following it), as this
			material last gave them memory; null without memory. Kept beside the program, so that what a
			frame reads of a command lies in one cache line: the blocks' memory changes only through the
			material.
		*/
		std::uint8_t* GetUniformBlocksData() const noexcept
		{
			return _uniformBlocksData;
		}
		RHI::Texture* GetTexture(std::uint32_t unit) const noexcept
		{
			return (unit < MaxTextures ? _textures[unit] : nullptr);
		}
		std::uint32_t GetUniformsHostBufferSize() const noexcept
		{
			return _uniformsHostBufferSize;
		}
		const std::uint8_t* GetUniformsHostBuffer() const noexcept
		{
			return _uniformsHostBuffer.get();
		}
		/** Whether the program is linked with its interface imported (only then are there caches). */
		bool HasLinkedProgram() const noexcept;

	private:
		/** Builds the sort record, hashes it, and notes the hash and the name generation; the dirty flag is cleared. */
		std::uint32_t ComputeSortHash();

		// What the queue and the batcher read of every command each frame comes first, 32 bytes that
		// share the command's first cache line (see RenderCommand): the state the sort key is made of,
		// the program and where the uniform blocks' bytes are. The rest, the blending factors and
		// textures among it (read when the hash is computed again and when a command is drawn), after.
		bool _isBlendingEnabled;
		std::uint8_t _stateFlags;
		bool _isDirty;
		std::uint8_t _numTextures;
		std::uint32_t _sortHash;
		/** RHI::NameGeneration::Get() when the hash was computed. */
		std::uint32_t _sortHashGeneration;
		std::uint32_t _shaderVersion;
		RHI::ShaderProgram* _shaderProgram;
		/** shaderUniformBlocks.GetDataPointer() as the material last laid the blocks out; null without memory. */
		std::uint8_t* _uniformBlocksData;

	public:
		/** The uniform blocks of the program. */
		RHI::ShaderUniformBlocks shaderUniformBlocks;

	private:
		ShaderProgramType _shaderProgramType;
		std::uint32_t _srcBlendingFactor;
		std::uint32_t _destBlendingFactor;
		std::uint32_t _srcAlphaBlendingFactor;
		std::uint32_t _destAlphaBlendingFactor;
		RHI::Texture* _textures[MaxTextures];
		std::uint32_t _uniformsHostBufferSize;
		std::unique_ptr<std::uint8_t[]> _uniformsHostBuffer;

	public:
		/** The plain uniforms and samplers of the program, without the camera uniforms. */
		RHI::ShaderUniforms shaderUniforms;

	private:

		// Defined by each backend (Material.GL.cpp, Material.Vulkan.cpp).

		/**
			Sets the vertex layout of the engine's vertices (two position floats, two texture-coordinate
			floats, a 32-bit mesh index) for those of "aPosition", "aTexCoords" and "aMeshIndex" that
			the program has and that have no stride yet.
		*/
		static void SetDefaultAttributesParameters(RHI::ShaderProgram& program);
		/** The 32-bit names the sort record holds: the program's and each unit's texture (0 for none). */
		static std::uint32_t GetBackendName(const RHI::ShaderProgram* program) noexcept;
		static std::uint32_t GetBackendName(const RHI::Texture* texture) noexcept;
	};
}
