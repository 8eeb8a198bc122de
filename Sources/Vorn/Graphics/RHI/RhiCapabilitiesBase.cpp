/*
 * Answers queries about the rendering device from fixed-size tables and writes the same tables to
 * the log. The getters check an index against its table before reading, so a value outside the
 * enum yields 0 or false instead of a stray read. A separate static function turns the block size
 * a device reports into the one the engine plans with, and the log shows both when they differ.
 */
#include "Vorn/Graphics/RHI/RhiCapabilitiesBase.h"

#include "Shared/Base/Log.h"

namespace Vorn::RHI
{
	namespace
	{
		/** The largest uniform block the engine plans with: bigger blocks only make batches longer than any draw needs. */
		constexpr std::int32_t UniformBlockSizeLimit = 65536;
		/** What the engine plans with when the device reports no size at all. */
		constexpr std::int32_t UnknownUniformBlockSize = 16384;

		bool hasText(const char* text) noexcept
		{
			return text != nullptr && text[0] != '\0';
		}

		const char* orEmpty(const char* text) noexcept
		{
			return text != nullptr ? text : "";
		}
	}

	std::int32_t RhiCapabilitiesBase::GetVersion(VersionPart part) const
	{
		// The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295, fails `i
		// < 3` and yields 0. GetValue() and HasExtension() rely on the same step.
		const std::uint32_t i = std::uint32_t(part);
		return (i < 3 ? _version[i] : 0);
	}

	const RhiCapabilitiesBase::InfoStrings& RhiCapabilitiesBase::GetInfoStrings() const
	{
		return _infoStrings;
	}

	std::int32_t RhiCapabilitiesBase::GetValue(IntValues index) const
	{
		const std::uint32_t i = std::uint32_t(index);
		return (i < std::uint32_t(IntValues::Count) ? _intValues[i] : 0);
	}

	std::int32_t RhiCapabilitiesBase::GetArrayValue(ArrayValue array, std::uint32_t index) const
	{
		if (array != ArrayValue::ProgramBinaryFormats) {
			return 0;
		}
		// The count is kept within the array by every backend; the bound is checked again all the same.
		const std::int32_t count = _intValues[std::int32_t(IntValues::NumProgramBinaryFormats)];
		// The sign test must come before the cast, since a negative count would turn into a huge
		// unsigned bound. The last test protects the array itself: with a count of 6, index 5
		// still returns 0.
		if (count <= 0 || index >= std::uint32_t(count) || index >= std::uint32_t(MaxProgramBinaryFormats)) {
			return 0;
		}
		return _programBinaryFormats[index];
	}

	bool RhiCapabilitiesBase::HasExtension(Extension index) const
	{
		const std::uint32_t i = std::uint32_t(index);
		return (i < std::uint32_t(Extension::Count) && _extensions[i]);
	}

	std::int32_t RhiCapabilitiesBase::UsedUniformBlockSizeFor(std::int32_t maxUniformBlockSize) noexcept
	{
		// For example, 131072 becomes 65536, 32768 stays as it is, and 0 or a negative report
		// becomes 16384. The result is therefore at least 1.
		if (maxUniformBlockSize > UniformBlockSizeLimit) {
			return UniformBlockSizeLimit;
		}
		return (maxUniformBlockSize < 1 ? UnknownUniformBlockSize : maxUniformBlockSize);
	}

	void RhiCapabilitiesBase::LogCapabilities(const char* tier0, const char* tier1, const char* tier2, const char* tier3) const
	{
		// Reads the table directly, without GetValue()'s range check, so pass only real entries,
		// not Count.
		const auto value = [this](IntValues index) { return _intValues[std::int32_t(index)]; };

		LOGI("--- Rendering device info ---");
		if (hasText(_infoStrings.vendor)) {
			LOGI("Vendor: {}", _infoStrings.vendor);
		}
		if (hasText(_infoStrings.renderer)) {
			LOGI("Renderer: {}", _infoStrings.renderer);
		}
		if (hasText(_infoStrings.apiVersion)) {
			LOGI("API version: {}", _infoStrings.apiVersion);
		}
		if (hasText(_infoStrings.shadingLanguageVersion)) {
			LOGI("Shading language version: {}", _infoStrings.shadingLanguageVersion);
		}
		LOGI("Rendering tier: {}{}{}{}", orEmpty(tier0), orEmpty(tier1), orEmpty(tier2), orEmpty(tier3));

		LOGI("--- Rendering device capabilities ---");
		LOGI("Max texture size: {}", value(IntValues::MaxTextureSize));
		LOGI("Max texture image units: {}", value(IntValues::MaxTextureImageUnits));
		LOGI("Max color attachments: {}", value(IntValues::MaxColorAttachments));
		if (value(IntValues::MaxVertexAttribStride) >= 1) {
			LOGI("Max vertex attribute stride: {}", value(IntValues::MaxVertexAttribStride));
		}
		// A device maximum of 131072 with 65536 in use takes the second form and prints "131072
		// (65536 used)".
		if (value(IntValues::UsedUniformBlockSize) == value(IntValues::MaxUniformBlockSize)) {
			LOGI("Max uniform block size: {}", value(IntValues::MaxUniformBlockSize));
		} else {
			LOGI("Max uniform block size: {} ({} used)", value(IntValues::MaxUniformBlockSize), value(IntValues::UsedUniformBlockSize));
		}
		if (value(IntValues::FixedBatchSize) >= 1) {
			LOGI("Max batch size: {}", value(IntValues::FixedBatchSize));
		}
		if (value(IntValues::MaxUniformBufferBindings) < 1) {
			LOGI("Uniform buffer objects: not available, uniforms are set individually");
		} else {
			LOGI("Max uniform buffer bindings: {} (vertex {}, fragment {}), offset alignment: {}", value(IntValues::MaxUniformBufferBindings),
				value(IntValues::MaxVertexUniformBlocks), value(IntValues::MaxFragmentUniformBlocks), value(IntValues::UniformBufferOffsetAlignment));
		}
		LOGI("---");
	}
}
