/*
 * Asks the current context once, at construction, what it can do, and stores the answers in the
 * fields of the base class. Strings and version come first, then the numeric limits, the
 * extensions and, if the driver offers program binaries, their formats; the log report comes last
 * because it prints the stored values. A context must be current on the calling thread before an
 * object is made.
 */
#include "Vorn/Graphics/RHI/GL/GLRhiCapabilities.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/SmallVector.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>

namespace Vorn::RHI::GL
{
	namespace
	{
		using IntValues = RhiCapabilitiesBase::IntValues;
		using Extension = RhiCapabilitiesBase::Extension;

		// Indexed by Extension, so the names must stand in the enum's order. A name left out at
		// the end would be a null pointer, which the strcmp() below cannot take.
		constexpr const char* ExtensionNames[std::int32_t(Extension::Count)] = {
			"GL_KHR_debug",
			"GL_ARB_texture_storage",
			"GL_ARB_buffer_storage",
			"GL_ARB_get_program_binary",
			"GL_EXT_disjoint_timer_query",
			"GL_EXT_texture_compression_s3tc",
			"GL_AMD_compressed_ATC_texture",
			"GL_IMG_texture_compression_pvrtc",
			"GL_KHR_texture_compression_astc_ldr",
		};

		/** The extensions the report lists, in its order; the timer-query one is looked for but not reported. */
		constexpr Extension ReportedExtensions[] = {
			Extension::KhrDebug,
			Extension::ArbTextureStorage,
			Extension::ArbBufferStorage,
			Extension::ArbGetProgramBinary,
			Extension::ExtTextureCompressionS3tc,
			Extension::AmdCompressedAtcTexture,
			Extension::ImgTextureCompressionPvrtc,
			Extension::KhrTextureCompressionAstcLdr,
		};

		// Pairs the slot a limit is stored in with the GL name it is asked by, so another limit
		// needs only another row below.
		struct Limit
		{
			IntValues value;
			GLenum name;
		};

		constexpr Limit Limits[] = {
			{IntValues::MaxTextureSize, GL_MAX_TEXTURE_SIZE},
			{IntValues::MaxTextureImageUnits, GL_MAX_TEXTURE_IMAGE_UNITS},
			{IntValues::MaxUniformBlockSize, GL_MAX_UNIFORM_BLOCK_SIZE},
			{IntValues::MaxUniformBufferBindings, GL_MAX_UNIFORM_BUFFER_BINDINGS},
			{IntValues::MaxVertexUniformBlocks, GL_MAX_VERTEX_UNIFORM_BLOCKS},
			{IntValues::MaxFragmentUniformBlocks, GL_MAX_FRAGMENT_UNIFORM_BLOCKS},
			{IntValues::UniformBufferOffsetAlignment, GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT},
			{IntValues::MaxVertexAttribStride, GL_MAX_VERTEX_ATTRIB_STRIDE},
			{IntValues::MaxColorAttachments, GL_MAX_COLOR_ATTACHMENTS},
		};

		// The text belongs to GL and must not be freed; it is null when the query fails.
		const char* glText(GLenum name) noexcept
		{
			return reinterpret_cast<const char*>(glGetString(name));
		}
	}

	GLRhiCapabilities::GLRhiCapabilities()
	{
		_infoStrings.vendor = glText(GL_VENDOR);
		_infoStrings.renderer = glText(GL_RENDERER);
		_infoStrings.apiVersion = glText(GL_VERSION);
		_infoStrings.shadingLanguageVersion = glText(GL_SHADING_LANGUAGE_VERSION);
		if (_infoStrings.apiVersion != nullptr) {
			// Parts that are missing ("3.3 Mesa" has no release) stay 0.
			std::sscanf(_infoStrings.apiVersion, "%2d.%2d.%2d", &_version[0], &_version[1], &_version[2]);
		}

		for (const Limit& limit : Limits) {
			// A failed query writes nothing, so a limit the context does not know is stored as 0.
			GLint value = 0;
			glGetIntegerv(limit.name, &value);
			_intValues[std::int32_t(limit.value)] = value;
		}
		// A context older than 4.4 does not know the stride limit and leaves the value alone; the
		// query's error must not stay behind for whoever reads the error flag next.
		while (glGetError() != GL_NO_ERROR) {
		}
		// Computed from the block size limit, so it has to come after the loop that reads it.
		_intValues[std::int32_t(IntValues::UsedUniformBlockSize)] = UsedUniformBlockSizeFor(_intValues[std::int32_t(IntValues::MaxUniformBlockSize)]);

		GLint extensionCount = 0;
		glGetIntegerv(GL_NUM_EXTENSIONS, &extensionCount);
		// Extensions are read one by one by index, since a core profile no longer offers them as a
		// single string.
		for (GLint i = 0; i < extensionCount; i++) {
			const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
			if (name == nullptr) {
				continue;
			}
			// Whole names are compared, so an extension whose name merely begins like a listed one
			// does not count. Those not in the table are passed over.
			for (std::int32_t e = 0; e < std::int32_t(Extension::Count); e++) {
				if (std::strcmp(name, ExtensionNames[e]) == 0) {
					_extensions[e] = true;
				}
			}
		}

		// The format queries belong to this extension, so this has to wait until the extension
		// list has been read.
		if (_extensions[std::int32_t(Extension::ArbGetProgramBinary)]) {
			GLint formatCount = 0;
			glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formatCount);
			_intValues[std::int32_t(IntValues::NumProgramBinaryFormats)] = formatCount;
			HX_DEBUG_ASSERT(_intValues[(std::int32_t)IntValues::NumProgramBinaryFormats] <= MaxProgramBinaryFormats);
			if (formatCount > 0) {
				// The query writes every format the driver has: give it room for all of them, keep
				// the ones the record holds and count only those.
				Haxel::Containers::SmallVector<GLint, MaxProgramBinaryFormats> formats;
				formats.resize(std::size_t(formatCount));
				glGetIntegerv(GL_PROGRAM_BINARY_FORMATS, formats.data());
				// The smaller of the two counts keeps the copy inside the fixed array. The same
				// number replaces the driver's count, so readers of NumProgramBinaryFormats never
				// go past the filled entries.
				const GLint kept = (formatCount < MaxProgramBinaryFormats ? formatCount : MaxProgramBinaryFormats);
				for (GLint i = 0; i < kept; i++) {
					_programBinaryFormats[i] = formats[std::size_t(i)];
				}
				_intValues[std::int32_t(IntValues::NumProgramBinaryFormats)] = kept;
			} else {
				_intValues[std::int32_t(IntValues::NumProgramBinaryFormats)] = 0;
			}
		}

		LogCapabilities("post-processing (shaders, render targets)", "", "", "");
		// This is the number of formats kept, which may be lower than the number the driver
		// reported.
		LOGI("Program binary formats: {}", _intValues[std::int32_t(IntValues::NumProgramBinaryFormats)]);
		for (Extension extension : ReportedExtensions) {
			LOGI("{}: {}", ExtensionNames[std::int32_t(extension)], _extensions[std::int32_t(extension)]);
		}
		LOGI("---");
	}
}
