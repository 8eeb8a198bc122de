/*
 * Builds GL program objects from vertex and fragment sources and collects the interface that later
 * code needs to feed them. Stages are compiled and attached one by one, Link() only issues the
 * link, and CheckLinking() fetches the verdict and caches it in the status. ImportReflection()
 * then fills the interface tables from a catalogue record or from GL queries, and both paths end
 * in InitVertexFormat(). The tables hold locations and block indices of one particular GL object,
 * so Reset() empties them whenever it replaces that object. Selection state is shared by all
 * programs through boundProgram.
 */
#include "Vorn/Graphics/RHI/GL/GLShaderProgram.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/RHI/GL/BinaryShaderCache.h"
#include "Vorn/Graphics/RHI/NameGeneration.h"

#include <epoxy/gl.h>

namespace Vorn::RHI::GL
{
	namespace
	{
		// Longer logs are cut: GL writes at most 2047 characters and a terminating NUL.
		constexpr GLsizei MaxInfoLogLength = 2048;

		/** Shared by every failed link: they happen one at a time, on the main thread. */
		char infoLogBuffer[MaxInfoLogLength];

		// Mirrors GL's current program so that Use() can skip redundant binds. It stays right only
		// while programs are selected through Use() and Unuse(), or ResetBoundProgram() follows a
		// context change.
		std::uint32_t boundProgram = 0;

		/** The version and line lead every stage gets, so that compiler messages count lines from the caller's first text. */
		constexpr const char* SourcePrefix[] = {"#version 330\n", "#line 0\n"};
		constexpr std::int32_t SourcePrefixCount = 2;

		GLuint createProgram()
		{
			const GLuint program = glCreateProgram();
			const BinaryShaderCache* cache = BinaryShaderCache::Get();
			if (cache != nullptr && cache->IsAvailable()) {
				// The hint takes effect at the next link, so it has to be set before Link() for
				// the binary to be retrievable afterwards.
				glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
			}
			return program;
		}
	}

	// Introspection starts Disabled, so ImportReflection() imports nothing until
	// SetIntrospection() is called. A batch size of -1 means not set.
	GLShaderProgram::GLShaderProgram()
		: _glHandle(createProgram()), _status(Status::NotLinked), _introspection(Introspection::Disabled), _batchSize(-1), _shouldLogOnErrors(true),
		  _uniformsSize(0), _uniformBlocksSize(0), _reflection(nullptr)
	{
		_uniforms.reserve(8);
		_uniformBlocks.reserve(4);
		_attributes.reserve(4);
	}

	GLShaderProgram::~GLShaderProgram()
	{
		// Whatever the render core keyed on this program was dropped by the program's owner first
		// (Shader, the render resources): nothing here reaches up to it.
		Unuse();
		glDeleteProgram(_glHandle);
		// The program is gone, so its stages are no longer attached anywhere and are deleted at once.
		_attachedShaders.clear();
	}

