// The OpenGL build's hand-written sprites: one program reading every sprite as instance attributes
// from one buffer, refilled each frame (orphaned, then written through a mapping), and one instanced
// draw of four-vertex strips. Both sides count the CPU time of the calling thread until glFinish()
// returns, so the driver's work on that thread (llvmpipe shades vertices there) is on both sides.

#include "../RenderQueuePeer.h"

#include "Vorn/Graphics/Camera.h"
#include "Vorn/Graphics/RHI/GL/GLBufferObject.h"
#include "Vorn/Graphics/RHI/GL/GLShaderProgram.h"
#include "Vorn/Graphics/RHI/GL/GLStateCache.h"
#include "Vorn/Graphics/RHI/GL/GLTexture.h"
#include "Vorn/Graphics/RHI/GL/GLVertexArrayObject.h"

#include <epoxy/gl.h>

#include <cstring>

namespace SpritePeer
{
	namespace
	{
		using namespace Vorn;

		// The quad has no vertex buffer: the corner comes from the vertex index, so indices 0, 1,
		// 2, 3 give (1,0), (1,1), (0,0), (0,1), the order a four-vertex strip needs. Subtracting
		// 0.5 centres the quad on the model's origin. aTexRect holds scale and offset per axis, x
		// and y for u, z and w for v. The locations must match those enabled in the constructor.
		constexpr const char* VertexText = R"(#version 330 core
layout(location = 0) in vec4 aModel0;
layout(location = 1) in vec4 aModel1;
layout(location = 2) in vec4 aModel2;
layout(location = 3) in vec4 aModel3;
layout(location = 4) in vec4 aColor;
layout(location = 5) in vec4 aTexRect;
layout(location = 6) in vec2 aSize;
uniform mat4 uProjectionMatrix;
uniform mat4 uViewMatrix;
out vec2 vTexCoords;
out vec4 vColor;
void main()
{
	vec2 corner = vec2(1.0 - float(gl_VertexID >> 1), float(gl_VertexID % 2));
	mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
	gl_Position = uProjectionMatrix * uViewMatrix * model * vec4((corner - 0.5) * aSize, 0.0, 1.0);
	vTexCoords = vec2(corner.x * aTexRect.x + aTexRect.y, corner.y * aTexRect.z + aTexRect.w);
	vColor = aColor;
}
)";

