#pragma once

// The peer of the render queue benchmark (RenderQueueBenchmark.cpp): sprites drawn by hand through
// the configured renderer's own API, as a program without an engine would, and what the benchmark
// needs of that renderer around the engine's frame. Each build's RenderQueueBenchmark.cmake compiles
// its own side: RenderQueuePeer/GL.cpp or RenderQueuePeer/Vulkan.cpp.

#include "SpriteStage.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace SpritePeer
{
	/** The per-sprite data both sides stream each frame: the engine's instance layout, 112 bytes. */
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

	/** Sets the device state both sides draw under; once, after the stage was made. */
	void PrepareStage(SpriteBench::Stage& stage);
	/** Ends one engine frame as the peer ends its own: everything submitted has been handed to the device. */
	void FinishEngineFrame(SpriteBench::Stage& stage);

	/**
		The hand-written path: every sprite's instance data copied each frame into one buffer that the
		device reads (the preparation), then drawn with one instanced call.
	*/
	class HandWritten
	{
	public:
		virtual ~HandWritten() = default;
		/** Copies the sprites where the device reads them; the part compared with the engine's preparation. */
		virtual void Prepare() = 0;
		/**
			Where the device reads this frame's instances, room for all the sprites, until EndWrite():
			for a writer of its own order (Prepare() is BeginWrite(), one copy, EndWrite()).
		*/
		virtual Instance* BeginWrite() = 0;
		/** Hands what was written since BeginWrite() over to the device. */
		virtual void EndWrite() = 0;
		/** Draws what Prepare() copied and waits as FinishEngineFrame() does. */
		virtual void Draw() = 0;
		/** Draw calls of one frame. */
		virtual double DrawCalls() const = 0;
	};

	/** The peer for `sprites`, or null with `error` set when the renderer refuses it. */
	std::unique_ptr<HandWritten> Create(SpriteBench::Stage& stage, const std::vector<Instance>& sprites, std::string& error);
}
