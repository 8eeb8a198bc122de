/*
 * Turns the lights of a level into additively blended quads on the light map. OnDraw() gathers the
 * lights from the actors, lets AppendLight() cull each one and write its vertices into one shared
 * float array, and then cuts that array into render commands no larger than the engine's quad
 * limit. The lights, the vertices and the count of used commands start afresh at each draw, while
 * the command objects are kept and used again.
 */
#include "Zelk2/Rendering/LightingRenderPass.h"

#include "Vorn/Graphics/RHI/DrawFlags.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Graphics/RenderResources.h"
#include "Vorn/Graphics/Shader.h"
#include "Vorn/Graphics/Viewport.h"
#include "Zelk2/Actors/ActorBase.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/LevelHandler/LevelHandler.h"
#include "Zelk2/Rendering/PlayerViewport.h"
#include "Zelk2/Rendering/RenderPass.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Zelk2::Rendering
{
	namespace
	{
		/** Whether the square of `halfWidth` around (x, y) overlaps `view`; touching edges do not count. */
		bool squareMeetsView(float x, float y, float halfWidth, const Vorn::Rectf& view) noexcept
		{
			return x + halfWidth > view.X && x - halfWidth < view.X + view.W && y + halfWidth > view.Y && y - halfWidth < view.Y + view.H;
		}

		/** Whether the box of the four points overlaps `view`; touching edges do not count. */
		bool boxMeetsView(const float (&xs)[4], const float (&ys)[4], const Vorn::Rectf& view) noexcept
		{
			const float left = std::min({xs[0], xs[1], xs[2], xs[3]});
			const float right = std::max({xs[0], xs[1], xs[2], xs[3]});
			const float top = std::min({ys[0], ys[1], ys[2], ys[3]});
			const float bottom = std::max({ys[0], ys[1], ys[2], ys[3]});
			return right > view.X && left < view.X + view.W && bottom > view.Y && top < view.Y + view.H;
		}

		/** The four corners (xs[k], ys[k]) of one quad of `light`, appended in one step: a frame writes thousands. */
		void appendQuad(Haxel::Containers::SmallVectorImpl<float>& vertices, const Actors::LightEmitter& light, const float (&xs)[4],
			const float (&ys)[4], float ringShare)
		{
			// AppendLight() has already checked that the far radius is finite and above 0, so it
			// can be divided by.
			const float farRadius = light.RadiusFar;
			const float nearShare = light.RadiusNear / farRadius;
			const std::size_t at = vertices.size();
			vertices.resize(at + 4 * LightingRenderPass::FloatsPerVertex);
			// Taken after the resize, which may move the storage. Four corners of 8 floats add 32.
			float* out = vertices.data() + at;
			for (std::int32_t k = 0; k < 4; k++, out += LightingRenderPass::FloatsPerVertex) {
				out[0] = xs[k];
				out[1] = ys[k];
				out[2] = nearShare;
				out[3] = ringShare;
				out[4] = light.Intensity;
				out[5] = light.Brightness;
				// The corner in units of the far radius: a light at x 100 with radius 50 and a
				// corner at 150 gives 1.
				out[6] = (xs[k] - light.Pos.X) / farRadius;
				out[7] = (ys[k] - light.Pos.Y) / farRadius;
			}
		}
	}

	LightingRenderPass::LightingRenderPass(PlayerViewport* owner) : _owner(owner), _usedCommands(0) {}

	// Defined here because the header only declares RenderCommand, and destroying the unique_ptrs
	// needs the complete type.
	LightingRenderPass::~LightingRenderPass() = default;

	std::int32_t LightingRenderPass::RingSegments(float farRadius, float ringRadius) noexcept
	{
		// With a far radius and an extent of 50 each, pi * sqrt(10) is 9.93, which gives 9 + 1 =
		// 10 segments.
		const float segments = std::floor(std::numbers::pi_v<float> * std::sqrt(5.0f * (farRadius + ringRadius) / farRadius)) + 1.0f;
		// Written as a negation so that NaN ends up here too.
		if (!(segments >= float(MinRingSegments))) {
			return MinRingSegments;
		}
		// Compared as a float first, since casting a value too large for the integer is undefined.
		return (segments >= float(MaxRingSegments) ? MaxRingSegments : std::int32_t(segments));
	}

	std::int32_t LightingRenderPass::AppendLight(const Actors::LightEmitter& light, const Vorn::Rectf& view, Haxel::Containers::SmallVectorImpl<float>& vertices)
	{
		const float farRadius = light.RadiusFar;
		// Lights come from actors: a light that is no number reaches nothing.
		if (!(farRadius > 0.0f) || !(light.Intensity > 0.0f || light.Brightness > 0.0f) || !std::isfinite(farRadius) ||
			!std::isfinite(light.Pos.X) || !std::isfinite(light.Pos.Y)) {
			return 0;
		}
		const float ringRadius = (std::isfinite(light.Extent) ? light.Extent : 0.0f);
		if (!squareMeetsView(light.Pos.X, light.Pos.Y, farRadius + std::max(ringRadius, 0.0f), view)) {
			return 0;
		}

		if (ringRadius <= 0.0f) {
			const float x0 = light.Pos.X - farRadius, x1 = light.Pos.X + farRadius;
			const float y0 = light.Pos.Y - farRadius, y1 = light.Pos.Y + farRadius;
			appendQuad(vertices, light, {x0, x1, x1, x0}, {y0, y0, y1, y1}, 0.0f);
			return 1;
		}

		const std::int32_t segments = RingSegments(farRadius, ringRadius);
		const float step = 2.0f * std::numbers::pi_v<float> / float(segments);
		// The lit band reaches the far radius to both sides of the ring, with 1 unit to spare.
		// When the ring is smaller than that, the inner edge collapses to the centre.
		const float inner = std::max(0.0f, ringRadius - farRadius - 1.0f);
		// The outer edge of each segment is a chord: pushed out so that the chords enclose the circle.
		const float outer = (farRadius + ringRadius + 1.0f) / std::cos(std::numbers::pi_v<float> / float(segments));
		const float ringShare = ringRadius / farRadius;
		std::int32_t quads = 0;
		// Each segment starts at the angle the previous one ended at, computed the same way.
		float c1 = std::cos(0.0f), s1 = std::sin(0.0f);
		for (std::int32_t i = 0; i < segments; i++) {
			const float a1 = step * float(i + 1);
			const float c0 = c1, s0 = s1;
			c1 = std::cos(a1);
			s1 = std::sin(a1);
			const float xs[4] = {light.Pos.X + c0 * inner, light.Pos.X + c0 * outer, light.Pos.X + c1 * outer, light.Pos.X + c1 * inner};
			const float ys[4] = {light.Pos.Y + s0 * inner, light.Pos.Y + s0 * outer, light.Pos.Y + s1 * outer, light.Pos.Y + s1 * inner};
			// The angle has already moved on above, so skipping a segment does not disturb the
			// next one.
			if (!boxMeetsView(xs, ys, view)) {
				continue;
			}
			appendQuad(vertices, light, xs, ys, ringShare);
			quads++;
		}
		return quads;
	}

	bool LightingRenderPass::OnDraw(Vorn::RenderQueue& queue)
	{
		_lights.clear();
		_vertices.clear();
		_usedCommands = 0;
		LevelHandler* level = (_owner != nullptr ? _owner->GetOwner() : nullptr);
		if (level == nullptr) {
			return false;
		}
		for (const std::shared_ptr<Actors::ActorBase>& actor : level->GetActors()) {
			actor->OnEmitLights(_lights);
		}
		const Vorn::Viewport* viewport = Vorn::Viewport::GetCurrentViewport();
		const Vorn::Rectf view = (viewport != nullptr ? viewport->GetCullRect() : _owner->GetCullingRect());
		std::int32_t quads = 0;
		bool noBrightness = true;
		for (const Actors::LightEmitter& light : _lights) {
			const std::int32_t drawn = AppendLight(light, view, _vertices);
			quads += drawn;
			// Red only adds to a map that starts full, and blending clamps it there; green below 0 is 0.
			noBrightness = noBrightness && (drawn == 0 || (light.Brightness <= 0.0f && std::isfinite(light.Intensity)));
		}
		// Has to come before ShowsSceneUnchanged() is asked, and runs even when no light was
		// gathered.
		_owner->DecideSceneUnchanged(noBrightness);
		if (_owner->ShowsSceneUnchanged()) {
			// The map stays its clear colour, as the quads would have left it.
			return false;
		}
		Vorn::Shader* program = ContentResolver::Get().GetPrecompiledShader(PrecompiledShader::LightingMesh);
		if (quads == 0 || program == nullptr || program->GetShaderProgram() == nullptr || !program->GetShaderProgram()->IsLinked()) {
			return false;
		}

		// At least 1, or the loop would never advance. 2500 quads with a limit of 1000 make
		// commands of 1000, 1000 and 500.
		const std::int32_t maxQuads = std::max(Vorn::RenderResources::GetMaxQuadCount(), 1);
		for (std::int32_t first = 0; first < quads; first += maxQuads) {
			const std::int32_t count = std::min(maxQuads, quads - first);
			// The queue is given raw addresses, so each command has its own allocation and stays
			// put when the vector grows.
			if (_usedCommands == _commands.size()) {
				_commands.push_back(std::make_unique<Vorn::RenderCommand>());
			}
			Vorn::RenderCommand& command = *_commands[_usedCommands++];
			UseMeshProgram(command, program, {"uTexture"});
			Vorn::Material& material = command.GetMaterial();
			material.SetBlendingEnabled(true);
			// The factor One keeps what the map already holds, so overlapping lights add up.
			material.SetBlendingFactors(Vorn::RHI::BlendFactor::SrcAlpha, Vorn::RHI::BlendFactor::One);
			// Quad 1000 starts at float 32000. All vertices were appended before this loop, so the
			// array no longer moves while pointers into it are handed out.
			SetQuadMesh(command, _vertices.data() + std::size_t(first) * 4 * FloatsPerVertex, count, FloatsPerVertex);
			queue.AddCommand(&command);
		}
		return true;
	}
}
