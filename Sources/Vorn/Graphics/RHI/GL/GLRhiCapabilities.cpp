#include "Vorn/Graphics/RHI/GL/GLRhiCapabilities.h"

#include "Shared/Base/Log.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>

namespace Vorn::RHI::GL
{
	namespace
	{
		constexpr const char* ExtensionNames[std::int32_t(RhiCapabilitiesBase::Extension::Count)] = {
			"GL_KHR_debug", "GL_ARB_texture_storage", "GL_ARB_get_program_binary", "GL_ARB_buffer_storage",
			"GL_ARB_map_buffer_range", "GL_EXT_texture_compression_s3tc",
		};

		struct Limit
		{
			RhiCapabilitiesBase::Value value;
			GLenum name;
			const char* text;
		};

		constexpr Limit Limits[] = {
			{RhiCapabilitiesBase::Value::MaxTextureSize, GL_MAX_TEXTURE_SIZE, "GL_MAX_TEXTURE_SIZE"},
			{RhiCapabilitiesBase::Value::MaxTextureImageUnits, GL_MAX_TEXTURE_IMAGE_UNITS, "GL_MAX_TEXTURE_IMAGE_UNITS"},
			{RhiCapabilitiesBase::Value::MaxUniformBlockSize, GL_MAX_UNIFORM_BLOCK_SIZE, "GL_MAX_UNIFORM_BLOCK_SIZE"},
			{RhiCapabilitiesBase::Value::MaxUniformBufferBindings, GL_MAX_UNIFORM_BUFFER_BINDINGS, "GL_MAX_UNIFORM_BUFFER_BINDINGS"},
			{RhiCapabilitiesBase::Value::MaxVertexUniformBlocks, GL_MAX_VERTEX_UNIFORM_BLOCKS, "GL_MAX_VERTEX_UNIFORM_BLOCKS"},
			{RhiCapabilitiesBase::Value::MaxFragmentUniformBlocks, GL_MAX_FRAGMENT_UNIFORM_BLOCKS, "GL_MAX_FRAGMENT_UNIFORM_BLOCKS"},
			{RhiCapabilitiesBase::Value::UniformBufferOffsetAlignment, GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, "GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT"},
			{RhiCapabilitiesBase::Value::MaxVertexAttribs, GL_MAX_VERTEX_ATTRIBS, "GL_MAX_VERTEX_ATTRIBS"},
			{RhiCapabilitiesBase::Value::MaxColorAttachments, GL_MAX_COLOR_ATTACHMENTS, "GL_MAX_COLOR_ATTACHMENTS"},
			{RhiCapabilitiesBase::Value::NumProgramBinaryFormats, GL_NUM_PROGRAM_BINARY_FORMATS, "GL_NUM_PROGRAM_BINARY_FORMATS"},
		};

		const char* glText(GLenum name) noexcept
		{
			return reinterpret_cast<const char*>(glGetString(name));
		}

		/** The leading "major.minor" of a version text ("OpenGL ES 3.2 ..." and "4.50 ..." alike); zero when there is none. */
		RhiCapabilitiesBase::Version parseVersion(const char* text) noexcept
		{
			RhiCapabilitiesBase::Version version;
			if (text == nullptr) {
				return version;
			}
			while (*text != '\0' && (*text < '0' || *text > '9')) {
				text++;
			}
			int major = 0, minor = 0;
			if (std::sscanf(text, "%d.%d", &major, &minor) == 2) {
				version.major = major;
				// "4.50" is GLSL 4.5.
				version.minor = (minor >= 10 ? minor / 10 : minor);
			}
			return version;
		}
	}

	GLRhiCapabilities::GLRhiCapabilities()
	{
		_infoStrings.vendor = glText(GL_VENDOR);
		_infoStrings.renderer = glText(GL_RENDERER);
		_infoStrings.apiVersion = glText(GL_VERSION);
		_infoStrings.shadingLanguageVersion = glText(GL_SHADING_LANGUAGE_VERSION);
		_versions[std::int32_t(VersionKind::Api)] = parseVersion(_infoStrings.apiVersion);
		_versions[std::int32_t(VersionKind::ShadingLanguage)] = parseVersion(_infoStrings.shadingLanguageVersion);

		for (const Limit& limit : Limits) {
			GLint value = 0;
			glGetIntegerv(limit.name, &value);
			_values[std::int32_t(limit.value)] = value;
		}
		GLint formatCount = _values[std::int32_t(Value::NumProgramBinaryFormats)];
		if (formatCount > 0) {
			// The query writes every format: give it room for all, keep the first ones.
			GLint formats[256] = {};
			if (formatCount <= 256) {
				glGetIntegerv(GL_PROGRAM_BINARY_FORMATS, formats);
			}
			for (GLint i = 0; i < formatCount && i < MaxBinaryFormats; i++) {
				_binaryFormats[i] = formats[i];
			}
		}

		GLint extensionCount = 0;
		glGetIntegerv(GL_NUM_EXTENSIONS, &extensionCount);
		for (GLint i = 0; i < extensionCount; i++) {
			const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
			if (name == nullptr) {
				continue;
			}
			for (std::int32_t e = 0; e < std::int32_t(Extension::Count); e++) {
				if (std::strcmp(name, ExtensionNames[e]) == 0) {
					_extensions[e] = true;
				}
			}
		}

		const auto orEmpty = [](const char* text) { return text != nullptr ? text : ""; };
		LOGI("--- Rendering device info ---");
		LOGI("Vendor: {}", orEmpty(_infoStrings.vendor));
		LOGI("Renderer: {}", orEmpty(_infoStrings.renderer));
		LOGI("OpenGL version: {}", orEmpty(_infoStrings.apiVersion));
		LOGI("GLSL version: {}", orEmpty(_infoStrings.shadingLanguageVersion));
		LOGI("--- Rendering limits ---");
		for (const Limit& limit : Limits) {
			LOGI("{}: {}", limit.text, _values[std::int32_t(limit.value)]);
		}
		LOGI("--- Rendering extensions ---");
		for (std::int32_t e = 0; e < std::int32_t(Extension::Count); e++) {
			LOGI("{}: {}", ExtensionNames[e], _extensions[e]);
		}
		LOGI("---");
	}

	RhiCapabilitiesBase::Version GLRhiCapabilities::GetVersion(VersionKind kind) const
	{
		const std::int32_t i = std::int32_t(kind);
		return (i >= 0 && i < 2 ? _versions[i] : Version{});
	}

	const RhiCapabilitiesBase::InfoStrings& GLRhiCapabilities::GetInfoStrings() const
	{
		return _infoStrings;
	}

	std::int32_t GLRhiCapabilities::GetValue(Value value) const
	{
		const std::int32_t i = std::int32_t(value);
		return (i >= 0 && i < std::int32_t(Value::Count) ? _values[i] : 0);
	}

	std::int32_t GLRhiCapabilities::GetArrayValue(ArrayValue value, std::int32_t index) const
	{
		if (value != ArrayValue::ProgramBinaryFormats || index < 0 || index >= MaxBinaryFormats
			|| index >= _values[std::int32_t(Value::NumProgramBinaryFormats)]) {
			return 0;
		}
		return _binaryFormats[index];
	}

	bool GLRhiCapabilities::HasExtension(Extension extension) const
	{
		const std::int32_t i = std::int32_t(extension);
		return (i >= 0 && i < std::int32_t(Extension::Count) && _extensions[i]);
	}
}
