/*
 * Gathers the visible actors below the x-ray depth into quads grouped by texture and palette use,
 * then cuts each group into render commands that fit the mesh buffers. A draw consumes the depth
 * it finds in the view's layer effects, so another draw does nothing until a new depth is written
 * there. Batches and commands stay allocated between draws; two counters say how many of them the
 * current draw uses, and the getters report those counters.
 */
#include "Zelk2/Rendering/SpriteBatchRenderPass.h"

#include "Vorn/Graphics/RHI/DrawFlags.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Graphics/RenderResources.h"
#include "Vorn/Graphics/Shader.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/Graphics/Viewport.h"
#include "Zelk2/Actors/ActorBase.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/LevelHandler/LevelHandler.h"
#include "Zelk2/Rendering/PlayerViewport.h"
#include "Zelk2/Rendering/RenderPass.h"

#include <algorithm>

namespace Zelk2::Rendering
{
	namespace
	{
		bool usable(const Vorn::Shader* shader) noexcept
		{
			return shader != nullptr && shader->GetShaderProgram() != nullptr && shader->GetShaderProgram()->IsLinked();
		}
	}

	SpriteBatchRenderPass::SpriteBatchRenderPass(PlayerViewport* owner) : _owner(owner), _usedBatches(0), _usedCommands(0) {}

	SpriteBatchRenderPass::~SpriteBatchRenderPass() = default;

	// Searches the batches in use, then takes the next slot, growing the list only when no old
	// slot is left. A reused slot keeps its vertex storage but loses its contents. Use the
	// returned reference before the next call, which may grow the list and move its elements.
	SpriteBatchRenderPass::Batch& SpriteBatchRenderPass::FindBatch(Vorn::Texture* texture, bool paletted)
	{
		for (std::size_t i = 0; i < _usedBatches; i++) {
			if (_batches[i].Texture == texture && _batches[i].Paletted == paletted) {
				return _batches[i];
			}
		}
		if (_usedBatches == _batches.size()) {
			_batches.emplace_back();
		}
		Batch& batch = _batches[_usedBatches++];
		batch.Texture = texture;
		batch.Paletted = paletted;
		batch.Vertices.clear();
		batch.QuadCount = 0;
		return batch;
	}

