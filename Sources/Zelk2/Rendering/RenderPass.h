#pragma once

// A pass that draws one texture as a quad: the antialias stage of the upscale pass, and the shared
// steps of every full-target pass of the level (the upscale, blur, combine and copy passes): giving
// a pass's command its program and queueing the quad.

#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/SceneNode.h"
#include "Vorn/Primitives/Vector2.h"
#include "Vorn/Primitives/Vector4.h"

#include <cstdint>
#include <initializer_list>
#include <memory>

namespace Vorn
{
	class Camera;
	class Shader;
	class Texture;
	class Viewport;
}

namespace Zelk2::Rendering
{
	/**
		Makes `command` draw a quad of four strip vertices with `program`, or with the engine's sprite
		program when `program` is null, "uTexture" reading unit 0. Only a change of program sets the
		command up again. False when there is no usable program: the command must not be queued then.
	*/
	bool UsePassProgram(Vorn::RenderCommand& command, Vorn::Shader* program);

	/**
		Makes `command` draw with the mesh program `program`, its samplers named in `samplers` on
		units 0, 1, ... (a null name leaves its unit out). Only a change of program sets the command up
		again. False when the program is missing or did not link.
	*/
	bool UseMeshProgram(Vorn::RenderCommand& command, Vorn::Shader* program, std::initializer_list<const char*> samplers);

	/**
		Makes `command` draw `quadCount` quads of `vertices` (`floatsPerVertex` floats a vertex, four
		vertices a quad, copied at the commit) through the render resources' shared quad indices, with
		the identity transformation.
	*/
	void SetQuadMesh(Vorn::RenderCommand& command, const float* vertices, std::int32_t quadCount, std::uint32_t floatsPerVertex);

	/** What a pass draws: a quad of `size` at `position` showing `texRect` of `texture`. */
	struct PassQuad
	{
		Vorn::Texture* Texture = nullptr;
		Vorn::Vector4f TexRect = Vorn::Vector4f(1.0f, 0.0f, 1.0f, 0.0f);
		Vorn::Vector2f Size;
		Vorn::Vector2f Position;
	};

	/**
		Queues `command` drawing `quad` in white. The texture of unit 0 is replaced only when it is
		not `lastTexture`, which then remembers it.
	*/
	void QueuePassQuad(Vorn::RenderCommand& command, const PassQuad& quad, Vorn::Texture*& lastTexture, Vorn::RenderQueue& queue);

	/** A plain quad of a texture: the upscale pass's antialias stage. Main thread. */
	class RenderPass : public Vorn::SceneNode
	{
	public:
		RenderPass();
		~RenderPass() override;

		/** Draws `texture` over `size` with `program` (null: the sprite program). */
		void Initialize(Vorn::Texture* texture, Vorn::Vector2f size, Vorn::Shader* program);
		bool OnDraw(Vorn::RenderQueue& queue) override;

		Vorn::Texture* GetTexture() const noexcept
		{
			return _texture;
		}
		Vorn::Vector2f GetSize() const noexcept
		{
			return _size;
		}
		Vorn::RenderCommand& GetRenderCommand() noexcept
		{
			return _renderCommand;
		}

	private:
		Vorn::Texture* _texture;
		Vorn::Texture* _lastTexture;
		std::unique_ptr<Vorn::Viewport> _view;
		std::unique_ptr<Vorn::Camera> _camera;
		Vorn::RenderCommand _renderCommand;
		Vorn::Vector2f _size;
	};
}
