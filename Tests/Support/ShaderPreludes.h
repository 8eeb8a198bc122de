#pragma once

// The shader preludes of both backends, read from the source tree, so that a test of either build
// can turn an embedded text into the text the other build compiles: each build puts its own
// prelude in front of every shader file.

#include <Support/TestSupport.h>

#include <string>

namespace ShaderTesting
{
	inline std::string Prelude(const std::string& backend)
	{
		return Testing::ReadFile(std::string(ZELK2_TEST_SOURCE_DIR) + "/../Sources/Vorn/Graphics/RHI/" + backend + "/ShaderPrelude.glsl");
	}

	/** `text` as the `backend` build ("GL" or "Vulkan") embeds it; empty when no prelude is found in it. */
	inline std::string TextFor(const std::string& text, const std::string& backend)
	{
		const std::string wanted = Prelude(backend);
		for (const char* other : {"GL", "Vulkan"}) {
			const std::string prelude = Prelude(other);
			if (const std::size_t at = text.find(prelude); !prelude.empty() && at != std::string::npos) {
				return text.substr(0, at) + wanted + text.substr(at + prelude.size());
			}
		}
		return {};
	}
}