	bool SpriteBatchRenderPass::OnDraw(Vorn::RenderQueue& queue)
	{
		// Reset ahead of the early returns, so that a draw that ends early reports no batches and
		// no commands.
		_usedBatches = 0;
		_usedCommands = 0;
		if (_owner == nullptr || _owner->GetOwner() == nullptr) {
			return false;
		}
		ContentResolver& resolver = ContentResolver::Get();
		// The order matters: index 0 is for plain textures and index 1 for paletted ones, as the
		// command loop below selects them.
		Vorn::Shader* programs[2] = {resolver.GetPrecompiledShader(LayerEffectSlot(LayerEffectProgram::Silhouette)),
			resolver.GetPrecompiledShader(LayerEffectSlot(LayerEffectProgram::SilhouettePalette))};
		LayerEffectTargets& effects = _owner->GetLayerEffects();
		const std::uint16_t depthLimit = effects.XRayDepth;
		if (depthLimit == 0 || !usable(programs[0]) || !usable(programs[1])) {
			return false;
		}
		// Cleared only once both programs are known to be usable; the early return above leaves
		// the depth in place.
		effects.XRayDepth = 0;
		effects.SpriteTexture = _owner->GetSpriteTarget();
		if (Vorn::Viewport* viewport = _owner->GetSpriteViewport()) {
			viewport->SetClearMode(Vorn::Viewport::ClearMode::ThisFrameOnly);
		}

		const Vorn::Viewport* current = Vorn::Viewport::GetCurrentViewport();
		const Vorn::Rectf view = (current != nullptr ? current->GetCullRect() : _owner->GetCullingRect());
		for (const std::shared_ptr<Actors::ActorBase>& actor : _owner->GetOwner()->GetActors()) {
			const Actors::ActorBase::ActorRenderer& renderer = actor->_renderer;
			Vorn::Texture* texture = renderer.GetTexture();
			const float alpha = renderer.GetAbsColor().A;
			// The negated comparison also rejects an alpha that is not a number. Empty textures
			// must be skipped because their size is a divisor below.
			if (!renderer.IsVisitEnabled() || texture == nullptr || !(alpha > 0.0f) || renderer.GetAbsLayer() >= depthLimit ||
				!renderer.GetAabb().Overlaps(view) || texture->GetWidth() <= 0 || texture->GetHeight() <= 0) {
				continue;
			}
			const bool paletted = (renderer._graphics != nullptr && renderer._graphics->HasFlag(Resources::GenericGraphicResourceFlags::Indexed));
			Batch& batch = FindBatch(texture, paletted);
			const Vorn::Matrix4x4f& world = renderer.GetWorldMatrix();
			const float width = renderer.GetWidth();
			const float height = renderer.GetHeight();
			const Vorn::Recti& rect = renderer.GetTexRect();
			const float textureWidth = float(texture->GetWidth());
			const float textureHeight = float(texture->GetHeight());
			// A rectangle at X 64 with width 32 in a texture 256 wide gives u0 = 0.25 and u1 =
			// 0.375.
			const float u0 = float(rect.X) / textureWidth, u1 = float(rect.X + rect.W) / textureWidth;
			const float v0 = float(rect.Y) / textureHeight, v1 = float(rect.Y + rect.H) / textureHeight;
			const float corners[4][4] = {{0.0f, 0.0f, u0, v0}, {width, 0.0f, u1, v0}, {width, height, u1, v1}, {0.0f, height, u0, v1}};
			for (const auto& corner : corners) {
				// Corners are transformed here, not by a matrix per command, which is what lets
				// actors with different transformations share one mesh.
				const float x = world[0].X * corner[0] + world[1].X * corner[1] + world[3].X;
				const float y = world[0].Y * corner[0] + world[1].Y * corner[1] + world[3].Y;
				const float vertex[FloatsPerVertex] = {x, y, corner[2], corner[3], renderer.GetPaletteOffset(), 0.0f, 0.0f, alpha};
				batch.Vertices.append(std::begin(vertex), std::end(vertex));
			}
			batch.QuadCount++;
		}

		// At least 1, since the loop below advances by this amount and would not end with 0.
		const std::int32_t maxQuads = std::max(Vorn::RenderResources::GetMaxQuadCount(), 1);
		for (std::size_t b = 0; b < _usedBatches; b++) {
			Batch& batch = _batches[b];
			Vorn::Shader* program = programs[batch.Paletted ? 1 : 0];
			// With room for 1000 quads, a batch of 2500 becomes three commands starting at 0, 1000
			// and 2000, the last holding 500.
			for (std::int32_t first = 0; first < batch.QuadCount; first += maxQuads) {
				const std::int32_t count = std::min(maxQuads, batch.QuadCount - first);
				// The list holds pointers, so growing it does not move the commands already handed
				// to the queue.
				if (_usedCommands == _commands.size()) {
					_commands.push_back(std::make_unique<Vorn::RenderCommand>());
				}
				Vorn::RenderCommand& command = *_commands[_usedCommands++];
				UseMeshProgram(command, program, {"uTexture", "uTexturePalette"});
				Vorn::Material& material = command.GetMaterial();
				material.SetBlendingEnabled(true);
				material.SetBlendingFactors(Vorn::RHI::BlendFactor::One, Vorn::RHI::BlendFactor::OneMinusSrcAlpha);
				material.SetTexture(0, batch.Texture);
				material.SetTexture(1, batch.Paletted ? resolver.GetPalettesTexture() : nullptr);
				// Each quad takes 4 × 8 = 32 floats, so a command starting at quad 1000 reads from
				// float 32000.
				SetQuadMesh(command, batch.Vertices.data() + std::size_t(first) * 4 * FloatsPerVertex, count, FloatsPerVertex);
				queue.AddCommand(&command);
			}
		}
		return _usedCommands > 0;
	}
}
