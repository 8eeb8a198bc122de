// The engine's main performance figure: the CPU time of one frame of N sprites of one sheet, queued,
// sorted, batched, committed and drawn through the render queue, beside a hand-written instanced-quad
// renderer that streams the same per-sprite data into one vertex buffer and draws it with one
// instanced call, through the same GL driver. Both count the CPU time of the calling thread until
// glFinish() returns, so the driver's own work on that thread (llvmpipe shades vertices there) is on
// both sides; the rasteriser's threads are on neither. "draws" is the draw calls per frame,
// "prepare_ms" the part before the first draw call (queue, sort, batch and commit; the peer's copy).
// The OpenGL build only; without a display the SDL offscreen driver gives the context.

#include "BenchmarkSupport.h"
#include "SpriteStage.h"

#include "Vorn/Application.h"
#include "Vorn/Backends/SdlGfxDevice.h"
#include "Vorn/Graphics/Camera.h"
#include "Vorn/Graphics/RenderBuffersManager.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/RenderCommandPool.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Graphics/RenderResources.h"
#include "Vorn/Graphics/RHI/GL/GLStateCache.h"
#include "Vorn/Graphics/Shader.h"
#include "Vorn/Graphics/ShaderCatalogue.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/ServiceLocator.h"

#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

namespace
{
	using namespace Vorn;

	using SpriteBench::Stage;
	using SpriteBench::TargetSize;
	using SpriteBench::threadSeconds;

	/** The per-sprite data both renderers stream each frame: the engine's instance layout, 112 bytes. */
	struct Instance
	{
		float model[16];
		float color[4];
		float texRect[4];
		float size[2];
		float palOffset;
		float padding;
	};
	static_assert(sizeof(Instance) == 112);

	/** Sprites of a fixed layout: random places inside the target, sizes and colours, the whole sheet each. */
	std::vector<Instance> makeSprites(std::size_t count)
	{
		std::mt19937 random(11);
		std::vector<Instance> sprites(count);
		for (Instance& sprite : sprites) {
			std::memset(&sprite, 0, sizeof(sprite));
			sprite.model[0] = sprite.model[5] = sprite.model[10] = sprite.model[15] = 1.0f;
			// Inside the target: the software rasteriser's clipping is not what is measured.
			sprite.model[12] = float(8 + random() % (TargetSize - 16));
			sprite.model[13] = float(8 + random() % (TargetSize - 16));
			for (float& channel : sprite.color) {
				channel = float(random() % 256) / 255.0f;
			}
			sprite.color[3] = 1.0f;
			sprite.texRect[0] = 1.0f;
			sprite.texRect[2] = 1.0f;
			sprite.size[0] = float(2 + random() % 6);
			sprite.size[1] = float(2 + random() % 6);
		}
		return sprites;
	}

	/** The shared stage, with the GL state both renderers draw under. */
	Stage& glStage()
	{
		static Stage& stage = [] () -> Stage& {
			Stage& s = Stage::get();
			if (s.IsValid()) {
				RHI::GL::GLViewport::SetRect(Recti(0, 0, TargetSize, TargetSize));
				RHI::GL::GLDepthTest::Enable();
			}
			return s;
		}();
		return stage;
	}

	void Sprites_Engine(benchmark::State& state)
	{
		Stage& stage = glStage();
		if (!stage.IsValid()) {
			state.SkipWithError("no OpenGL context");
			return;
		}
		const std::vector<Instance> sprites = makeSprites(std::size_t(state.range(0)));
		std::vector<std::unique_ptr<RenderCommand>> commands;
		commands.reserve(sprites.size());
		for (std::size_t i = 0; i < sprites.size(); i++) {
			const Instance& sprite = sprites[i];
			RenderCommand& command = *commands.emplace_back(std::make_unique<RenderCommand>());
			Material& material = command.GetMaterial();
			material.SetShader(&stage.SpriteShader());
			material.ReserveUniformsDataMemory();
			material.SetTexture(0, &stage.Sheet());
			command.GetGeometry().SetDrawParameters(RHI::PrimitiveType::TriangleStrip, 0, 4);
			command.GetInstanceBlock();
			command.GetColorUniform()->SetFloatVector(sprite.color);
			command.GetTexRectUniform()->SetFloatVector(sprite.texRect);
			command.GetSpriteSizeUniform()->SetFloatVector(sprite.size);
			Matrix4x4f model;
			std::memcpy(&model, sprite.model, sizeof(sprite.model));
			command.SetTransformation(model);
			command.SetVisitOrder(std::uint16_t(i + 1));
		}

		RenderQueue queue;
		RenderBuffersManager& buffers = *RenderResources::GetBuffersManager();
		RenderCommandPool& pool = *RenderResources::GetRenderCommandPool();
		double draws = 0.0;
		double prepare = 0.0;
		for (auto _ : state) {
			RenderQueue::GetDrawCounters() = RenderQueue::DrawCounters{true, 0.0, 0.0};
			const double start = threadSeconds();
			for (const auto& command : commands) {
				queue.AddCommand(command.get());
			}
			queue.SortAndCommit();
			buffers.FlushUnmap();
			prepare += threadSeconds() - start;
			RenderResources::UpdateCameraUniforms();
			queue.Draw();
			buffers.Remap();
			queue.Clear();
			pool.Reset();
			glFinish();
			buffers.WaitForCurrentSection();
			state.SetIterationTime(threadSeconds() - start);
			draws = RenderQueue::GetDrawCounters().draws;
		}
		RenderQueue::GetDrawCounters() = RenderQueue::DrawCounters{};
		state.counters["draws"] = draws;
		state.counters["prepare_ms"] = benchmark::Counter(prepare * 1000.0, benchmark::Counter::kAvgIterations);
		state.counters["sprites"] = double(sprites.size());
	}

