/*
 * Draws a texture as a quad and supplies the steps other passes share for it. A command first gets
 * its program, which reserves its uniform memory, and only then can a quad be queued, since
 * queueing writes size, colour and texture rectangle into that program's uniforms. Program and
 * texture are compared with what the command already has, so repeating a setup each frame costs
 * little.
 */
#include "Zelk2/Rendering/RenderPass.h"

#include "Vorn/Graphics/Camera.h"
#include "Vorn/Graphics/Material.h"
#include "Vorn/Graphics/RHI/DrawFlags.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Graphics/RenderResources.h"
#include "Vorn/Graphics/Shader.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/Graphics/Viewport.h"

namespace Zelk2::Rendering
{
	bool UsePassProgram(Vorn::RenderCommand& command, Vorn::Shader* program)
	{
		Vorn::RHI::ShaderProgram* wanted = nullptr;
		if (program != nullptr) {
			wanted = program->GetShaderProgram();
			// A given program that did not link fails the call; the sprite program stands in only
			// for a null `program`.
			if (wanted != nullptr && !wanted->IsLinked()) {
				wanted = nullptr;
			}
		} else {
			wanted = Vorn::RenderResources::GetDefaultShaderProgram(Vorn::Material::ShaderProgramType::Sprite);
		}
		if (wanted == nullptr) {
			return false;
		}
		Vorn::Material& material = command.GetMaterial();
		if (material.GetShaderProgram() != wanted) {
			material.SetShaderProgram(wanted);
			material.ReserveUniformsDataMemory();
			// Four strip vertices make the quad's two triangles, with no vertex or index data
			// supplied here.
			command.GetGeometry().SetDrawParameters(Vorn::RHI::PrimitiveType::TriangleStrip, 0, 4);
			if (auto* sampler = material.shaderUniforms.GetUniform("uTexture")) {
				sampler->SetIntValue(0);
			}
		}
		return true;
	}

	bool UseMeshProgram(Vorn::RenderCommand& command, Vorn::Shader* program, std::initializer_list<const char*> samplers)
	{
		Vorn::RHI::ShaderProgram* wanted = (program != nullptr ? program->GetShaderProgram() : nullptr);
		if (wanted == nullptr || !wanted->IsLinked()) {
			return false;
		}
		Vorn::Material& material = command.GetMaterial();
		if (material.GetShaderProgram() != wanted) {
			material.SetShaderProgram(wanted);
			material.ReserveUniformsDataMemory();
			std::int32_t unit = 0;
			for (const char* name : samplers) {
				if (name != nullptr) {
					if (auto* sampler = material.shaderUniforms.GetUniform(name)) {
						sampler->SetIntValue(unit);
					}
				}
				// The unit advances even for a null name or a sampler the program lacks, so { "a",
				// nullptr, "b" } puts "b" on unit 2.
				unit++;
			}
		}
		return true;
	}

	void SetQuadMesh(Vorn::RenderCommand& command, const float* vertices, std::int32_t quadCount, std::uint32_t floatsPerVertex)
	{
		Vorn::Geometry& geometry = command.GetGeometry();
		geometry.SetPrimitiveType(Vorn::RHI::PrimitiveType::Triangles);
		geometry.SetNumElementsPerVertex(floatsPerVertex);
		geometry.SetFirstVertex(0);
		// Each quad has four vertices and six indices, two triangles sharing a diagonal: 3 quads
		// give 12 vertices and 18 indices.
		geometry.SetNumVertices(std::uint32_t(quadCount) * 4);
		geometry.SetHostVertexPointer(vertices);
		geometry.SetIndexDrawParameters(std::uint32_t(quadCount) * 6, 0);
		geometry.SetHostIndexPointer(Vorn::RenderResources::GetQuadIndices());
		command.SetTransformation();
	}

	void QueuePassQuad(Vorn::RenderCommand& command, const PassQuad& quad, Vorn::Texture*& lastTexture, Vorn::RenderQueue& queue)
	{
		// The program may have changed since the last draw, so the lookups are renewed before the
		// getters below use them. A uniform the program lacks is skipped.
		command.RefreshUniformLookups();
		if (auto* texRect = command.GetTexRectUniform()) {
			texRect->SetFloatValue(quad.TexRect.X, quad.TexRect.Y, quad.TexRect.Z, quad.TexRect.W);
		}
		if (auto* spriteSize = command.GetSpriteSizeUniform()) {
			spriteSize->SetFloatValue(quad.Size.X, quad.Size.Y);
		}
		if (auto* color = command.GetColorUniform()) {
			color->SetFloatValue(1.0f, 1.0f, 1.0f, 1.0f);
		}
		if (quad.Texture != lastTexture) {
			command.GetMaterial().SetTexture(0, quad.Texture);
			lastTexture = quad.Texture;
		}
		Vorn::Matrix4x4f transformation;
		// The fourth column holds the translation, so the quad is moved but not scaled; its size
		// goes through the uniform.
		transformation[3] = Vorn::Vector4f(quad.Position.X, quad.Position.Y, 0.0f, 1.0f);
		command.SetTransformation(transformation);
		// The queue receives the command's address, so the command must outlive its use there.
		queue.AddCommand(&command);
	}

	RenderPass::RenderPass() : _texture(nullptr), _lastTexture(nullptr) {}

	RenderPass::~RenderPass() = default;

	void RenderPass::Initialize(Vorn::Texture* texture, Vorn::Vector2f size, Vorn::Shader* program)
	{
		_texture = texture;
		_size = size;
		UsePassProgram(_renderCommand, program);
	}

	bool RenderPass::OnDraw(Vorn::RenderQueue& queue)
	{
		// Nothing is queued before Initialize() has supplied a texture and a usable program.
		if (_texture == nullptr || _renderCommand.GetMaterial().GetShaderProgram() == nullptr) {
			return false;
		}
		PassQuad quad;
		quad.Texture = _texture;
		quad.TexRect = Vorn::Vector4f(float(_texture->GetWidth()), float(_texture->GetHeight()), 0.0f, 0.0f);
		quad.Size = _size;
		QueuePassQuad(_renderCommand, quad, _lastTexture, queue);
		return true;
	}
}
