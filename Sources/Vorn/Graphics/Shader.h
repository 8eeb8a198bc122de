#pragma once

#include "Shared/Containers/StringView.h"
#include "Vorn/Base/Object.h"
#include "Vorn/Graphics/RHI/RenderBackend.h"
#include "Vorn/Graphics/ShaderCatalogue.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	/**
		A named shader of the catalogue (see ShaderCatalogue.h) that the game compiles: it owns the
		backend program that materials draw with, created with the shader and never replaced. Its
		creator (the content resolver, a player viewport) loads the program from the binary shader
		cache or with LoadFromRecord(), keeps the shader for the whole run and destroys it; a program
		that failed to load stays in its failed state and draws nothing. The render core's eight
		built-in programs are plain backend programs of the render resources, not shaders.
		Main thread only.
	*/
	class Shader : public Object
	{
	public:
		/** How much of a linked program's interface is imported; the values of the backend program's own. */
		enum class Introspection : std::uint32_t
		{
			/** Uniforms, uniform blocks with their members, and attributes. */
			Enabled = 0,
			/** Blocks with their sizes but without members: batched programs, whose instance data is written raw. */
			NoUniformsInBlocks = 1,
			/** Nothing. */
			Disabled = 2,
		};

		/** The room BuildDefinesPrefix() needs: entries, and characters of the define line. */
		static constexpr std::int32_t MaxPrefixStrings = 3;
		static constexpr std::int32_t DefinesBufferSize = 256;

		/** A shader of the catalogue entry `program`, with a new, unlinked backend program. */
		explicit Shader(const ShaderCompiler::Program& program);
		/**
			Leaves the batched-shader registry when its program is a key there and drops the program's
			camera uniforms from the render resources, then destroys the program.
		*/
		~Shader() override;

		/**
			Loads `variant` into the program: its stages behind the BATCH_SIZE line when `batchSize` is
			above 0, linked, and its interface imported as `introspection` says. True when the program
			ends linked. `name` is for the backend's messages. Compiler and linker messages are logged
			by the program; the caller decides about a retry (a smaller batch size).
		*/
		bool LoadFromRecord(const char* name, Introspection introspection, const ShaderCompiler::ProgramVariant& variant, std::int32_t batchSize)
		{
			return LoadProgram(*_program, name, introspection, variant, batchSize);
		}

		/** What LoadFromRecord() does, for any backend program (the render resources' built-in ones among them). Defined per backend. */
		static bool LoadProgram(RHI::ShaderProgram& program, const char* name, Introspection introspection, const ShaderCompiler::ProgramVariant& variant,
			std::int32_t batchSize);
		/**
			Links `program` from the binary shader cache's file of `name` written for `version`, with
			`variant` as the description of its interface. False on a miss (or without a cache); the
			program is then to be loaded from the record. Defined per backend.
		*/
		static bool LoadProgramFromCache(RHI::ShaderProgram& program, const char* name, std::uint64_t version, Introspection introspection,
			const ShaderCompiler::ProgramVariant& variant);

		/**
			Resets the program, makes `variant` its reflection source and links it from the binary
			shader cache's copy stored under `name` for `version`, importing its interface as
			`introspection` says. False on a miss, and always in a build or on a device without the
			cache: the caller then loads the variant with LoadFromRecord().
		*/
		bool LoadFromCache(const char* name, std::uint64_t version, Introspection introspection, const ShaderCompiler::ProgramVariant& variant);
		/** Stores the linked program in the binary shader cache under `name` for `version`; nothing without the cache. */
		void SaveToCache(const char* name, std::uint64_t version);

		/**
			Returns `program` to a fresh, unlinked state before a load. A program that was linked (or
			failed to link) gets a new device object: its camera uniforms and its batched-shader
			registration in the render resources described the old one and are dropped first. The
			backend's program never reaches up to the render core itself.
		*/
		static void ResetProgram(RHI::ShaderProgram& program);

		/**
			Fills the texts one stage is compiled from: the define line of BATCH_SIZE written into
			`buffer` (DefinesBufferSize characters) when `batchSize` is above 0, then "#line 0\n", then
			`source` when it is not null. `strings` needs room for MaxPrefixStrings entries. Returns the
			entries filled, 1 to 3.
		*/
		static std::int32_t BuildDefinesPrefix(Haxel::Containers::StringView* strings, char* buffer, const char* source, std::int32_t batchSize);

		RHI::ShaderProgram* GetShaderProgram() noexcept
		{
			return _program.get();
		}
		const RHI::ShaderProgram* GetShaderProgram() const noexcept
		{
			return _program.get();
		}
		/** The catalogue entry's render mode: 0 for every program of this system, so materials keep their blending. */
		std::uint32_t GetRenderMode() const noexcept
		{
			return _renderMode;
		}

	private:
		std::unique_ptr<RHI::ShaderProgram> _program;
		std::uint32_t _renderMode;
	};
}
