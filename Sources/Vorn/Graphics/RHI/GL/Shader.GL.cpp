#include "Vorn/Graphics/Shader.h"

#include "Vorn/Graphics/RHI/GL/GLShaderProgram.h"

namespace Vorn
{
	static_assert(std::uint32_t(Shader::Introspection::Enabled) == std::uint32_t(RHI::GL::GLShaderProgram::Introspection::Enabled));
	static_assert(std::uint32_t(Shader::Introspection::NoUniformsInBlocks) == std::uint32_t(RHI::GL::GLShaderProgram::Introspection::NoUniformsInBlocks));
	static_assert(std::uint32_t(Shader::Introspection::Disabled) == std::uint32_t(RHI::GL::GLShaderProgram::Introspection::Disabled));

	bool Shader::LoadFromRecord(const char* name, Introspection introspection, const ShaderCompiler::ProgramVariant& variant, std::int32_t batchSize)
	{
		// This build names nothing after the program: GL reports by handle.
		(void)name;
		RHI::GL::GLShaderProgram& program = *_program;
		program.Reset();
		program.SetBatchSize(batchSize);

		// A stage that does not compile is simply missing: linking then fails and says so.
		Haxel::Containers::StringView strings[MaxPrefixStrings];
		char buffer[DefinesBufferSize];
		std::int32_t count = BuildDefinesPrefix(strings, buffer, variant.vertexSource, batchSize);
		(void)program.AttachShaderFromStrings(RHI::GL::GLShaderProgram::ShaderType::Vertex, strings, count);
		count = BuildDefinesPrefix(strings, buffer, variant.fragmentSource, batchSize);
		(void)program.AttachShaderFromStrings(RHI::GL::GLShaderProgram::ShaderType::Fragment, strings, count);

		program.SetReflection(&variant);
		program.Link();
		program.SetIntrospection(RHI::GL::GLShaderProgram::Introspection(introspection));
		if (program.CheckLinking()) {
			program.DeleteAttachedShaders();
			program.ImportReflection();
		}
		return program.IsLinked();
	}
}
