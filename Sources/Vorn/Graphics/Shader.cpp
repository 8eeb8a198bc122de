/*
 * Ties a backend program's lifetime to the records RenderResources keeps under its address, and
 * prepares the texts placed ahead of a stage's source. Those records are dropped before the
 * program is reset or destroyed.
 */
#include "Vorn/Graphics/Shader.h"

#include "Shared/Base/Format.h"
#include "Vorn/Graphics/RenderResources.h"

#include <cstring>

namespace Vorn
{
	namespace
	{
		/** Numbering of compiler messages from the caller's own first line. */
		constexpr char LineDirective[] = "#line 0\n";
	}

	Shader::Shader(const ShaderCompiler::Program& program)
		: Object(ObjectType::Shader), _program(std::make_unique<RHI::ShaderProgram>()), _renderMode(std::uint32_t(program.reserved))
	{
	}

	Shader::~Shader()
	{
		// The members are destroyed after this body, so the program still exists while its address
		// serves as the key.
		RenderResources::UnregisterBatchedShader(_program.get());
		RenderResources::RemoveCameraUniformData(_program.get());
	}

	void Shader::ResetProgram(RHI::ShaderProgram& program)
	{
		using Status = RHI::ShaderProgram::Status;
		const Status status = program.GetStatus();
		if (status == Status::LinkingFailed || status == Status::Linked || status == Status::LinkedWithIntrospection) {
			RenderResources::RemoveCameraUniformData(&program);
			RenderResources::UnregisterBatchedShader(&program);
		}
		program.Reset();
	}

	// A batch size of 64 with a source gives three entries: "#define BATCH_SIZE (64)\n", the line
	// directive and the source.
	std::int32_t Shader::BuildDefinesPrefix(Haxel::Containers::StringView* strings, char* buffer, const char* source, std::int32_t batchSize)
	{
		std::int32_t count = 0;
		if (batchSize > 0) {
			const std::size_t length = Haxel::formatInto(buffer, DefinesBufferSize, "#define {} ({})\n", "BATCH_SIZE", batchSize);
			// The view points into `buffer`, which must outlive the use of `strings`.
			strings[count++] = Haxel::Containers::StringView(buffer, length);
		}
		strings[count++] = Haxel::Containers::StringView(LineDirective, sizeof(LineDirective) - 1, Haxel::Containers::StringViewFlags::NullTerminated);
		if (source != nullptr) {
			strings[count++] = Haxel::Containers::StringView(source, std::strlen(source), Haxel::Containers::StringViewFlags::NullTerminated);
		}
		return count;
	}
}
