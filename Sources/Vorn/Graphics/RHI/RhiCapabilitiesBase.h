#pragma once

#include <cstdint>

namespace Vorn::RHI
{
	/**
		What the rendering device can do: its versions, identification texts, limits and extensions,
		read once after the context exists and registered as a service. Each backend makes its own
		(see RenderBackend.h); the service locator's null object answers zero everywhere. The slot
		order of the operations is fixed.
	*/
	class RhiCapabilitiesBase
	{
	public:
		struct Version
		{
			std::int32_t major = 0;
			std::int32_t minor = 0;
		};

		enum class VersionKind : std::int32_t
		{
			/** The rendering API. */
			Api = 0,
			/** The shading language. */
			ShadingLanguage = 1,
		};

		/** The device's texts; each is null when unknown, owned by the capabilities object. */
		struct InfoStrings
		{
			const char* vendor = nullptr;
			const char* renderer = nullptr;
			const char* apiVersion = nullptr;
			const char* shadingLanguageVersion = nullptr;
		};

		enum class Value : std::int32_t
		{
			MaxTextureSize = 0,
			MaxTextureImageUnits,
			MaxUniformBlockSize,
			MaxUniformBufferBindings,
			MaxVertexUniformBlocks,
			MaxFragmentUniformBlocks,
			UniformBufferOffsetAlignment,
			MaxVertexAttribs,
			MaxColorAttachments,
			NumProgramBinaryFormats,

			Count
		};

		enum class ArrayValue : std::int32_t
		{
			/** Indexes below NumProgramBinaryFormats. */
			ProgramBinaryFormats = 0,

			Count
		};

		enum class Extension : std::int32_t
		{
			KHR_debug = 0,
			ARB_texture_storage,
			ARB_get_program_binary,
			ARB_buffer_storage,
			ARB_map_buffer_range,
			EXT_texture_compression_s3tc,

			Count
		};

		virtual ~RhiCapabilitiesBase() = default;

		virtual Version GetVersion(VersionKind kind) const = 0;
		virtual const InfoStrings& GetInfoStrings() const = 0;
		virtual std::int32_t GetValue(Value value) const = 0;
		/** 0 for an index outside the array. */
		virtual std::int32_t GetArrayValue(ArrayValue value, std::int32_t index) const = 0;
		virtual bool HasExtension(Extension extension) const = 0;
	};
}
