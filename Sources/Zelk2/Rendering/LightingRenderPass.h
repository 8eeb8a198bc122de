#pragma once

// The light map of a view: every light the level's actors emit this frame becomes a quad (a point
// light) or a ring of quads (a ring light) that adds its intensity and brightness to the map, which
// starts at the view's ambient light (the lighting viewport's clear colour).

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Graphics/SceneNode.h"
#include "Vorn/Primitives/Rect.h"
#include "Zelk2/Actors/LightEmitter.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class RenderCommand;
}

namespace Zelk2::Rendering
{
	class PlayerViewport;

	/** The root of a view's lighting viewport; owned by the player viewport. Main thread. */
	class LightingRenderPass : public Vorn::SceneNode
	{
	public:
		/** Floats of one vertex: position, near and ring radius over the far radius, intensity, brightness, and the corner relative to the light. */
		static constexpr std::uint32_t FloatsPerVertex = 8;
		/** Ring lights are cut into at least and at most this many segments. */
		static constexpr std::int32_t MinRingSegments = 8;
		static constexpr std::int32_t MaxRingSegments = 64;

		explicit LightingRenderPass(PlayerViewport* owner);
		~LightingRenderPass() override;

		bool OnDraw(Vorn::RenderQueue& queue) override;

		/**
			Appends the quads of `light` seen in `view` to `vertices`; a light of no reach or no strength,
			or out of the view, adds nothing. Returns the quads added.
		*/
		static std::int32_t AppendLight(const Actors::LightEmitter& light, const Vorn::Rectf& view, Haxel::Containers::SmallVectorImpl<float>& vertices);
		/** The segments of a ring light of `farRadius` reaching `ringRadius` (its extent) farther. */
		static std::int32_t RingSegments(float farRadius, float ringRadius) noexcept;

		/** The lights gathered in the last draw. */
		const Haxel::Containers::SmallVectorImpl<Actors::LightEmitter>& GetLights() const noexcept
		{
			return _lights;
		}
		/** The vertices of the last draw. */
		const Haxel::Containers::SmallVectorImpl<float>& GetVertices() const noexcept
		{
			return _vertices;
		}
		/** Commands queued in the last draw. */
		std::size_t GetUsedCommandCount() const noexcept
		{
			return _usedCommands;
		}

	private:
		PlayerViewport* _owner;
		Haxel::Containers::SmallVector<Actors::LightEmitter, 0> _lights;
		Haxel::Containers::SmallVector<float, 0> _vertices;
		Haxel::Containers::SmallVector<std::unique_ptr<Vorn::RenderCommand>, 0> _commands;
		std::size_t _usedCommands;
	};
}