	constexpr const char* HandWrittenVertex = R"(#version 330 core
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

	constexpr const char* HandWrittenFragment = R"(#version 330 core
uniform sampler2D uTexture;
in vec2 vTexCoords;
in vec4 vColor;
out vec4 fragColor;
void main()
{
	fragColor = texture(uTexture, vTexCoords) * vColor;
}
)";

	GLuint compile(GLenum type, const char* source)
	{
		const GLuint shader = glCreateShader(type);
		glShaderSource(shader, 1, &source, nullptr);
		glCompileShader(shader);
		return shader;
	}

	/**
		The peer: one program reading every sprite as instance attributes from one buffer, refilled
		each frame (orphaned, then written), and one instanced draw of four-vertex strips.
	*/
	void Sprites_HandWritten(benchmark::State& state)
	{
		Stage& stage = glStage();
		if (!stage.IsValid()) {
			state.SkipWithError("no OpenGL context");
			return;
		}
		const std::vector<Instance> sprites = makeSprites(std::size_t(state.range(0)));

		const GLuint program = glCreateProgram();
		const GLuint vertex = compile(GL_VERTEX_SHADER, HandWrittenVertex);
		const GLuint fragment = compile(GL_FRAGMENT_SHADER, HandWrittenFragment);
		glAttachShader(program, vertex);
		glAttachShader(program, fragment);
		glLinkProgram(program);
		GLint linked = GL_FALSE;
		glGetProgramiv(program, GL_LINK_STATUS, &linked);
		if (linked == GL_FALSE) {
			state.SkipWithError("the hand-written program does not link");
			return;
		}
		Camera camera;
		camera.SetOrthoProjection(0.0f, float(TargetSize), 0.0f, float(TargetSize));
		glUseProgram(program);
		glUniformMatrix4fv(glGetUniformLocation(program, "uProjectionMatrix"), 1, GL_FALSE, camera.GetProjection().Data());
		glUniformMatrix4fv(glGetUniformLocation(program, "uViewMatrix"), 1, GL_FALSE, camera.GetView().Data());
		glUniform1i(glGetUniformLocation(program, "uTexture"), 0);

		GLuint vertexArray = 0;
		GLuint buffer = 0;
		glGenVertexArrays(1, &vertexArray);
		glGenBuffers(1, &buffer);
		glBindVertexArray(vertexArray);
		glBindBuffer(GL_ARRAY_BUFFER, buffer);
		const GLsizeiptr bytes = GLsizeiptr(sprites.size() * sizeof(Instance));
		glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
		for (GLuint column = 0; column < 4; column++) {
			glEnableVertexAttribArray(column);
			glVertexAttribPointer(column, 4, GL_FLOAT, GL_FALSE, sizeof(Instance), reinterpret_cast<const void*>(column * 16));
			glVertexAttribDivisor(column, 1);
		}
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

		double prepare = 0.0;
		for (auto _ : state) {
			const double start = threadSeconds();
			glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
			void* mapped = glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
			std::memcpy(mapped, sprites.data(), std::size_t(bytes));
			glUnmapBuffer(GL_ARRAY_BUFFER);
			prepare += threadSeconds() - start;
			glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(sprites.size()));
			glFinish();
			state.SetIterationTime(threadSeconds() - start);
		}
		state.counters["draws"] = 1.0;
		state.counters["prepare_ms"] = benchmark::Counter(prepare * 1000.0, benchmark::Counter::kAvgIterations);
		state.counters["sprites"] = double(sprites.size());

		// Back to what the engine's records say GL holds.
		glBindVertexArray(0);
		glBindBuffer(GL_ARRAY_BUFFER, 0);
		glDeleteBuffers(1, &buffer);
		glDeleteVertexArrays(1, &vertexArray);
		glUseProgram(0);
		glDeleteProgram(program);
		glDeleteShader(vertex);
		glDeleteShader(fragment);
		RHI::GL::GLTexture::ResetBindings();
		RHI::GL::GLBufferObject::ResetBindings();
		RHI::GL::GLShaderProgram::ResetBoundProgram();
		RHI::GL::GLVertexArrayObject::ResetBinding();
	}
}

int main(int argc, char** argv)
{
	// Size by size, the peer runs right after the engine: on a shared machine whose load changes
	// during the run, both sides of one ratio are then timed under the same load. Registered as two
	// families, all the engine's sizes would run first and the peer's several seconds later.
	for (const std::int64_t sprites : {1000, 10000, 50000}) {
		benchmark::RegisterBenchmark("Sprites_Engine", Sprites_Engine)->Arg(sprites)->UseManualTime()->Unit(benchmark::kMillisecond);
		benchmark::RegisterBenchmark("Sprites_HandWritten", Sprites_HandWritten)->Arg(sprites)->UseManualTime()->Unit(benchmark::kMillisecond);
	}
	return Benchmarks::RunWithRatios(argc, argv, "Engine", "Engine CPU time per frame / hand-written instanced quads (below 1: the engine is faster)");
}
