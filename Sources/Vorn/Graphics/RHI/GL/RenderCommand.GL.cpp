// The OpenGL calls of one render command's draw, in a fixed order: textures, program, uniform
// blocks, plain uniforms, scissor, vertex layout, draw call. Every bind goes through the backend's
// records, so what is bound already costs nothing.

#include "Vorn/Graphics/RenderCommand.h"

#include "Vorn/Graphics/RHI/GL/GLShaderProgram.h"
#include "Vorn/Graphics/RHI/GL/GLStateCache.h"
#include "Vorn/Graphics/RHI/GL/GLTexture.h"
#include "Vorn/Graphics/RHI/GL/RenderVaoPool.h"

#include <epoxy/gl.h>

namespace Vorn
{
	namespace
	{
		using namespace RHI::GL;

		void bindTextures(const Material& material)
		{
			for (std::uint32_t unit = 0; unit < material.GetNumTextures(); unit++) {
				if (GLTexture* texture = material.GetTexture(unit); texture != nullptr) {
					texture->Bind(unit);
				} else {
					// An empty unit is bound to 0, so that the shader cannot sample a texture left
					// there by an earlier draw.
					GLTexture::BindHandle(GLTexture::Texture2D, 0, unit);
				}
			}
		}

		// The blocks lie back to back in one buffer range, in the order GetCaches() yields them.
		// With a range offset of 256 and used sizes of 256 and 512, they are bound at 256 and 512.
		// Whatever fills the buffer must keep the same order and sizes, and each used size must
		// leave the next offset on GL's uniform-buffer alignment.
		void bindUniformBlocks(GLShaderUniformBlocks& blocks)
		{
			const GLBufferRange& range = blocks.GetUniformRange();
			if (range.object == nullptr) {
				return;
			}
			range.object->Bind();
			std::int64_t offset = range.offset;
			for (auto& entry : blocks.GetCaches()) {
				GLUniformBlockCache& block = entry.value;
				const std::uint32_t index = block.GetIndex();
				// The program's block and the buffer range must name the same binding point, or
				// the block would read other data.
				block.GetUniformBlock()->SetBlockBinding(index);
				range.object->BindBufferRange(index, offset, block.GetUsedSize());
				offset += block.GetUsedSize();
			}
		}

		/** The vertex format of a draw without a vertex buffer: no attributes, the index buffer only. */
		GLVertexFormat emptyFormat;
	}

	void RenderCommand::Issue()
	{
		if (_geometry.GetNumVertices() == 0 && _geometry.GetNumIndices() == 0) {
			return;
		}
		GLShaderProgram* program = _material.GetShaderProgram();
		if (program == nullptr) {
			return;
		}

		bindTextures(_material);
		// Must precede CommitUniforms(), whose glUniform calls write to the program in use.
		program->Use();
		bindUniformBlocks(_material.shaderUniformBlocks);
		_material.shaderUniforms.CommitUniforms();

		// Saved here and put back at the end, so this command's rectangle does not clip the next
		// one. An empty rectangle leaves the current scissor state in force.
		const GLScissorTest::State scissorState = GLScissorTest::GetState();
		if (_scissorRect.W > 0 && _scissorRect.H > 0) {
			GLScissorTest::Enable(_scissorRect);
		}

		const Geometry::Parameters& vboParams = _geometry.GetVboParamsInUse();
		const Geometry::Parameters& iboParams = _geometry.GetIboParamsInUse();
		// This is a reference to the program's own format, so the buffers set below stay in it
		// until another draw replaces them.
		GLVertexFormat& format = (vboParams.object != nullptr ? program->GetVertexFormat() : emptyFormat);
		if (vboParams.object != nullptr) {
			for (std::uint32_t i = 0; i < GLVertexFormat::MaxAttributes; i++) {
				if (format[i].IsEnabled()) {
					format[i].SetVbo(vboParams.object);
				}
			}
		}
		// Set before BindVao(), which uses the index buffer both to find the array and to bind it.
		format.SetIbo(iboParams.object);
		if (RenderVaoPool* vaoPool = RenderVaoPool::Get(); vaoPool != nullptr) {
			vaoPool->BindVao(format);
		}
		if (_geometry.GetVboParams().object != nullptr) {
			_geometry.GetVboParams().object->Bind();
		}

		// An element is four bytes. Eight elements make a 32-byte vertex, so a byte offset of 960
		// is vertex 30, and a first vertex of 4 gives 34. The division truncates, so the offset
		// must be a multiple of the vertex size; the zero test avoids dividing by 0.
		const std::uint32_t vertexBytes = _geometry.GetNumElementsPerVertex() * 4;
		const GLint baseVertex = GLint((vertexBytes > 0 ? vboParams.offset / vertexBytes : 0) + _geometry.GetFirstVertex());
		const GLenum primitive = _geometry.GetPrimitiveType();
		// A negative count draws nothing although the state is already bound, 0 makes a plain draw
		// and anything above 0 an instanced one.
		if (_instanceCount >= 0) {
			if (_geometry.GetNumIndices() > 0) {
				// Indices are 16 bits wide, hence the 2: first index 6 lies 12 bytes past the
				// buffer offset. GL takes this byte offset in the form of a pointer.
				const std::uintptr_t indexOffset = iboParams.offset + std::uintptr_t(_geometry.GetFirstIndex()) * 2;
				const void* indices = reinterpret_cast<const void*>(indexOffset);
				const GLsizei count = GLsizei(_geometry.GetNumIndices());
				if (_instanceCount > 0) {
					glDrawElementsInstancedBaseVertex(primitive, count, GL_UNSIGNED_SHORT, indices, _instanceCount, baseVertex);
				} else {
					glDrawElementsBaseVertex(primitive, count, GL_UNSIGNED_SHORT, indices, baseVertex);
				}
			} else {
				const GLsizei count = GLsizei(_geometry.GetNumVertices());
				if (_instanceCount > 0) {
					glDrawArraysInstanced(primitive, baseVertex, count, _instanceCount);
				} else {
					glDrawArrays(primitive, baseVertex, count);
				}
			}
		}

		GLScissorTest::SetState(scissorState);
	}
}
