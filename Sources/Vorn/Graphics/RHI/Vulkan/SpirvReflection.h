#pragma once

// What a SPIR-V module declares of its interface: the descriptor bindings (uniform blocks with the
// bytes they span, samplers) and the vertex inputs with their locations. The Vulkan build's own
// modules are compiled from the catalogue's texts at build time; programs read from them the size
// each uniform block really has, so that a bound range never falls short of what the shader reads.

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"

#include <cstdint>

namespace Vorn::RHI::Vulkan
{
	struct SpirvBinding
	{
		enum class Kind : std::uint32_t
		{
			UniformBuffer,
			CombinedImageSampler,
			/** Any other resource (storage buffers, separate images and samplers). */
			Other,
		};

		Kind kind = Kind::Other;
		std::uint32_t set = 0;
		std::uint32_t binding = 0;
		/** The block's type name for a uniform block ("InstanceBlock"), the variable's name otherwise. */
		Haxel::Containers::String name;
		/** Bytes a uniform block spans: the end of its last member rounded up to 16, as std140 sizes it; 0 for other kinds. */
		std::uint32_t size = 0;
	};

	struct SpirvInput
	{
		std::uint32_t location = 0;
		Haxel::Containers::String name;
	};

	struct SpirvReflection
	{
		Haxel::Containers::SmallVector<SpirvBinding, 8> bindings;
		/** The stage's input variables with a location, built-ins left out. */
		Haxel::Containers::SmallVector<SpirvInput, 8> inputs;
	};

	/**
		Reads the interface of a module of `wordCount` 32-bit words. False for words that are not a
		SPIR-V module (wrong magic number, an id bound above 2^18, an instruction running past the
		end); nothing beyond the words is read whatever they hold, and ids beyond the bound are ignored.
	*/
	[[nodiscard]] bool ReflectSpirv(const std::uint32_t* words, std::uint64_t wordCount, SpirvReflection& reflection);
}
