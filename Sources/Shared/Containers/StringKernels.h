#pragma once

// The implementations behind the processor-dispatched string operations of StringUtils.h and
// Implementation::stringFindCharacter, exposed so that tests and benchmarks can run each one
// directly. Callers use the dispatched entry points, never these.
//
// Every implementation of an operation gives the scalar one's result for every input, and none
// reads or writes a byte outside [data, data + size). The vector ones need the processor features
// their names say; calling one on a processor without them is undefined.

#include "Shared/Base/CpuFeatures.h"

#include <cstddef>

namespace Haxel::Containers::Implementation
{
	/** Which width an operation is bound to. */
	enum class StringKernelVariant : unsigned char
	{
		Scalar,
		/** 16-byte vectors: SSE2 (SSE4.1 for the replacement, SSE2 with BMI1 for the search). */
		Vector16,
		/** 32-byte vectors: AVX2 (with BMI1 for the search). */
		Vector32,
	};

	/** The binding rule of lowercaseInPlace, uppercaseInPlace and equalsIgnoreCase. */
	StringKernelVariant selectCaseKernel(const Haxel::Implementation::CpuFeatures& features) noexcept;
	/** The binding rule of replaceAllInPlace. */
	StringKernelVariant selectReplaceKernel(const Haxel::Implementation::CpuFeatures& features) noexcept;
	/** The binding rule of stringFindCharacter. */
	StringKernelVariant selectFindCharacterKernel(const Haxel::Implementation::CpuFeatures& features) noexcept;

	using CaseKernel = void (*)(char* data, std::size_t size);
	using EqualsIgnoreCaseKernel = bool (*)(const char* a, const char* b, std::size_t size);
	using ReplaceKernel = void (*)(char* data, std::size_t size, char search, char replacement);
	using FindCharacterKernel = const char* (*)(const char* data, std::size_t size, char c);

	/** The implementation of each variant (Scalar, Vector16, Vector32). */
	CaseKernel lowercaseKernel(StringKernelVariant variant) noexcept;
	CaseKernel uppercaseKernel(StringKernelVariant variant) noexcept;
	EqualsIgnoreCaseKernel equalsIgnoreCaseKernel(StringKernelVariant variant) noexcept;
	ReplaceKernel replaceKernel(StringKernelVariant variant) noexcept;
	FindCharacterKernel findCharacterKernel(StringKernelVariant variant) noexcept;

	/** The implementations the resolvers choose on this processor, that is what the entry points are bound to. */
	struct BoundStringKernels
	{
		CaseKernel lowercase;
		CaseKernel uppercase;
		EqualsIgnoreCaseKernel equalsIgnoreCase;
		ReplaceKernel replace;
		FindCharacterKernel findCharacter;
	};
	BoundStringKernels boundStringKernels() noexcept;
}