	// The local unique_ptr owns the stage until it compiles; only then does it move into
	// _attachedShaders. On every failing path it is destroyed on return, so the list holds
	// compiled stages only.
	bool GLShaderProgram::AttachShaderFromStrings(ShaderType type, const Haxel::Containers::StringView* strings, std::int32_t count)
	{
		if (type != ShaderType::Vertex && type != ShaderType::Fragment) {
			LOGE("Shader stage {} is not known", std::uint32_t(type));
			return false;
		}
		std::unique_ptr<GLShader> shader = std::make_unique<GLShader>(type == ShaderType::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
		if (count > 0 && strings != nullptr) {
			Haxel::Containers::SmallVector<const GLchar*, 8> texts;
			Haxel::Containers::SmallVector<GLint, 8> lengths;
			texts.reserve(std::size_t(count) + SourcePrefixCount);
			lengths.reserve(std::size_t(count) + SourcePrefixCount);
			for (const char* prefix : SourcePrefix) {
				texts.push_back(prefix);
				// A length of -1 tells GL that the prefix ends in NUL. The caller's texts get
				// explicit lengths instead, so two texts give four strings with lengths -1, -1 and
				// the two sizes.
				lengths.push_back(-1);
			}
			for (std::int32_t i = 0; i < count; i++) {
				texts.push_back(strings[i].data());
				lengths.push_back(GLint(strings[i].size()));
			}
			glShaderSource(shader->GetGLHandle(), GLsizei(texts.size()), texts.data(), lengths.data());
		}
		glAttachShader(_glHandle, shader->GetGLHandle());
		if (!shader->Compile(_shouldLogOnErrors)) {
			_status = Status::CompilationFailed;
			// Deleting alone would leave the stage attached to the program (GL deletes attached
			// shaders only once detached), and a retry would link it beside its replacement.
			glDetachShader(_glHandle, shader->GetGLHandle());
			return false;
		}
		_attachedShaders.push_back(std::move(shader));
		return true;
	}

	void GLShaderProgram::Link()
	{
		glLinkProgram(_glHandle);
		// Drops any earlier verdict. With a status still at Linked, CheckLinking() would return
		// true at once without asking GL about this new link.
		_status = Status::NotLinked;
	}

	bool GLShaderProgram::CheckLinking()
	{
		if (IsLinked()) {
			return true;
		}
		GLint linked = GL_FALSE;
		glGetProgramiv(_glHandle, GL_LINK_STATUS, &linked);
		if (linked != GL_FALSE) {
			_status = Status::Linked;
			return true;
		}
		if (_shouldLogOnErrors) {
			GLint length = 0;
			glGetProgramiv(_glHandle, GL_INFO_LOG_LENGTH, &length);
			if (length > 0) {
				GLsizei written = 0;
				// The written count leaves out the terminating NUL, so it is the exact length of
				// the view that is logged.
				glGetProgramInfoLog(_glHandle, MaxInfoLogLength, &written, infoLogBuffer);
				LOGW("{}", Haxel::Containers::StringView(infoLogBuffer, written > 0 ? std::size_t(written) : 0));
			}
		}
		_status = Status::LinkingFailed;
		return false;
	}

	// Detaching comes first because GL only flags an attached shader for deletion; once detached,
	// the GLShader destructors free the stages at once. The linked executable in the program is
	// not affected.
	void GLShaderProgram::DeleteAttachedShaders()
	{
		for (const std::unique_ptr<GLShader>& shader : _attachedShaders) {
			glDetachShader(_glHandle, shader->GetGLHandle());
		}
		_attachedShaders.clear();
	}

	void GLShaderProgram::Use()
	{
		if (boundProgram != _glHandle) {
			glUseProgram(_glHandle);
			boundProgram = _glHandle;
		}
	}

	void GLShaderProgram::Reset()
	{
		// A stage compiled before another failed is still attached: a retry must not link it twice.
		DeleteAttachedShaders();
		// In the NotLinked and CompilationFailed states the GL object and its name are kept, so
		// the name generation does not advance. Otherwise the order matters: Unuse() compares
		// against the old handle, so it must run before the handle is replaced.
		if (_status == Status::LinkingFailed || IsLinked()) {
			ClearInterface();
			Unuse();
			glDeleteProgram(_glHandle);
			_glHandle = createProgram();
			// Materials hash the program's GL name. What the render core keyed on this program
			// described the old GL object: its owner drops that before a reset (Shader::ResetProgram()).
			NameGeneration::Advance();
		}
		// The introspection mode and the logging switch survive a reset. The batch size and the
		// reflection variant do not, and must be set again before the next import that depends on
		// them.
		_status = Status::NotLinked;
		_batchSize = -1;
		_reflection = nullptr;
	}

	// Destroys the GLUniform, GLUniformBlock and GLAttribute objects, so pointers to them, such as
	// those held by GLShaderUniformBlocks, must not be used afterwards.
	void GLShaderProgram::ClearInterface() noexcept
	{
		_uniforms.clear();
		_uniformBlocks.clear();
		_attributes.clear();
		_attributeLocations.clear();
		_vertexFormat.Reset();
		_uniformsSize = 0;
		_uniformBlocksSize = 0;
	}

	// The status moves on without a test of the link result, so the caller must have seen
	// CheckLinking() return true first.
	void GLShaderProgram::ImportReflection()
	{
		if (_introspection != Introspection::Disabled && _status != Status::LinkedWithIntrospection) {
			// A program may be imported again after a reload from the cache: start from empty tables.
			ClearInterface();
			if (_reflection != nullptr) {
				ImportFromRecord(*_reflection);
			} else {
				ImportUniformsFromGL();
				ImportUniformBlocksFromGL();
				ImportAttributesFromGL();
			}
			// Needs the attribute locations, so it runs after either import path has filled
			// _attributes.
			InitVertexFormat();
			_status = Status::LinkedWithIntrospection;
		}
		// The pointer is not kept past this call, so the variant may go away afterwards. A later
		// import asks GL unless SetReflection() is called again.
		_reflection = nullptr;
	}

	// The returned slot lives inside _vertexFormat and stays owned by the program.
	GLVertexFormat::Attribute* GLShaderProgram::GetAttribute(const char* name)
	{
		HX_ASSERT(name != nullptr, nullptr, "Assertion (name) failed");
		const std::int32_t* location = _attributeLocations.find(Haxel::Containers::StringView(name));
		if (location == nullptr || *location < 0 || std::uint32_t(*location) >= GLVertexFormat::MaxAttributes) {
			return nullptr;
		}
		return &_vertexFormat[std::uint32_t(*location)];
	}

	// Name, type and element count must be set before this call, since the lookup and the size
	// depend on them. Built-ins starting with "gl_" have no location to query, yet their bytes are
	// still counted. A vec4 array of 3 elements adds 3 × 4 × 4 = 48 bytes.
	void GLShaderProgram::AddUniform(GLUniform& uniform)
	{
		if (!Haxel::Containers::StringView(uniform.GetName()).hasPrefix("gl_")) {
			uniform._location = glGetUniformLocation(_glHandle, uniform._name);
		}
		_uniformsSize += std::int32_t(uniform.GetMemorySize());
	}

	void GLShaderProgram::ImportFromRecord(const ShaderCompiler::ProgramVariant& variant)
	{
		for (std::uint64_t i = 0; i < variant.uniformCount; i++) {
			const ShaderCompiler::Uniform& entry = variant.uniforms[i];
			GLUniform& uniform = _uniforms.emplace_back();
			uniform._type = GLUniform::FromReflectedType(entry.type);
			// The record uses an array size of 0 for a uniform that is not an array, which GL
			// counts as one element.
			uniform._size = (entry.arraySize != 0 ? std::int32_t(entry.arraySize) : 1);
			uniform.SetName(entry.name != nullptr ? entry.name : "", "length < MaxNameLength");
			AddUniform(uniform);
		}
		// Samplers have a list of their own in the record but join the plain uniforms here, so
		// they get a location and count towards the uniforms size in the same way.
		for (std::uint64_t i = 0; i < variant.samplerCount; i++) {
			const ShaderCompiler::Sampler& entry = variant.samplers[i];
			GLUniform& uniform = _uniforms.emplace_back();
			uniform._type = GL_SAMPLER_2D;
			uniform._size = 1;
			uniform.SetName(entry.name != nullptr ? entry.name : "", "length < MaxNameLength");
			AddUniform(uniform);
		}

		for (std::uint64_t i = 0; i < variant.blockCount; i++) {
			const ShaderCompiler::UniformBlock& entry = variant.blocks[i];
			const char* blockName = (entry.name != nullptr ? entry.name : "");
			const GLuint index = glGetUniformBlockIndex(_glHandle, blockName);
			if (index == GL_INVALID_INDEX) {
				// The linker dropped a block the program never reads.
				continue;
			}
			// The recorded size leaves out the batch-sized array, which is added here. With a
			// stride of 112 and a batch size of 10 that is 1120 bytes; with no batch size it is
			// 65536 / 112 = 585 elements, or 65520 bytes. A batch size must therefore be set
			// before the import.
			std::int32_t elements = 0;
			std::int64_t size = entry.size;
			if (entry.arrayStride != 0) {
				elements = (_batchSize > 0 ? _batchSize : std::int32_t(65536u / entry.arrayStride));
				size += std::int64_t(entry.arrayStride) * elements;
			}
			GLUniformBlock& block = _uniformBlocks.emplace_back(_glHandle, blockName, index, std::int32_t(size));
			_uniformBlocksSize += block.GetSize();
			if (_introspection != Introspection::NoUniformsInBlocks) {
				for (std::uint64_t j = 0; j < entry.memberCount; j++) {
					const ShaderCompiler::Uniform& member = entry.members[j];
					// Struct members get no entry of their own. The block's size was settled above
					// and does not depend on which members are added.
					if (member.type == ShaderCompiler::UniformType::Struct) {
						continue;
					}
					// A batch-sized member takes the element count worked out for the block, 0
					// stands for a single value, and other sizes are used as recorded.
					const std::int32_t memberElements = (member.arraySize == ShaderCompiler::BatchSizedArray ? elements
						: member.arraySize == 0 ? 1 : std::int32_t(member.arraySize));
					block.AddMember(member, memberElements);
				}
			}
		}

		for (std::uint64_t i = 0; i < variant.attributeCount; i++) {
			const ShaderCompiler::Uniform& entry = variant.attributes[i];
			GLAttribute& attribute = _attributes.emplace_back();
			// Built-ins starting with "gl_" keep -1, which makes InitVertexFormat() pass over
			// them.
			attribute._location = -1;
			attribute._size = 1;
			attribute._type = GLUniform::FromReflectedType(entry.type);
			attribute.SetName(entry.name != nullptr ? entry.name : "");
			if (!Haxel::Containers::StringView(attribute.GetName()).hasPrefix("gl_")) {
				attribute._location = glGetAttribLocation(_glHandle, attribute._name);
			}
		}
	}

	// Works in two passes: first collect the indices of uniforms outside blocks, then read name,
	// size and type for those alone. Indices are queried in chunks to fit the stack arrays, so 600
	// uniforms take one call for 512 and one for 88. Collecting stops at MaxUniformsWithoutBlock,
	// and later uniforms are left out.
	void GLShaderProgram::ImportUniformsFromGL()
	{
		GLint count = 0;
		glGetProgramiv(_glHandle, GL_ACTIVE_UNIFORMS, &count);
		constexpr GLint ChunkSize = 512;
		GLuint indices[ChunkSize];
		GLint blockIndices[ChunkSize];
		GLuint outsideBlocks[MaxUniformsWithoutBlock];
		std::uint32_t outsideCount = 0;
		for (GLint start = 0; start < count && outsideCount < MaxUniformsWithoutBlock; start += ChunkSize) {
			const GLint chunk = (count - start < ChunkSize ? count - start : ChunkSize);
			for (GLint i = 0; i < chunk; i++) {
				indices[i] = GLuint(start + i);
			}
			glGetActiveUniformsiv(_glHandle, chunk, indices, GL_UNIFORM_BLOCK_INDEX, blockIndices);
			for (GLint i = 0; i < chunk && outsideCount < MaxUniformsWithoutBlock; i++) {
				// GL reports block index -1 for a uniform that belongs to no named block.
				if (blockIndices[i] == -1) {
					outsideBlocks[outsideCount++] = indices[i];
				}
			}
		}

		for (std::uint32_t i = 0; i < outsideCount; i++) {
			GLUniform& uniform = _uniforms.emplace_back();
			uniform._index = outsideBlocks[i];
			GLsizei length = 0;
			GLint size = 0;
			GLenum type = GL_FLOAT;
			glGetActiveUniform(_glHandle, outsideBlocks[i], GLUniform::MaxNameLength, &length, &size, &type, uniform._name);
			uniform._name[GLUniform::MaxNameLength - 1] = '\0';
			if (std::uint32_t(length) > GLUniform::MaxNameLength) {
				HX_LOG_AT(Assert, "Assertion (length <= MaxNameLength) failed");
			}
			uniform._size = size;
			uniform._type = type;
			AddUniform(uniform);
		}
	}

	// Unlike the record path, the batch size plays no part here: the block is built from its GL
	// index alone, and the flag decides whether its members are imported.
	void GLShaderProgram::ImportUniformBlocksFromGL()
	{
		GLint count = 0;
		glGetProgramiv(_glHandle, GL_ACTIVE_UNIFORM_BLOCKS, &count);
		for (GLint i = 0; i < count; i++) {
			GLUniformBlock& block = _uniformBlocks.emplace_back(_glHandle, GLuint(i), _introspection != Introspection::NoUniformsInBlocks);
			_uniformBlocksSize += block.GetSize();
		}
	}

	void GLShaderProgram::ImportAttributesFromGL()
	{
		GLint count = 0;
		glGetProgramiv(_glHandle, GL_ACTIVE_ATTRIBUTES, &count);
		for (GLint i = 0; i < count; i++) {
			GLAttribute& attribute = _attributes.emplace_back();
			GLsizei length = 0;
			GLint size = 0;
			GLenum type = GL_FLOAT;
			glGetActiveAttrib(_glHandle, GLuint(i), GLAttribute::MaxNameLength, &length, &size, &type, attribute._name);
			attribute._name[GLAttribute::MaxNameLength - 1] = '\0';
			if (std::uint32_t(length) > GLAttribute::MaxNameLength) {
				HX_LOG_AT(Assert, "Assertion (length <= MaxNameLength) failed");
			}
			attribute._size = size;
			attribute._type = type;
			// GL lists built-ins such as gl_VertexID as active but gives them no location, so they
			// are kept out of the lookup and its warning.
			if (!Haxel::Containers::StringView(attribute.GetName()).hasPrefix("gl_")) {
				attribute._location = glGetAttribLocation(_glHandle, attribute._name);
				if (attribute._location == -1) {
					LOGW("Attribute location not found for attribute \"{}\" ({}) in shader program {}", attribute._name, i, _glHandle);
				}
			}
		}
	}

	// Slots are indexed by location, not by position in _attributes: an attribute at location 3
	// fills slot 3 even if it is listed first. The count check only warns; the location test in
	// the loop decides what is left out.
	void GLShaderProgram::InitVertexFormat()
	{
		if (_attributes.size() > GLVertexFormat::MaxAttributes) {
			LOGW("More active attributes ({}) than supported by the vertex format class ({})", _attributes.size(), GLVertexFormat::MaxAttributes);
		}
		for (const GLAttribute& attribute : _attributes) {
			const std::int32_t location = attribute._location;
			if (location < 0 || std::uint32_t(location) >= GLVertexFormat::MaxAttributes) {
				continue;
			}
			_attributeLocations[Haxel::Containers::StringView(attribute.GetName())] = location;
			_vertexFormat[std::uint32_t(location)].Init(std::uint32_t(location), std::int32_t(attribute.GetComponentCount()), attribute.GetBasicType());
		}
	}

	// Must run before glDeleteProgram(). GL puts off deleting a current program, and a stale
	// boundProgram would make Use() skip the bind if GL handed the same name to a new program.
	void GLShaderProgram::Unuse()
	{
		if (boundProgram == _glHandle) {
			glUseProgram(0);
			boundProgram = 0;
		}
	}

	std::uint32_t GLShaderProgram::GetBoundProgram() noexcept
	{
		return boundProgram;
	}

	// Makes no GL call. Without it, a program in the new context that got the remembered name
	// would be taken for current and never bound.
	void GLShaderProgram::ResetBoundProgram() noexcept
	{
		boundProgram = 0;
	}
}
