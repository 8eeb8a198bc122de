#pragma once

#include <cstdint>

namespace Vorn::RHI
{
	/**
		What the rendering device can do: the API version, four identification texts, twelve integer
		limits, the program-binary formats and nine extension flags. Each backend fills one record
		right after its device exists (see RenderBackend.h) and start-up registers it as a service;
		the record never changes after that, and consumers read it through the service locator,
		whose null record answers zero and false everywhere. Main thread.

		The operations read the fields below; a backend fills them in its constructor and then calls
		LogCapabilities(). This is the only backend object the render core reaches through virtual
		operations, so it can be read without knowing which backend was built.
	*/
	class RhiCapabilitiesBase
	{
	public:
		enum class VersionPart : std::int32_t
		{
			Major = 0,
			Minor = 1,
			Release = 2,
		};

		enum class IntValues : std::int32_t
		{
			/** Largest texture width or height. */
			MaxTextureSize = 0,
			/** Texture units a fragment stage can sample. */
			MaxTextureImageUnits = 1,
			/** Largest uniform block the device accepts, in bytes. */
			MaxUniformBlockSize = 2,
			/** The uniform-block size the engine plans with: the maximum, at most 65536, 16384 when unknown. */
			UsedUniformBlockSize = 3,
			/** Uniform-buffer binding points; below 1 means no uniform buffers. */
			MaxUniformBufferBindings = 4,
			MaxVertexUniformBlocks = 5,
			MaxFragmentUniformBlocks = 6,
			/** Alignment in bytes of a uniform-buffer range's offset. */
			UniformBufferOffsetAlignment = 7,
			/** Largest vertex stride; below 1 means no limit is known. */
			MaxVertexAttribStride = 8,
			/** Colour attachments of one render target. */
			MaxColorAttachments = 9,
			/** Valid entries of the program-binary formats, at most MaxProgramBinaryFormats. */
			NumProgramBinaryFormats = 10,
			/** A batch size forced by the backend; 0 means none. */
			FixedBatchSize = 11,

			Count
		};

		enum class ArrayValue : std::int32_t
		{
			ProgramBinaryFormats = 0,
		};

		/** Named after the OpenGL extensions the OpenGL build looks for. */
		enum class Extension : std::int32_t
		{
			KhrDebug = 0,
			ArbTextureStorage = 1,
			ArbBufferStorage = 2,
			ArbGetProgramBinary = 3,
			ExtDisjointTimerQuery = 4,
			ExtTextureCompressionS3tc = 5,
			AmdCompressedAtcTexture = 6,
			ImgTextureCompressionPvrtc = 7,
			KhrTextureCompressionAstcLdr = 8,

			Count
		};

		/** The device's texts, owned by the graphics API; each may be null or empty. */
		struct InfoStrings
		{
			const char* vendor = nullptr;
			const char* renderer = nullptr;
			const char* apiVersion = nullptr;
			const char* shadingLanguageVersion = nullptr;
		};

		static constexpr std::int32_t MaxProgramBinaryFormats = 4;

		virtual ~RhiCapabilitiesBase() = default;

		/** 0 for a part that does not exist. */
		virtual std::int32_t GetVersion(VersionPart part) const;
		virtual const InfoStrings& GetInfoStrings() const;
		/** 0 for an index outside the table. */
		virtual std::int32_t GetValue(IntValues index) const;
		/** The entry at `index` below NumProgramBinaryFormats of the only array; 0 otherwise. */
		virtual std::int32_t GetArrayValue(ArrayValue array, std::uint32_t index) const;
		/** False for an index outside the table. */
		virtual bool HasExtension(Extension index) const;

		/**
			Logs the record at the Info level, from "--- Rendering device info ---" to the closing
			"---"; the backend calls it once, right after filling the record, with the four parts of
			its rendering tier text (empty texts for parts it does not use).
		*/
		void LogCapabilities(const char* tier0, const char* tier1, const char* tier2, const char* tier3) const;

		/** UsedUniformBlockSize for a device reporting `maxUniformBlockSize`. */
		static std::int32_t UsedUniformBlockSizeFor(std::int32_t maxUniformBlockSize) noexcept;

		RhiCapabilitiesBase(const RhiCapabilitiesBase&) = delete;
		RhiCapabilitiesBase& operator=(const RhiCapabilitiesBase&) = delete;

	protected:
		/** A record of no device: every number 0, every text null, every extension false. */
		RhiCapabilitiesBase() = default;

		std::int32_t _version[3] = {};
		InfoStrings _infoStrings;
		std::int32_t _intValues[std::int32_t(IntValues::Count)] = {};
		bool _extensions[std::int32_t(Extension::Count)] = {};
		std::int32_t _programBinaryFormats[MaxProgramBinaryFormats] = {-1, -1, -1, -1};
	};
}
