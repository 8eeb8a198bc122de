/*
 * Fills a shader's GL program from one program variant, either by compiling its vertex and
 * fragment texts or by loading a stored binary from the shader cache. Both paths reset the program
 * first and give it the variant's reflection before linking or loading. The cache is optional:
 * without one, loading answers false and saving does nothing.
 */
#include "Vorn/Graphics/Shader.h"

#include "Vorn/Graphics/RHI/GL/BinaryShaderCache.h"
#include "Vorn/Graphics/RHI/GL/GLShaderProgram.h"

namespace Vorn
{
	// The two load functions cast one enum to the other by value, so their numbers must stay
	// equal.
	static_assert(std::uint32_t(Shader::Introspection::Enabled) == std::uint32_t(RHI::GL::GLShaderProgram::Introspection::Enabled));
	static_assert(std::uint32_t(Shader::Introspection::NoUniformsInBlocks) == std::uint32_t(RHI::GL::GLShaderProgram::Introspection::NoUniformsInBlocks));
	static_assert(std::uint32_t(Shader::Introspection::Disabled) == std::uint32_t(RHI::GL::GLShaderProgram::Introspection::Disabled));

	bool Shader::LoadProgram(RHI::ShaderProgram& program, const char* name, Introspection introspection, const ShaderCompiler::ProgramVariant& variant,
		std::int32_t batchSize)
	{
		// This build names nothing after the program: GL reports by handle.
		(void)name;
		ResetProgram(program);
		program.SetBatchSize(batchSize);

		// Both stages share these arrays: the second BuildDefinesPrefix() call overwrites them, so
		// the vertex stage has to be attached before it.
		Haxel::Containers::StringView strings[MaxPrefixStrings];
		char buffer[DefinesBufferSize];
		std::int32_t count = BuildDefinesPrefix(strings, buffer, variant.vertexSource, batchSize);
		const bool vertexCompiled = program.AttachShaderFromStrings(RHI::GL::GLShaderProgram::ShaderType::Vertex, strings, count);
		count = BuildDefinesPrefix(strings, buffer, variant.fragmentSource, batchSize);
		const bool fragmentCompiled = program.AttachShaderFromStrings(RHI::GL::GLShaderProgram::ShaderType::Fragment, strings, count);
		// GL links a program whose fragment stage is missing, and it would draw garbage: a stage that
		// did not compile fails the load (the program stays CompilationFailed, its log was written).
		if (!vertexCompiled || !fragmentCompiled) {
			return false;
		}

		program.SetReflection(&variant);
		program.Link();
		program.SetIntrospection(RHI::GL::GLShaderProgram::Introspection(introspection));
		// A linked program keeps its own executable, so the shader objects can go once linking
		// succeeded; after a failure neither step runs.
		if (program.CheckLinking()) {
			program.DeleteAttachedShaders();
			program.ImportReflection();
		}
		return program.IsLinked();
	}

	bool Shader::LoadProgramFromCache(RHI::ShaderProgram& program, const char* name, std::uint64_t version, Introspection introspection,
		const ShaderCompiler::ProgramVariant& variant)
	{
		BinaryShaderCache* cache = BinaryShaderCache::Get();
		if (cache == nullptr) {
			return false;
		}
		ResetProgram(program);
		program.SetReflection(&variant);
		return cache->LoadFromCache(name, version, &program, RHI::GL::GLShaderProgram::Introspection(introspection));
	}

	bool Shader::LoadFromCache(const char* name, std::uint64_t version, Introspection introspection, const ShaderCompiler::ProgramVariant& variant)
	{
		// Resets here as well, since the call below returns before its own reset when there is no
		// cache.
		ResetProgram(*_program);
		return LoadProgramFromCache(*_program, name, version, introspection, variant);
	}

	void Shader::SaveToCache(const char* name, std::uint64_t version)
	{
		BinaryShaderCache* cache = BinaryShaderCache::Get();
		// Only a linked program has a binary to store.
		if (cache != nullptr && _program->IsLinked()) {
			cache->SaveToCache(name, version, _program.get());
		}
	}
}
