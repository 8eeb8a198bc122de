#pragma once

#include "Vorn/Graphics/RHI/RhiCapabilitiesBase.h"

#include <cstdint>

namespace Vorn::RHI::GL
{
	/** The capabilities of the OpenGL context current at construction, read and logged once. */
	class GLRhiCapabilities final : public RhiCapabilitiesBase
	{
	public:
		/** Needs a current context; logs "--- Rendering device info ---" and what follows. */
		GLRhiCapabilities();

		Version GetVersion(VersionKind kind) const override;
		const InfoStrings& GetInfoStrings() const override;
		std::int32_t GetValue(Value value) const override;
		std::int32_t GetArrayValue(ArrayValue value, std::int32_t index) const override;
		bool HasExtension(Extension extension) const override;

	private:
		static constexpr std::int32_t MaxBinaryFormats = 16;

		Version _versions[2];
		InfoStrings _infoStrings;
		std::int32_t _values[std::int32_t(Value::Count)] = {};
		std::int32_t _binaryFormats[MaxBinaryFormats] = {};
		bool _extensions[std::int32_t(Extension::Count)] = {};
	};
}