		constexpr const char* FragmentText = R"(#version 330 core
uniform sampler2D uTexture;
in vec2 vTexCoords;
in vec4 vColor;
out vec4 fragColor;
void main()
{
	fragColor = texture(uTexture, vTexCoords) * vColor;
}
)";

		// The compile status is not read here; a shader that fails to compile makes the link fail,
		// which IsLinked() reports.
		GLuint compile(GLenum type, const char* source)
		{
			const GLuint shader = glCreateShader(type);
			glShaderSource(shader, 1, &source, nullptr);
			glCompileShader(shader);
			return shader;
		}

		// Prepare() and Draw() bind nothing themselves. They rely on the program, vertex array,
		// array buffer and texture the constructor left bound, so nothing else may change those
		// bindings while this object is in use.
		class GLHandWritten final : public HandWritten
		{
		public:
			GLHandWritten(SpriteBench::Stage& stage, const std::vector<Instance>& sprites) : _sprites(sprites)
			{
				_program = glCreateProgram();
				_vertex = compile(GL_VERTEX_SHADER, VertexText);
				_fragment = compile(GL_FRAGMENT_SHADER, FragmentText);
				glAttachShader(_program, _vertex);
				glAttachShader(_program, _fragment);
				glLinkProgram(_program);
				GLint linked = GL_FALSE;
				glGetProgramiv(_program, GL_LINK_STATUS, &linked);
				_linked = (linked != GL_FALSE);
				// The buffer and vertex array names stay 0 here, and GL ignores 0 when the
				// destructor deletes them.
				if (!_linked) {
					return;
				}
				Camera camera;
				camera.SetOrthoProjection(0.0f, float(SpriteBench::TargetSize), 0.0f, float(SpriteBench::TargetSize));
				// glUniform calls act on the program in use, so it must be current first. The
				// camera is fixed, so the uniforms are set just once.
				glUseProgram(_program);
				glUniformMatrix4fv(glGetUniformLocation(_program, "uProjectionMatrix"), 1, GL_FALSE, camera.GetProjection().Data());
				glUniformMatrix4fv(glGetUniformLocation(_program, "uViewMatrix"), 1, GL_FALSE, camera.GetView().Data());
				glUniform1i(glGetUniformLocation(_program, "uTexture"), 0);

				glGenVertexArrays(1, &_vertexArray);
				glGenBuffers(1, &_buffer);
				glBindVertexArray(_vertexArray);
				glBindBuffer(GL_ARRAY_BUFFER, _buffer);
				_bytes = GLsizeiptr(sprites.size() * sizeof(Instance));
				glBufferData(GL_ARRAY_BUFFER, _bytes, nullptr, GL_STREAM_DRAW);
				// A mat4 attribute takes four locations, one per column, at byte offsets 0, 16, 32
				// and 48. Each pointer call records the buffer bound at that moment, so the buffer
				// must be bound before this loop.
				for (GLuint column = 0; column < 4; column++) {
					glEnableVertexAttribArray(column);
					glVertexAttribPointer(column, 4, GL_FLOAT, GL_FALSE, sizeof(Instance), reinterpret_cast<const void*>(std::uintptr_t(column) * 16));
					// A divisor of 1 advances the attribute once per instance, so all four corners
					// read the same sprite.
					glVertexAttribDivisor(column, 1);
				}
				// By the struct's layout these offsets are 64, 80 and 96; palOffset is not read by
				// this program.
				const struct
				{
					GLuint location;
					GLint size;
					std::size_t offset;
				} attributes[] = {{4, 4, offsetof(Instance, color)}, {5, 4, offsetof(Instance, texRect)}, {6, 2, offsetof(Instance, size)}};
				for (const auto& attribute : attributes) {
					glEnableVertexAttribArray(attribute.location);
					glVertexAttribPointer(attribute.location, attribute.size, GL_FLOAT, GL_FALSE, sizeof(Instance),
						reinterpret_cast<const void*>(attribute.offset));
					glVertexAttribDivisor(attribute.location, 1);
				}
				glActiveTexture(GL_TEXTURE0);
				glBindTexture(GL_TEXTURE_2D, stage.Sheet().GetGLTexture()->GetGLHandle());
			}

			~GLHandWritten() override
			{
				// Back to what the engine's records say GL holds.
				glBindVertexArray(0);
				glBindBuffer(GL_ARRAY_BUFFER, 0);
				glDeleteBuffers(1, &_buffer);
				glDeleteVertexArrays(1, &_vertexArray);
				glUseProgram(0);
				glDeleteProgram(_program);
				glDeleteShader(_vertex);
				glDeleteShader(_fragment);
				// The raw GL calls of this class went past the engine's wrappers, so their binding
				// records are reset too.
				RHI::GL::GLTexture::ResetBindings();
				RHI::GL::GLBufferObject::ResetBindings();
				RHI::GL::GLShaderProgram::ResetBoundProgram();
				RHI::GL::GLVertexArrayObject::ResetBinding();
			}

			bool IsLinked() const noexcept
			{
				return _linked;
			}

			void Prepare() override
			{
				std::memcpy(BeginWrite(), _sprites.data(), std::size_t(_bytes));
				EndWrite();
			}

			Instance* BeginWrite() override
			{
				// Giving the same buffer name new storage lets the driver keep the old one for a
				// draw still reading it, instead of waiting. The old contents are lost, so every
				// instance has to be written again each frame.
				glBufferData(GL_ARRAY_BUFFER, _bytes, nullptr, GL_STREAM_DRAW);
				return static_cast<Instance*>(glMapBufferRange(GL_ARRAY_BUFFER, 0, _bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
			}

			void EndWrite() override
			{
				// GL refuses to draw from a buffer that is still mapped this way, so this must
				// come before Draw().
				glUnmapBuffer(GL_ARRAY_BUFFER);
			}

			void Draw() override
			{
				glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(_sprites.size()));
				glFinish();
			}

			double DrawCalls() const override
			{
				return 1.0;
			}

		private:
			// Not a copy: the caller's vector must outlive this object and keep its size, since
			// _bytes is computed once. 1,000 sprites make 112,000 bytes.
			const std::vector<Instance>& _sprites;
			GLuint _program = 0;
			GLuint _vertex = 0;
			GLuint _fragment = 0;
			GLuint _vertexArray = 0;
			GLuint _buffer = 0;
			GLsizeiptr _bytes = 0;
			bool _linked = false;
		};
	}

	void PrepareStage(SpriteBench::Stage& stage)
	{
		(void)stage;
		RHI::GL::GLViewport::SetRect(Recti(0, 0, SpriteBench::TargetSize, SpriteBench::TargetSize));
		RHI::GL::GLDepthTest::Enable();
	}

	void FinishEngineFrame(SpriteBench::Stage& stage)
	{
		(void)stage;
		glFinish();
	}

	// Needs the stage's GL context to be current. On a failed link the half-made peer is destroyed
	// on return, which also undoes its bindings.
	std::unique_ptr<HandWritten> Create(SpriteBench::Stage& stage, const std::vector<Instance>& sprites, std::string& error)
	{
		auto peer = std::make_unique<GLHandWritten>(stage, sprites);
		if (!peer->IsLinked()) {
			error = "the hand-written program does not link";
			return nullptr;
		}
		return peer;
	}
}
