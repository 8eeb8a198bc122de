/*
 * Builds a shader from a catalogue entry by trying the binary cache first and the catalogue's
 * record second, storing a freshly compiled result under the same name and version. Most of the
 * code picks the starting batch size for a batched program, and a retry loop then lowers it until
 * the record loads. The function at the end stands apart: it gives a program's attributes their
 * place in a vertex.
 */
#include "Zelk2/Rendering/ShaderCompilation.h"

#include "Shared/Base/Log.h"
#include "Vorn/Application.h"
#include "Vorn/Graphics/RHI/RhiCapabilitiesBase.h"
#include "Vorn/Graphics/ShaderCatalogue.h"
#include "Vorn/ServiceLocator.h"

#include <algorithm>

using Vorn::RHI::RhiCapabilitiesBase;

namespace Zelk2::Rendering
{
	std::unique_ptr<Vorn::Shader> CompileShader(const char* shaderName, const ShaderCompiler::Program& program, const char* define,
		Vorn::Shader::Introspection introspection)
	{
		const ShaderCompiler::ProgramVariant* variant = ShaderCompiler::FindVariant(program, define);
		auto shader = std::make_unique<Vorn::Shader>(program);
		if (variant == nullptr) {
			// A defect of the built-in catalogue or of its caller: nothing can be compiled, and the
			// shader stays unlinked (it draws nothing) rather than compiling the wrong variant.
			LOGF("Shader \"{}\" has no variant \"{}\"", program.name, define != nullptr && define[0] != '\0' ? define : "(base)");
			return shader;
		}

		if (shader->LoadFromCache(shaderName, ShaderVersion, introspection, *variant)) {
			return shader;
		}
		// Programs that are not batched have no size to search for, so they get a single attempt
		// with -1.
		if (introspection != Vorn::Shader::Introspection::NoUniformsInBlocks) {
			if (shader->LoadFromRecord(shaderName, introspection, *variant, -1)) {
				shader->SaveToCache(shaderName, ShaderVersion);
			}
			return shader;
		}

		const RhiCapabilitiesBase& capabilities = Vorn::ServiceLocator::Get().GetRhiCapabilities();
		const std::int32_t maxBlockSize = capabilities.GetValue(RhiCapabilitiesBase::IntValues::MaxUniformBlockSize);
		const std::int32_t alignment = capabilities.GetValue(RhiCapabilitiesBase::IntValues::UniformBufferOffsetAlignment);
		const std::int32_t deviceBatchSize = capabilities.GetValue(RhiCapabilitiesBase::IntValues::FixedBatchSize);
		const std::uint32_t configuredBatchSize = Vorn::GetApplication().GetAppConfiguration().fixedBatchSize;

		std::int32_t batchSize;
		bool giveUp = false;
		if (configuredBatchSize != 0) {
			// The clamp keeps the conversion to a signed value from turning negative.
			batchSize = std::int32_t(std::min<std::uint32_t>(configuredBatchSize, 0x7FFFFFFF));
		} else if (maxBlockSize > 65535) {
			// With blocks this large no size is derived from the stride: the device's fixed size
			// is taken, or one attempt is made with -1.
			if (deviceBatchSize <= 0) {
				if (shader->LoadFromRecord(shaderName, introspection, *variant, -1)) {
					shader->SaveToCache(shaderName, ShaderVersion);
				}
				return shader;
			}
			batchSize = deviceBatchSize;
		} else {
			std::int32_t stride = 0;
			for (std::uint64_t i = 0; i < variant->blockCount; i++) {
				if (variant->blocks[i].arrayStride != 0) {
					stride = std::int32_t(variant->blocks[i].arrayStride);
					break;
				}
			}
			std::int32_t maxBatchSize;
			if (stride <= 0) {
				HX_LOG_AT(Assert, "Shader \"{}\" has no instance array: instanceStride > 0", shaderName);
				maxBatchSize = -1;
				giveUp = (deviceBatchSize <= 0);
			} else {
				// The outer modulo makes the padding 0 when the stride is already aligned. Stride
				// 112 with alignment 256 gives 144 bytes of padding, so a block of 65535 bytes
				// holds 65535 / 256 = 255 instances.
				const std::int32_t padding = (alignment > 0 ? (alignment - stride % alignment) % alignment : 0);
				maxBatchSize = std::max(maxBlockSize, 0) / (stride + padding);
				if (deviceBatchSize > 0 && deviceBatchSize < maxBatchSize) {
					maxBatchSize = deviceBatchSize;
				}
				LOGI("Shader \"{}\" - instance stride: {} + {} align bytes, max batch size: {}", shaderName, stride, padding, maxBatchSize);
			}
			if (deviceBatchSize > 0 && (deviceBatchSize < maxBatchSize || maxBatchSize <= 0)) {
				batchSize = deviceBatchSize;
				giveUp = false;
			} else {
				batchSize = maxBatchSize;
			}
		}

		// A start of 255 goes on to 254, 253 and so on, ending after size 1 fails. A start of 0 or
		// -1 gets one attempt. A shader that never loads is returned without being cached.
		while (!shader->LoadFromRecord(shaderName, introspection, *variant, batchSize)) {
			if (giveUp || batchSize <= 1) {
				return shader;
			}
			batchSize--;
			LOGW("Failed to compile the shader, recompiling with batch size: {}", batchSize);
		}
		shader->SaveToCache(shaderName, ShaderVersion);
		return shader;
	}

	void BindVertexLayout(Vorn::Shader& shader, std::uint32_t stride, std::initializer_list<VertexAttribute> layout)
	{
		Vorn::RHI::ShaderProgram* program = shader.GetShaderProgram();
		if (program == nullptr) {
			return;
		}
		for (const VertexAttribute& attribute : layout) {
			if (auto* found = program->GetAttribute(attribute.Name); found != nullptr) {
				found->SetVboParameters(std::int32_t(stride), reinterpret_cast<const void*>(std::uintptr_t(attribute.Offset)));
			}
		}
	}
}
