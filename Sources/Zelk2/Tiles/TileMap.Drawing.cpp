// The tile map's drawing, once for each view: every visible layer becomes render commands at its
// depth. Plain layers of one tile set are drawn from meshes cached per camera and layer, rebuilt only
// when the window of tiles the view shows (or a tile in it) changes; animated tiles are drawn anew
// every frame. Solid and tinted layers and maps of several tile sets draw a sprite per tile. X-ray
// and blur-behind layers draw effect meshes over what the view's passes prepared. Then the black
// bars beside a level narrower than the view, and the debris.

#include "Zelk2/Tiles/TileMap.h"

#include "Vorn/Graphics/Camera.h"
#include "Vorn/Graphics/RHI/BufferFlags.h"
#include "Vorn/Graphics/RHI/DrawFlags.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/RenderFrame.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Graphics/RenderResources.h"
#include "Vorn/Graphics/Shader.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/Graphics/Viewport.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Rendering/LayerEffectTargets.h"
#include "Zelk2/Rendering/PaletteTable.h"
#include "Zelk2/Rendering/PrecompiledShaders.h"
#include "Zelk2/Rendering/RenderPass.h"
#include "Zelk2/Rendering/SpritePrograms.h"
#include "Zelk2/Tiles/ITileMapOwner.h"

#include <algorithm>
#include <cmath>

using Zelk2::Rendering::LayerEffectProgram;
using Zelk2::Rendering::LayerEffectSlot;
using Zelk2::Rendering::LayerEffectTargets;
using Zelk2::Rendering::PrecompiledShader;

namespace Zelk2::Tiles
{
	namespace
	{
		/** Pixels drawn beyond each side of the view. */
		constexpr std::int32_t Margin = 70;
		// Side of a tile in pixels. DrawLayer's scroll and window arithmetic writes the same size
		// as the literal 32.0f, so the two have to change together.
		constexpr float TileSize = 32.0f;
		/** Floats of a vertex of each kind of mesh: plain (8), x-ray (12), blur-behind (9). */
		constexpr std::uint32_t FloatsPerVertex[3] = {8, 12, 9};
		/** A cache record unused this many frames may serve another camera or layer. */
		constexpr std::uint32_t CacheReuseFrames = 3;
		/** Marked tiles of a blur-behind run counted above a tile at most. */
		constexpr std::int32_t MaxMarkedRun = 64;
		/** Bit 7 of a tile's info byte: the tile belongs to a vertical run of a blur-behind layer. */
		constexpr std::uint8_t MarkedTileBit = 0x80;
		// The low six bits of a tile's info byte, 0 to 63. DrawBlurBehindLayer adds them, as
		// pixels, to the top of a marked run.
		constexpr std::uint8_t FirstOpaqueRowMask = 0x3F;
		/** Bit 2 of a particle's collision action: it adds its light. */
		constexpr std::uint32_t AdditiveDebris = DestructibleDebris::Additive;
		/** Debris this far outside the view is not drawn. */
		constexpr float DebrisMargin = 128.0f;
		/** A scroll position beyond this is out of every view of a layer that does not repeat. */
		constexpr float ScrollLimit = 1.0e9f;

		// A shader counts only once its program exists and is linked, so callers need a single
		// test before they draw with it.
		bool usable(const Vorn::Shader* shader) noexcept
		{
			return shader != nullptr && shader->GetShaderProgram() != nullptr && shader->GetShaderProgram()->IsLinked();
		}

		// Folds an absent or unlinked shader into null. The drawing methods take null as the sign
		// to skip the draw or to fall back to a plainer one.
		Vorn::Shader* precompiled(const Rendering::PrecompiledShaders& shaders, PrecompiledShader slot)
		{
			Vorn::Shader* shader = shaders.Get(slot);
			return (usable(shader) ? shader : nullptr);
		}

		/** The most quads one draw of vertices of `floatsPerQuad` floats holds (B of the mesh draw). */
		std::int32_t maxQuadsPerDraw(std::uint32_t floatsPerQuad)
		{
			// A plain quad has 4 * 8 = 32 floats and keeps the full count; an x-ray quad has 48
			// and keeps two thirds of it. The product is taken in 64 bits so that a large quad
			// count does not overflow.
			const std::int32_t quads = Vorn::RenderResources::GetMaxQuadCount();
			// The streaming buffer's quads are counted for 32-byte vertices: larger vertices fit fewer.
			const std::int32_t forSize = std::int32_t(std::int64_t(quads) * 32 / std::int64_t(floatsPerQuad));
			// At least 1, because DrawMesh advances its loop by this number and a zero would keep
			// it from ending.
			return std::max(1, std::min(quads, forSize));
		}

		/** Four vertices of a tile quad at (x, y): position, texture coordinates, white and `alpha`. */
		void appendTileQuad(Haxel::Containers::SmallVectorImpl<float>& out, float x, float y, const TileTextureRect& rect, float alpha)
		{
			// For a flipped tile the scale is negative, so u1 lies left of u0. The picture is
			// mirrored while the corners keep their places and their order.
			const float u0 = rect.BiasU, u1 = rect.BiasU + rect.ScaleU;
			const float v0 = rect.BiasV, v1 = rect.BiasV + rect.ScaleV;
			const float quad[32] = {x, y, u0, v0, 1.0f, 1.0f, 1.0f, alpha, x + TileSize, y, u1, v0, 1.0f, 1.0f, 1.0f, alpha, x + TileSize, y + TileSize, u1,
				v1, 1.0f, 1.0f, 1.0f, alpha, x, y + TileSize, u0, v1, 1.0f, 1.0f, 1.0f, alpha};
			out.append(std::begin(quad), std::end(quad));
		}

		/** The colour of palette `index` of the level's first palette (red in the low byte), with `alpha`. */
		Vorn::Vector4f paletteColor(const std::uint32_t* palettes, std::int32_t index, float alpha)
		{
			// The index is clamped rather than rejected. Without palettes the colour is opaque
			// white, so a tinted layer then shows with its own alpha alone.
			const std::uint32_t color = (palettes != nullptr ? palettes[std::clamp(index, 0, 255)] : 0xFFFFFFFFu);
			// The palette entry's own alpha byte is multiplied in: an entry with alpha 0 makes the
			// result invisible whatever `alpha` is.
			return Vorn::Vector4f(float(color & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f, float((color >> 16) & 0xFF) / 255.0f,
				float((color >> 24) & 0xFF) / 255.0f * alpha);
		}

		/** The cell index of `position` on an axis of `size` cells: wrapped when the axis repeats, -1 outside it otherwise. */
		std::int64_t cellOnAxis(std::int64_t position, std::int32_t size, bool repeat) noexcept
		{
			// Tested before the remainder below, which would divide by zero for an empty layer
			// that repeats.
			if (size <= 0) {
				return -1;
			}
			if (repeat) {
				// The remainder keeps the sign of the position: on 10 cells, position -1 gives -1
				// and becomes 9, while -10 gives 0 and stays.
				const std::int64_t wrapped = position % size;
				return (wrapped < 0 ? wrapped + size : wrapped);
			}
			return (position >= 0 && position < size ? position : -1);
		}
	}

	/** The tiles of a layer one view shows, and where the first of them lies on the screen. */
	struct TileMap::LayerWindow
	{
		/** The first drawn column and row (before wrapping) and their screen position. */
		std::int64_t FirstColumn = 0, FirstRow = 0;
		// Where the top left corner of that first cell goes, in the coordinates of the view's
		// rectangle. Cell (column, row) of the window lies TileSize times its indices further on.
		float X0 = 0.0f, Y0 = 0.0f;
		std::int32_t Columns = 0, Rows = 0;
		// When false, X0 and Y0 are rounded down to whole pixels. The cached meshes remember the
		// value they were built under.
		bool Smooth = false;
		/** The view's rectangle. */
		Vorn::Rectf View;
	};

	// Finds the texture and the part of it that shows a tile, turned by the tile's flip flags.
	// Returns false when there is nothing to show; `rect` is filled only after the last test has
	// passed, so callers must look at the result before they rely on it.
	bool TileMap::GetTileTextureRect(std::uint16_t tileId, std::uint8_t flags, TileTextureRect& rect) const
	{
		std::int32_t tile = 0;
		const TileSetPart* part = const_cast<TileMap*>(this)->ResolveTile(tileId, tile);
		if (part == nullptr || part->Data == nullptr || tile < 0) {
			return false;
		}
		const TileSet& tileSet = *part->Data;
		if (tileSet.Textures.empty() || tile >= tileSet.TileCount) {
			return false;
		}
		std::size_t page = 0;
		// With several textures the tile number is split into a page and a tile on that page: at
		// 100 tiles per texture, tile 250 is tile 50 of page 2. With one texture the number is
		// used as it is.
		if (tileSet.Textures.size() > 1 && tileSet.TilesPerTexture >= 1) {
			page = std::size_t(tile / tileSet.TilesPerTexture);
			tile %= tileSet.TilesPerTexture;
		}
		if (page >= tileSet.Textures.size() || tileSet.Textures[page] == nullptr) {
			return false;
		}
		Vorn::Texture* texture = tileSet.Textures[page].get();
		// A size of zero is raised to 1, since the texture coordinates are divided by it.
		const float width = float(std::max(texture->GetWidth(), 1));
		const float height = float(std::max(texture->GetHeight(), 1));
		const std::int32_t columns = std::max(tileSet.TilesPerRow, 1);
		rect.Texture = texture;
		rect.Paletted = tileSet.IsIndexed();
		rect.ScaleU = TileSize / width;
		// Tiles lie in slots of SlotSize pixels, and the picture starts one pixel inside its slot.
		// With 10 tiles per row, tile 23 is in column 3 of row 2, so its left edge is at 3 *
		// SlotSize + 1.
		rect.BiasU = float(TileSet::SlotSize * (tile % columns) + 1) / width;
		rect.ScaleV = TileSize / height;
		rect.BiasV = float(TileSet::SlotSize * (tile / columns) + 1) / height;
		// A flip starts at the far edge and runs backwards: bias 0.1 with scale 0.2 becomes bias
		// 0.3 with scale -0.2, which covers the same texels in reverse.
		if ((flags & LayerTileFlags::FlipX) != 0) {
			rect.BiasU += rect.ScaleU;
			rect.ScaleU = -rect.ScaleU;
		}
		if ((flags & LayerTileFlags::FlipY) != 0) {
			rect.BiasV += rect.ScaleV;
			rect.ScaleV = -rect.ScaleV;
		}
		return true;
	}

	// Starts a new frame for the pools by resetting the counts alone; the buffers and commands
	// stay allocated and are handed out again. Commands from these pools are put into the render
	// queue by address, so a reset in the middle of a frame would let later draws overwrite queued
	// ones.
	void TileMap::ResetDrawPools()
	{
		// The clock of the mesh caches: DrawCachedLayer compares it with a record's LastUse to
		// find records that have fallen out of use.
		_drawFrame++;
		_poolRenderFrame = Vorn::RenderFrame::GetCurrent();
		_usedMeshBuffers = 0;
		_layerMeshBuffers = 0;
		_usedSpriteCommands = 0;
		_usedMeshCommands = 0;
		_usedEffectCommands = 0;
	}

	// Hands out the next pooled command and makes one when the pool is used up. The command still
	// carries the state of its last use, so the caller has to set what it depends on. The pool
	// holds pointers, so commands already queued stay in place when it grows.
	Vorn::RenderCommand& TileMap::AcquireSpriteCommand()
	{
		if (_usedSpriteCommands == _spriteCommands.size()) {
			_spriteCommands.push_back(std::make_unique<Vorn::RenderCommand>());
		}
		return *_spriteCommands[_usedSpriteCommands++];
	}

	// Finds the buffer that collects quads of this texture, palette use and kind for the current
	// layer, or starts an empty one. `kind` is an index into FloatsPerVertex, and the caller must
	// append vertices of that size and count its quads itself.
	TileMap::MeshBuffer& TileMap::FindMeshBuffer(const TileTextureRect& rect, std::uint8_t kind)
	{
		// The search begins at the current layer's first buffer. Buffers before it belong to
		// layers already flushed, and quads added to them would not be drawn.
		for (std::size_t i = _layerMeshBuffers; i < _usedMeshBuffers; i++) {
			MeshBuffer& buffer = *_meshBuffers[i];
			if (buffer.Texture == rect.Texture && buffer.Paletted == rect.Paletted && buffer.Kind == kind) {
				return buffer;
			}
		}
		if (_usedMeshBuffers == _meshBuffers.size()) {
			_meshBuffers.push_back(std::make_unique<MeshBuffer>());
		}
		MeshBuffer& buffer = *_meshBuffers[_usedMeshBuffers++];
		buffer.Texture = rect.Texture;
		buffer.Paletted = rect.Paletted;
		buffer.Kind = kind;
		buffer.Vertices.clear();
		buffer.QuadCount = 0;
		return buffer;
	}

	// Draws the map for the current viewport and may run several times in a frame, once for each
	// view; the pools then go on from where the last view left them. Returns false when there is
	// no viewport or its rectangle cannot be drawn.
	bool TileMap::OnDraw(Vorn::RenderQueue& queue)
	{
		// A frame the level did not end (a map drawn on its own) still starts with empty pools.
		if (_poolRenderFrame != Vorn::RenderFrame::GetCurrent()) {
			ResetDrawPools();
		}
		Vorn::Viewport* viewport = Vorn::Viewport::GetCurrentViewport();
		if (viewport == nullptr) {
			return false;
		}
		const Vorn::Rectf view = viewport->GetCullRect();
		// Written as a negated conjunction so that a rectangle with a NaN in it fails too. The
		// code below relies on it: the size is cast to integers and its inverse goes to the effect
		// shaders.
		if (!(view.W > 0.0f && view.H > 0.0f && std::fabs(view.X) < ScrollLimit && std::fabs(view.Y) < ScrollLimit && view.W < ScrollLimit &&
				view.H < ScrollLimit)) {
			return false;
		}
		// Looked up by the first effect layer of this view and shared by the later ones. The
		// separate flag is needed because null is a valid outcome of the lookup and must not cause
		// another.
		LayerEffectTargets* effects = nullptr;
		bool effectsFetched = false;
		for (std::size_t i = 0; i < _layers.size(); i++) {
			if (_layers[i].Visible) {
				DrawLayer(queue, std::int32_t(i), view, viewport, effects, effectsFetched);
			}
		}
		DrawBarsAndDebris(queue, view);
		return true;
	}

	// Works out the layer's scroll position and its window of tiles, then picks one of four ways
	// to draw it: the textured background, the blur-behind mesh, the cached meshes or a sprite per
	// tile.
	void TileMap::DrawLayer(Vorn::RenderQueue& queue, std::int32_t layerIndex, const Vorn::Rectf& viewRect, Vorn::Viewport* viewport,
		LayerEffectTargets*& effects, bool& effectsFetched)
	{
		TileMapLayer& layer = _layers[std::size_t(layerIndex)];
		const float x = viewRect.X, y = viewRect.Y, w = viewRect.W, h = viewRect.H;
		const float cx = x + w * 0.5f, cy = y + h * 0.5f;

		float offsetX = layer.OffsetX;
		float offsetY = layer.OffsetY;
		if (layer.UseInherentOffset) {
			// Moves the layer by half of what the view's height exceeds 200: a view 400 high takes
			// 100 off the offset, and one 200 high leaves it alone.
			offsetY -= (h - 200.0f) * 0.5f;
		}
		offsetY += 1.0f;

		const LayerRenderMode mode = LayerRenderMode(layer.RenderMode);
		Vorn::Vector4f color = layer.Color;
		bool xRay = false;
		if (mode == LayerRenderMode::Tinted) {
			// For a tinted layer Color.X holds a palette index as a fraction of 255. The added 0.5
			// rounds to the nearest index: 0.5 gives 127.5 + 0.5 = 128.
			color = paletteColor(_palettes.GetPalettes(), std::int32_t(layer.Color.X * 255.0f + 0.5f), layer.Color.W);
		} else if (mode == LayerRenderMode::XRay || mode == LayerRenderMode::BlurBehind) {
			if (!effectsFetched) {
				effectsFetched = true;
				effects = (_owner != nullptr ? _owner->FindViewportForCamera(viewport) : nullptr);
			}
			if (mode == LayerRenderMode::XRay) {
				// Without the sprite texture or the x-ray program the flag stays false, and the
				// layer is still drawn, with its tiles in the ordinary way.
				xRay = (effects != nullptr && effects->SpriteTexture != nullptr && precompiled(_shaders, LayerEffectSlot(LayerEffectProgram::TileMapMeshXRay)) != nullptr);
			} else if (effects == nullptr || (effects->BlurredScene == nullptr && effects->SceneCopy == nullptr) ||
				precompiled(_shaders, LayerEffectSlot(LayerEffectProgram::TileMapMeshBlur)) == nullptr) {
				// A blur-behind layer has no such plain form: without a copy of the scene or the
				// program it is left out for this view.
				return;
			}
		}

		// The background effect applies to layers of exactly this size. A layer of another size
		// with the same mode goes on and is drawn as sprites at the end.
		if ((mode == LayerRenderMode::TexturedBackground || mode == LayerRenderMode::TexturedBackgroundCircle) &&
			layer.Width == TexturedBackgroundSide && layer.Height == TexturedBackgroundSide) {
			DrawTexturedBackground(queue, layer, viewRect, offsetX, offsetY);
			return;
		}

		// The layer pixel shown at the screen point (x - Margin, y - Margin).
		const std::int32_t wx = (std::int32_t(w) - 320) / 2 + Margin;
		// Half of what the view exceeds a 320 by 200 area, plus the margin. A view of 640 by 360
		// gives wx = 160 + 70 = 230 and wy = 80 + 70 = 150.
		const std::int32_t wy = (std::int32_t(h) - 200) / 2 + Margin;
		const Vorn::Vector2i spriteSize = GetSize();
		// Gives the layer position for one axis, so that both axes follow the same rules while
		// each has its own speed model.
		const auto scroll = [&](std::uint32_t model, float speed, float autoSpeed, float viewPos, float viewSize, float centre, std::int32_t layerSide,
								std::int32_t spriteSide, float offset, std::int32_t window) {
			const float spritePixels = 32.0f * float(spriteSide);
			// How far the view's centre lies along the size GetSize reports: 0 at its start, 1 at
			// its end, and outside that range when the centre is. A map without size gives 0
			// instead of a division by zero.
			const float share = (spritePixels > 0.0f ? centre / spritePixels : 0.0f);
			switch (model) {
				case LayerSpeedModel::Fixed:
					// The layer stands still in the view: its pixel 0 falls on the view's corner.
					// The offsets have no effect in this model.
					return -float(Margin);
				case LayerSpeedModel::FitLevel:
					// The clamp stops the layer once the view's centre leaves the map. A layer of
					// 100 tiles in a view 640 wide, with the centre halfway, gives (3200 - 640 +
					// 70) * 0.5 = 1315, plus the offset.
					return (32.0f * float(layerSide) - viewSize + float(Margin)) * std::clamp(share, 0.0f, 1.0f) + offset;
				case LayerSpeedModel::Range: {
					// Here the two speeds are the lower and upper bound of the share. std::clamp
					// requires its bounds in order, so any other pair gives their mean as a
					// constant. With bounds 0.25 and 0.75 a share of 0.9 becomes 0.75.
					const float f = (speed < autoSpeed ? std::clamp(share, speed, autoSpeed) : (speed + autoSpeed) * 0.5f);
					return (32.0f * float(layerSide) - float(Margin)) * f + offset;
				}
				default:
					// At speed 1 the last term vanishes and the layer moves with the level. At
					// speed 0 the position is constant: in a view 640 wide with no offset it is
					// -230, which puts the layer's pixel 0 at x - 70 + 230 = x + 160, the left
					// edge of a centred area 320 wide.
					return speed * (viewPos - float(Margin)) + offset + float(window) * (speed - 1.0f);
			}
		};
		float px = scroll(layer.SpeedModelX, layer.SpeedX, layer.AutoSpeedX, x, w, cx, layer.Width, spriteSize.X, offsetX, wx);
		float py = scroll(layer.SpeedModelY, layer.SpeedY, layer.AutoSpeedY, y, h, cy, layer.Height, spriteSize.Y, offsetY, wy);
		// A repeating axis shows the same at every turn of the layer; a position that is no number, or
		// beyond any view of a layer that does not repeat, shows nothing (it must not become an int).
		const auto bring = [](float& position, bool repeat, std::int32_t side) {
			if (!std::isfinite(position)) {
				return false;
			}
			if (repeat && side > 0 && std::fabs(position) >= ScrollLimit) {
				// Taking off whole turns of the layer leaves the picture unchanged and brings the
				// number back into a range that the casts below can hold.
				position = std::fmod(position, 32.0f * float(side));
			}
			return std::fabs(position) < ScrollLimit;
		};
		if (!bring(px, layer.RepeatX, layer.Width) || !bring(py, layer.RepeatY, layer.Height)) {
			return;
		}

		LayerWindow window;
		window.View = viewRect;
		window.Smooth = PreferencesCache::UnalignedViewport;
		// The cast rounds towards zero, as std::fmod below does. The two have to agree, or the
		// tiles would jump by one at negative positions.
		const std::int64_t c0 = std::int64_t(px / 32.0f);
		const std::int64_t r0 = std::int64_t(py / 32.0f);
		window.FirstColumn = c0 + 1;
		window.FirstRow = r0 + 1;
		// For px = 100 the first column is 4 and X0 = x - 70 + 32 - 4 = x - 42. For px = -230 the
		// cast gives -7, the first column is -6, std::fmod gives -6 and X0 = x - 70 + 32 + 6 = x -
		// 32. In both cases the column lands where its layer pixel, 128 or -192, belongs.
		window.X0 = x - float(Margin) + 32.0f - std::fmod(px, 32.0f);
		window.Y0 = y - float(Margin) + 32.0f - std::fmod(py, 32.0f);
		// Both origins are rounded once for the whole window, so the tiles keep exact steps of 32
		// pixels between them.
		if (!window.Smooth) {
			window.X0 = std::floor(window.X0);
			window.Y0 = std::floor(window.Y0);
		}
		// A view of 640 by 360 gives 704 / 32 = 22, plus 1, so 23 columns, and 424 / 32 = 13.25,
		// so 14 rows.
		window.Columns = std::int32_t(std::floor((w + 64.0f) / 32.0f)) + 1;
		window.Rows = std::int32_t(std::floor((h + 64.0f) / 32.0f)) + 1;

		// Marks where this layer's mesh buffers begin. It has to be set before the first
		// FindMeshBuffer of the layer, and FlushMeshBuffers draws from here on.
		_layerMeshBuffers = _usedMeshBuffers;
		// The cached meshes are kept one for each texture of a single tile set, so maps with
		// several sets take the sprite path at the end.
		const bool oneTileSet = (_tileSets.size() == 1 && _tileSets[0].Data != nullptr);
		if (mode == LayerRenderMode::BlurBehind) {
			DrawBlurBehindLayer(queue, layerIndex, window);
			FlushMeshBuffers(queue, color, layer.Depth, effects, viewRect);
			// Everything below the layer is copied and blurred before it is drawn.
			if (effects != nullptr && effects->MainViewport != nullptr) {
				effects->MainViewport->LowerSplitLayer(layer.Depth);
			}
			return;
		}
		if ((mode == LayerRenderMode::Default || mode == LayerRenderMode::XRay) && oneTileSet) {
			// Keyed by the camera of the viewport being visited: the current camera is the last one updated.
			const Vorn::Camera* camera = (viewport->GetCamera() != nullptr ? viewport->GetCamera() : Vorn::RenderResources::GetCurrentCamera());
			DrawCachedLayer(queue, layerIndex, window, camera, xRay, effects);
			FlushMeshBuffers(queue, color, layer.Depth, effects, viewRect);
			if (xRay && effects != nullptr) {
				// Raises the view's value to this layer's depth when it is higher, so the order in
				// which x-ray layers are visited does not matter.
				effects->XRayDepth = std::max(effects->XRayDepth, layer.Depth);
			}
			return;
		}
		DrawLayerAsSprites(queue, layerIndex, window, color);
	}

	// Adds a quad that carries two pictures, the tile's shown frame and its last frame as a mask.
	// Returns false when the cell is not such a tile and the caller should draw it normally. True
	// means the cell is dealt with, even if neither picture exists and nothing was added.
	bool TileMap::AppendXRayCell(std::uint16_t tileId, std::uint8_t flags, std::uint8_t alpha, float x, float y)
	{
		// Tested first because the subtraction below is unsigned and would wrap to a huge index
		// for a plain tile.
		if (tileId < _animatedTilesOffset) {
			return false;
		}
		const std::uint32_t animated = tileId - _animatedTilesOffset;
		if (animated >= _animatedTiles.size() || _animatedTiles[animated].Frames.size() <= 1) {
			return false;
		}
		const AnimatedTile& tile = _animatedTiles[animated];
		std::uint16_t frame = tile.Frames[0];
		// An entry above 0 names another animated tile whose current frame replaces the first
		// frame of this one. Index 0 therefore means no such link.
		if (animated < _derivedAnimatedTiles.size() && _derivedAnimatedTiles[animated] > 0 &&
			std::size_t(_derivedAnimatedTiles[animated]) < _animatedTiles.size()) {
			const AnimatedTile& derived = _animatedTiles[std::size_t(_derivedAnimatedTiles[animated])];
			frame = derived.Frames[std::size_t(std::clamp(derived.CurrentFrame, 0, std::int32_t(derived.Frames.size()) - 1))];
		}
		TileTextureRect frameRect, maskRect;
		const bool hasFrame = GetTileTextureRect(frame, flags, frameRect) && frame != 0;
		const bool hasMask = GetTileTextureRect(tile.Frames.back(), flags, maskRect) && tile.Frames.back() != 0;
		if (!hasFrame && !hasMask) {
			return true;
		}
		// The mesh is grouped by the frame's texture, or by the mask's when there is no frame.
		const TileTextureRect& key = (hasFrame ? frameRect : maskRect);
		MeshBuffer& buffer = FindMeshBuffer(key, 1);
		const float a = float(alpha) / 255.0f;
		// These weights tell the shader which of the two pictures is real; the texture coordinates
		// of a missing one carry no meaning.
		const float wf = (hasFrame ? 1.0f : 0.0f), wm = (hasMask ? 1.0f : 0.0f);
		const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
		for (const auto& corner : corners) {
			// The order is position, frame coordinates, mask coordinates, the two weights, white
			// and alpha: 12 floats, as FloatsPerVertex states for kind 1.
			const float vertex[12] = {x + TileSize * corner[0], y + TileSize * corner[1], frameRect.BiasU + frameRect.ScaleU * corner[0],
				frameRect.BiasV + frameRect.ScaleV * corner[1], maskRect.BiasU + maskRect.ScaleU * corner[0], maskRect.BiasV + maskRect.ScaleV * corner[1], wf,
				wm, 1.0f, 1.0f, 1.0f, a};
			buffer.Vertices.append(std::begin(vertex), std::end(vertex));
		}
		buffer.QuadCount++;
		return true;
	}

	// Compares the window with what the record was built from, rebuilds the static quads if
	// anything differs, and queues one command for each texture in use. Animated cells, and meshes
	// too big for one draw, go into the frame's buffers instead, so the caller has to run
	// FlushMeshBuffers afterwards.
	void TileMap::DrawCachedLayer(Vorn::RenderQueue& queue, std::int32_t layerIndex, const LayerWindow& window, const Vorn::Camera* camera, bool xRay,
		LayerEffectTargets* effects)
	{
		const TileMapLayer& layer = _layers[std::size_t(layerIndex)];
		const TileSet* source = _tileSets[0].Data.get();

		// The record of this camera and layer, else one unused for a while, else a new one.
		LayerMeshCache* cache = nullptr;
		LayerMeshCache* stale = nullptr;
		for (const std::unique_ptr<LayerMeshCache>& record : _meshCaches) {
			if (record->Camera == camera && record->LayerIndex == layerIndex) {
				cache = record.get();
				break;
			}
			// At frame 10 a record last used at frame 6 qualifies and one used at frame 7 does
			// not. A record used in this frame has commands in the queue and must not be rebuilt
			// for another layer.
			if (stale == nullptr && _drawFrame - record->LastUse > CacheReuseFrames) {
				stale = record.get();
			}
		}
		if (cache == nullptr) {
			cache = (stale != nullptr ? stale : _meshCaches.emplace_back(std::make_unique<LayerMeshCache>()).get());
			cache->Camera = camera;
			cache->LayerIndex = layerIndex;
			// A record taken over still holds another layer's tiles, so it must be rebuilt. Its
			// commands and vertex buffers are kept and used again.
			cache->Valid = false;
		}
		cache->LastUse = _drawFrame;

		const std::int32_t firstColumn = std::int32_t(std::clamp<std::int64_t>(window.FirstColumn, INT32_MIN, INT32_MAX));
		const std::int32_t firstRow = std::int32_t(std::clamp<std::int64_t>(window.FirstRow, INT32_MIN, INT32_MAX));
		// X0 and Y0 are absent on purpose. The vertices are relative to the window, so scrolling
		// within a tile changes only the transformation, and the mesh is rebuilt when the first
		// column or row moves on. The layer's colour and depth are also set at the draw and need
		// no rebuild.
		bool valid = cache->Valid && cache->Source == source && cache->Smooth == window.Smooth && cache->RepeatX == layer.RepeatX &&
			cache->RepeatY == layer.RepeatY && cache->Width == layer.Width && cache->Height == layer.Height && cache->FirstColumn == firstColumn &&
			cache->FirstRow == firstRow && cache->Columns == window.Columns && cache->Rows == window.Rows &&
			cache->Meshes.size() == source->Textures.size();
		for (std::size_t t = 0; valid && t < cache->Meshes.size(); t++) {
			valid = (cache->Meshes[t].Texture == source->Textures[t].get());
		}

		// The keys of the window's cells: a change of any tile makes the record invalid.
		const std::size_t cellCount = std::size_t(window.Columns) * std::size_t(window.Rows);
		if (cache->Keys.size() != cellCount) {
			cache->Keys.resize(cellCount);
			valid = false;
		}
		// The loop runs to the end even after a difference is found, because the rebuild below
		// reads its tiles from the stored keys and needs the whole window up to date.
		for (std::int32_t row = 0; row < window.Rows; row++) {
			const std::int64_t cellY = cellOnAxis(window.FirstRow + row, layer.Height, layer.RepeatY);
			for (std::int32_t column = 0; column < window.Columns; column++) {
				const std::int64_t cellX = cellOnAxis(window.FirstColumn + column, layer.Width, layer.RepeatX);
				// A cell outside the layer keeps key 0, which the rebuild reads as tile 0 and
				// skips.
				std::uint32_t key = 0;
				if (cellX >= 0 && cellY >= 0) {
					const LayerTile& tile = *GetTile(layerIndex, std::uint64_t(cellY) * std::uint64_t(layer.Width) + std::uint64_t(cellX));
					// The tile number takes bits 0 to 15, the flags 16 to 23 and the alpha 24 to
					// 31: tile 0x0123 with flags 1 and alpha 255 gives 0xFF010123. The rebuild
					// unpacks the same layout.
					key = std::uint32_t(tile.Flags) << 16 | std::uint32_t(tile.Alpha) << 24 | tile.TileId;
				}
				std::uint32_t& stored = cache->Keys[std::size_t(row) * std::size_t(window.Columns) + std::size_t(column)];
				valid = valid && stored == key;
				stored = key;
			}
		}

		const std::int32_t maxQuads = maxQuadsPerDraw(32);
		if (!valid) {
			_meshRebuilds++;
			cache->Source = source;
			cache->Smooth = window.Smooth;
			cache->RepeatX = layer.RepeatX;
			cache->RepeatY = layer.RepeatY;
			cache->Width = layer.Width;
			cache->Height = layer.Height;
			cache->FirstColumn = firstColumn;
			cache->FirstRow = firstRow;
			cache->Columns = window.Columns;
			cache->Rows = window.Rows;
			cache->Animated.clear();
			cache->Meshes.resize(source->Textures.size());
			for (std::size_t t = 0; t < cache->Meshes.size(); t++) {
				TextureMesh& mesh = cache->Meshes[t];
				mesh.Texture = source->Textures[t].get();
				mesh.Paletted = source->IsIndexed();
				mesh.Vertices.clear();
				mesh.QuadCount = 0;
			}
			for (std::int32_t row = 0; row < window.Rows; row++) {
				for (std::int32_t column = 0; column < window.Columns; column++) {
					const std::uint32_t key = cache->Keys[std::size_t(row) * std::size_t(window.Columns) + std::size_t(column)];
					const std::uint16_t tileId = std::uint16_t(key & 0xFFFF);
					const std::uint8_t flags = std::uint8_t(key >> 16);
					const std::uint8_t alpha = std::uint8_t(key >> 24);
					if (tileId == 0 || alpha == 0) {
						continue;
					}
					if (tileId >= _animatedTilesOffset) {
						// The animated tile's own number is stored, not the frame it shows, so an
						// animation step leaves the record valid.
						cache->Animated.push_back({column, row, tileId, flags, alpha});
						continue;
					}
					TileTextureRect rect;
					if (!GetTileTextureRect(tileId, flags, rect)) {
						continue;
					}
					for (TextureMesh& mesh : cache->Meshes) {
						if (mesh.Texture == rect.Texture) {
							// Positions count from the window's corner, not from the view. The
							// transformation, or the copy into the frame's buffers, adds X0 and Y0
							// later.
							appendTileQuad(mesh.Vertices, TileSize * float(column), TileSize * float(row), rect, float(alpha) / 255.0f);
							mesh.QuadCount++;
							break;
						}
					}
				}
			}
			// One mesh above the limit marks the whole record as not valid. All its meshes then go
			// through the frame's buffers, and the next frame builds them again.
			bool fits = true;
			for (TextureMesh& mesh : cache->Meshes) {
				if (mesh.QuadCount > maxQuads) {
					fits = false;
					continue;
				}
				if (mesh.QuadCount == 0) {
					continue;
				}
				if (mesh.Command == nullptr) {
					mesh.Command = std::make_unique<Vorn::RenderCommand>();
				}
				Vorn::Geometry& geometry = mesh.Command->GetGeometry();
				// Room for a full window is taken at once, as far as one draw allows. With 23 by
				// 14 cells and 50 quads the buffers are made for 322 quads, so tiles appearing
				// later in a window of that size need no new buffers.
				const std::int32_t wanted = std::min(maxQuads, std::max(mesh.QuadCount, window.Columns * window.Rows));
				// The buffers grow, never shrink: a window that changes back and forth reuses them.
				if (mesh.BufferQuads < mesh.QuadCount) {
					// For 322 quads this is 322 * 4 * 8 = 10304 floats; the index buffer below
					// takes 322 * 6 = 1932 indices.
					geometry.CreateCustomVbo(std::uint32_t(wanted) * 4 * FloatsPerVertex[0], Vorn::RHI::BufferUsage::DynamicDraw);
					geometry.CreateCustomIbo(std::uint32_t(wanted) * 6, Vorn::RHI::BufferUsage::StaticDraw);
					mesh.BufferQuads = wanted;
				}
				// Marked changed: the indices of the quads drawn now go up with the vertices.
				geometry.SetHostIndexPointer(Vorn::RenderResources::GetQuadIndices());
				geometry.SetPrimitiveType(Vorn::RHI::PrimitiveType::Triangles);
				geometry.SetNumElementsPerVertex(FloatsPerVertex[0]);
				geometry.SetFirstVertex(0);
				geometry.SetNumVertices(std::uint32_t(mesh.QuadCount) * 4);
				geometry.SetIndexDrawParameters(std::uint32_t(mesh.QuadCount) * 6, 0);
				geometry.SetHostVertexPointer(mesh.Vertices.data());
			}
			// Meshes above what one draw holds are drawn from the frame's buffers until the window fits again.
			cache->Valid = fits;
		}

		for (TextureMesh& mesh : cache->Meshes) {
			if (mesh.QuadCount == 0) {
				continue;
			}
			if (!cache->Valid || mesh.Command == nullptr) {
				// Drawn like the frame's own quads, moved to the window's place.
				Haxel::Containers::SmallVector<float, 0>& vertices = mesh.Vertices;
				TileTextureRect key;
				key.Texture = mesh.Texture;
				key.Paletted = mesh.Paletted;
				MeshBuffer& buffer = FindMeshBuffer(key, 0);
				// The first two floats of a vertex are its position and are moved; the other six
				// are copied unchanged.
				for (std::size_t i = 0; i < vertices.size(); i += FloatsPerVertex[0]) {
					buffer.Vertices.push_back(vertices[i] + window.X0);
					buffer.Vertices.push_back(vertices[i + 1] + window.Y0);
					buffer.Vertices.append(vertices.data() + i + 2, vertices.data() + i + FloatsPerVertex[0]);
				}
				buffer.QuadCount += mesh.QuadCount;
				continue;
			}
			Vorn::RenderCommand& command = *mesh.Command;
			Vorn::Material& material = command.GetMaterial();
			// Without the program this texture's mesh is left out of the frame; the record stays
			// valid for the next one.
			Vorn::Shader* program = precompiled(_shaders, mesh.Paletted ? PrecompiledShader::TileMapMeshPalette : PrecompiledShader::TileMapMesh);
			if (program == nullptr) {
				continue;
			}
			Rendering::UseMeshProgram(command, program, {"uTexture", "uTexturePalette"});
			material.SetBlendingEnabled(true);
			material.SetBlendingFactors(Vorn::RHI::BlendFactor::SrcAlpha, Vorn::RHI::BlendFactor::OneMinusSrcAlpha);
			material.SetTexture(0, mesh.Texture);
			material.SetTexture(1, mesh.Paletted ? _palettes.GetPalettesTexture() : nullptr);
			command.RefreshUniformLookups();
			if (auto* colorUniform = command.GetColorUniform()) {
				// Set at each draw because a change of the layer's colour does not invalidate the
				// cached vertices, which hold white and the tile's own alpha.
				colorUniform->SetFloatValue(layer.Color.X, layer.Color.Y, layer.Color.Z, layer.Color.W);
			}
			if (auto* palOffset = command.GetPalOffsetUniform()) {
				palOffset->SetFloatValue(0.0f);
			}
			Vorn::Matrix4x4f transformation;
			// Moves the window-relative vertices to their place on the screen. This is the one
			// step that follows the scroll position while the record stays valid.
			transformation[3] = Vorn::Vector4f(window.X0, window.Y0, 0.0f, 1.0f);
			command.SetTransformation(transformation);
			command.SetLayer(layer.Depth);
			queue.AddCommand(&command);
		}

		// Animated cells show their current frames: drawn anew every frame.
		for (const AnimatedCell& cell : cache->Animated) {
			const float cellX = window.X0 + TileSize * float(cell.Column);
			const float cellY = window.Y0 + TileSize * float(cell.Row);
			// Cells that are not x-ray tiles are refused by AppendXRayCell and go on to be drawn
			// with their current frame, in the same layer's plain buffers.
			if (xRay && effects != nullptr && AppendXRayCell(cell.TileId, cell.Flags, cell.Alpha, cellX, cellY)) {
				continue;
			}
			const std::uint16_t frame = ResolveAnimatedTile(cell.TileId);
			TileTextureRect rect;
			if (frame == 0 || !GetTileTextureRect(frame, cell.Flags, rect)) {
				continue;
			}
			MeshBuffer& buffer = FindMeshBuffer(rect, 0);
			appendTileQuad(buffer.Vertices, cellX, cellY, rect, float(cell.Alpha) / 255.0f);
			buffer.QuadCount++;
		}
	}

	// Queues one command for each visible cell. It serves the solid and tinted modes, backgrounds
	// of other sizes, and plain or x-ray layers when the map does not have exactly one tile set;
	// x-ray tiles are then drawn as ordinary ones.
	void TileMap::DrawLayerAsSprites(Vorn::RenderQueue& queue, std::int32_t layerIndex, const LayerWindow& window, const Vorn::Vector4f& color)
	{
		const TileMapLayer& layer = _layers[std::size_t(layerIndex)];
		const LayerRenderMode mode = LayerRenderMode(layer.RenderMode);
		for (std::int32_t row = 0; row < window.Rows; row++) {
			const std::int64_t cellY = cellOnAxis(window.FirstRow + row, layer.Height, layer.RepeatY);
			if (cellY < 0) {
				continue;
			}
			for (std::int32_t column = 0; column < window.Columns; column++) {
				const std::int64_t cellX = cellOnAxis(window.FirstColumn + column, layer.Width, layer.RepeatX);
				if (cellX < 0) {
					continue;
				}
				const LayerTile& tile = *GetTile(layerIndex, std::uint64_t(cellY) * std::uint64_t(layer.Width) + std::uint64_t(cellX));
				const std::uint16_t id = ResolveAnimatedTile(tile.TileId);
				if (id == 0 || tile.Alpha == 0) {
					continue;
				}
				TileTextureRect rect;
				const bool hasPicture = GetTileTextureRect(id, tile.Flags, rect);
				// A solid cell is a block of colour and needs no texture, so it is drawn even when
				// its tile has no picture.
				if (!hasPicture && mode != LayerRenderMode::Solid) {
					continue;
				}
				Vorn::RenderCommand& command = AcquireSpriteCommand();
				Vorn::Material& material = command.GetMaterial();
				bool ready;
				if (mode == LayerRenderMode::Solid) {
					ready = false;
					if (Vorn::RHI::ShaderProgram* program = Vorn::RenderResources::GetDefaultShaderProgram(Vorn::Material::ShaderProgramType::SpriteNoTexture)) {
						// A pooled command may already have this program from an earlier use; the
						// uniform memory and the draw parameters are set up only when the program
						// changes.
						if (material.GetShaderProgram() != program) {
							material.SetShaderProgram(program);
							material.ReserveUniformsDataMemory();
							command.GetGeometry().SetDrawParameters(Vorn::RHI::PrimitiveType::TriangleStrip, 0, 4);
						}
						ready = true;
					}
				} else if (mode == LayerRenderMode::Tinted) {
					Vorn::Shader* program = precompiled(_shaders, rect.Paletted ? PrecompiledShader::TintedPalette : PrecompiledShader::Tinted);
					ready = (program != nullptr);
					if (ready && material.SetShader(program)) {
						material.ReserveUniformsDataMemory();
						command.GetGeometry().SetDrawParameters(Vorn::RHI::PrimitiveType::TriangleStrip, 0, 4);
						// Ties the samplers to texture units 0 and 1, the units the tile texture
						// and the palette are bound to below.
						if (auto* sampler = material.shaderUniforms.GetUniform("uTexture")) {
							sampler->SetIntValue(0);
						}
						if (auto* sampler = material.shaderUniforms.GetUniform("uTexturePalette")) {
							sampler->SetIntValue(1);
						}
					}
					if (ready) {
						material.SetTexture(0, rect.Texture);
						material.SetTexture(1, rect.Paletted ? _palettes.GetPalettesTexture() : nullptr);
					}
				} else {
					ready = Rendering::UseTexturedSpriteProgram(command, rect.Paletted);
					if (ready) {
						_palettes.ApplyPaletteToMaterial(&command, rect.Texture, rect.Paletted, 0);
					}
				}
				if (!ready) {
					// Gives the command just acquired back to the pool. This works because nothing
					// else was acquired since and the command has not been queued.
					_usedSpriteCommands--;
					continue;
				}
				material.SetBlendingEnabled(true);
				material.SetBlendingFactors(Vorn::RHI::BlendFactor::SrcAlpha, Vorn::RHI::BlendFactor::OneMinusSrcAlpha);
				command.RefreshUniformLookups();
				if (auto* texRect = command.GetTexRectUniform()) {
					texRect->SetFloatValue(rect.ScaleU, rect.BiasU, rect.ScaleV, rect.BiasV);
				}
				if (auto* spriteSize = command.GetSpriteSizeUniform()) {
					spriteSize->SetFloatValue(TileSize, TileSize);
				}
				if (auto* colorUniform = command.GetColorUniform()) {
					// The layer's alpha and the tile's alpha multiply: 0.5 with a tile alpha of
					// 128 gives about 0.25. For a tinted layer `color` is the palette colour found
					// in DrawLayer.
					colorUniform->SetFloatValue(color.X, color.Y, color.Z, color.W * float(tile.Alpha) / 255.0f);
				}
				Vorn::Matrix4x4f transformation;
				transformation[3] = Vorn::Vector4f(window.X0 + TileSize * float(column), window.Y0 + TileSize * float(row), 0.0f, 1.0f);
				command.SetTransformation(transformation);
				command.SetLayer(layer.Depth);
				queue.AddCommand(&command);
			}
		}
	}

	// Collects the quads of a blur-behind layer in the frame's buffers and queues nothing itself;
	// DrawLayer flushes them next. Tiles of a vertical marked run share one height, the ninth
	// float of their vertices, which is carried down the columns from row to row.
	void TileMap::DrawBlurBehindLayer(Vorn::RenderQueue& queue, std::int32_t layerIndex, const LayerWindow& window)
	{
		static_cast<void>(queue);
		const TileMapLayer& layer = _layers[std::size_t(layerIndex)];
		// The marked run above each column of the previous row; -1 when that cell was not marked.
		_columnRuns.clear();
		// Two numbers for each column: how many marked tiles lie above in the run, and the info
		// byte of the run's topmost tile. The second has meaning only while the first is not
		// negative.
		_columnRuns.resize(std::size_t(window.Columns) * 2, -1);
		const auto infoOf = [this](std::uint16_t id) -> std::int32_t {
			std::int32_t tile = 0;
			const TileSetPart* part = ResolveTile(id, tile);
			if (part == nullptr || part->Data == nullptr || part->Data->TileFlags == nullptr || tile < 0 || tile >= part->Data->TileCount) {
				return 0;
			}
			return part->Data->TileFlags[std::size_t(tile)];
		};
		// Copies: a compact layer hands out temporaries that later reads reuse.
		const auto tileAt = [&](std::int64_t cellX, std::int64_t cellY) -> LayerTile {
			return *GetTile(layerIndex, std::uint64_t(cellY) * std::uint64_t(layer.Width) + std::uint64_t(cellX));
		};

		for (std::int32_t row = 0; row < window.Rows; row++) {
			const std::int64_t cellY = cellOnAxis(window.FirstRow + row, layer.Height, layer.RepeatY);
			for (std::int32_t column = 0; column < window.Columns; column++) {
				std::int32_t& runCount = _columnRuns[std::size_t(column) * 2];
				std::int32_t& runTopInfo = _columnRuns[std::size_t(column) * 2 + 1];
				const std::int64_t cellX = cellOnAxis(window.FirstColumn + column, layer.Width, layer.RepeatX);
				if (cellX < 0 || cellY < 0) {
					// A cell outside the layer ends the run, so a marked tile below it looks for
					// its top afresh.
					runCount = -1;
					continue;
				}
				const LayerTile tile = tileAt(cellX, cellY);
				const std::uint16_t id = ResolveAnimatedTile(tile.TileId);
				TileTextureRect rect;
				if (id == 0 || tile.Alpha == 0 || !GetTileTextureRect(id, tile.Flags, rect)) {
					runCount = -1;
					continue;
				}
				const float screenY = window.Y0 + TileSize * float(row);
				// An unmarked tile uses its own top edge as the height.
				float axisY = screenY;
				const std::int32_t info = infoOf(id);
				if ((info & MarkedTileBit) != 0) {
					if (runCount < 0) {
						// The first row of the window, or a run that starts here: walk up the column once.
						runCount = 0;
						runTopInfo = info;
						std::int64_t upY = std::int64_t(cellY);
						// The limit also ends the walk in a repeating column whose tiles are all
						// marked, which would otherwise go round without end.
						while (runCount < MaxMarkedRun) {
							upY--;
							if (upY < 0) {
								if (!layer.RepeatY || layer.Height <= 0) {
									break;
								}
								// Stepping above row 0 of a repeating layer continues at its last
								// row: with 20 rows, -1 becomes 19.
								upY += layer.Height;
							}
							const LayerTile above = tileAt(cellX, upY);
							const std::uint16_t aboveId = ResolveAnimatedTile(above.TileId);
							const std::int32_t aboveInfo = infoOf(aboveId);
							if (aboveId == 0 || above.Alpha == 0 || (aboveInfo & MarkedTileBit) == 0) {
								break;
							}
							runCount++;
							// Overwritten at each step up, so after the walk it belongs to the
							// highest marked tile reached.
							runTopInfo = aboveInfo;
						}
					} else {
						// The row above was marked too, so the run is one tile longer and its top
						// is known without walking up again.
						runCount = std::min(runCount + 1, MaxMarkedRun);
					}
					// With the tile at 160, three marked tiles above and low bits of 5, this gives
					// 160 - 96 + 5 = 69. The next tile of the run gets 192 - 128 + 5 = 69, the
					// same height, until the run reaches its limit.
					axisY = screenY - TileSize * float(runCount) + float(runTopInfo & FirstOpaqueRowMask);
				} else {
					runCount = -1;
				}

				MeshBuffer& buffer = FindMeshBuffer(rect, 2);
				const float x = window.X0 + TileSize * float(column);
				const float a = float(tile.Alpha) / 255.0f;
				const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
				for (const auto& corner : corners) {
					// The run's height is the same at all four corners, so it stays constant
					// across the quad instead of being interpolated.
					const float vertex[9] = {x + TileSize * corner[0], screenY + TileSize * corner[1], rect.BiasU + rect.ScaleU * corner[0],
						rect.BiasV + rect.ScaleV * corner[1], 1.0f, 1.0f, 1.0f, a, axisY};
					buffer.Vertices.append(std::begin(vertex), std::end(vertex));
				}
				buffer.QuadCount++;
			}
		}
	}

	// Queues the buffers gathered since _layerMeshBuffers, with one colour and depth. It runs once
	// the layer has added its last quad, since buffers already passed are not looked at again.
	void TileMap::FlushMeshBuffers(Vorn::RenderQueue& queue, const Vorn::Vector4f& color, std::uint16_t depth, LayerEffectTargets* effects,
		const Vorn::Rectf& viewRect)
	{
		// Plain tiles first, then the layer's effect quads over them.
		for (std::uint8_t kind = 0; kind < 3; kind++) {
			for (std::size_t i = _layerMeshBuffers; i < _usedMeshBuffers; i++) {
				MeshBuffer& buffer = *_meshBuffers[i];
				if (buffer.Kind != kind || buffer.QuadCount == 0) {
					continue;
				}
				const bool xRay = (kind == 1);
				// X-ray meshes blend with a source factor of One, so their shader's colour is not
				// multiplied by alpha again in blending; the other kinds use the usual alpha
				// blending.
				DrawMesh(queue, buffer.Vertices.data(), buffer.QuadCount, FloatsPerVertex[kind] * 4, buffer.Texture, buffer.Paletted, kind, color, depth, effects,
					viewRect, xRay ? Vorn::RHI::BlendFactor::One : Vorn::RHI::BlendFactor::SrcAlpha, Vorn::RHI::BlendFactor::OneMinusSrcAlpha, 0.0f);
			}
		}
		// Closes the layer: quads added from here on go into new buffers.
		_layerMeshBuffers = _usedMeshBuffers;
	}

	// Queues a mesh in as many commands as its size requires. `floatsPerQuad` must match `kind`,
	// because the step through the vertices and the vertex size are both taken from it. Without a
	// linked program nothing is drawn.
	void TileMap::DrawMesh(Vorn::RenderQueue& queue, const float* vertices, std::int32_t quadCount, std::uint32_t floatsPerQuad, Vorn::Texture* texture,
		bool paletted, std::uint8_t kind, const Vorn::Vector4f& color, std::uint16_t depth, LayerEffectTargets* effects, const Vorn::Rectf& viewRect,
		std::uint32_t srcBlend, std::uint32_t dstBlend, float paletteOffset)
	{
		Vorn::Shader* program = nullptr;
		switch (kind) {
			case 1:
				program = precompiled(_shaders, LayerEffectSlot(paletted ? LayerEffectProgram::TileMapMeshXRayPalette : LayerEffectProgram::TileMapMeshXRay));
				break;
			case 2:
				program = precompiled(_shaders, LayerEffectSlot(paletted ? LayerEffectProgram::TileMapMeshBlurPalette : LayerEffectProgram::TileMapMeshBlur));
				break;
			default:
				program = precompiled(_shaders, paletted ? PrecompiledShader::TileMapMeshPalette : PrecompiledShader::TileMapMesh);
				break;
		}
		if (program == nullptr || quadCount <= 0) {
			return;
		}
		// Plain and effect meshes take their commands from separate pools, each with its own
		// count, both reset by ResetDrawPools.
		auto& pool = (kind == 0 ? _meshCommands : _effectCommands);
		std::size_t& used = (kind == 0 ? _usedMeshCommands : _usedEffectCommands);
		const std::int32_t maxQuads = maxQuadsPerDraw(floatsPerQuad);
		// If one draw holds 1000 quads, 2500 are queued as 1000, 1000 and 500.
		for (std::int32_t first = 0; first < quadCount; first += maxQuads) {
			const std::int32_t count = std::min(maxQuads, quadCount - first);
			if (used == pool.size()) {
				pool.push_back(std::make_unique<Vorn::RenderCommand>());
			}
			Vorn::RenderCommand& command = *pool[used++];
			// The sampler names stand in the order of the texture units filled below. Unit 2 holds
			// the sprite texture for x-ray and the blurred scene for blur-behind, hence the two
			// names.
			Rendering::UseMeshProgram(command, program, {"uTexture", "uTexturePalette", kind == 1 ? "uTextureMask" : "uTextureBehind", "uTextureSharp"});
			Vorn::Material& material = command.GetMaterial();
			material.SetBlendingEnabled(true);
			material.SetBlendingFactors(srcBlend, dstBlend);
			material.SetTexture(0, texture);
			material.SetTexture(1, paletted ? _palettes.GetPalettesTexture() : nullptr);
			if (kind == 1) {
				material.SetTexture(2, effects != nullptr ? effects->SpriteTexture : nullptr);
			} else if (kind == 2 && effects != nullptr) {
				// Either copy stands in for the other when the view has one only.
				Vorn::Texture* behind = (effects->BlurredScene != nullptr ? effects->BlurredScene : effects->SceneCopy);
				Vorn::Texture* sharp = (effects->SceneCopy != nullptr ? effects->SceneCopy : effects->BlurredScene);
				material.SetTexture(2, behind);
				material.SetTexture(3, sharp);
			}
			if (kind != 0) {
				if (auto* targetSize = material.shaderUniforms.GetUniform("uTargetSizeInv")) {
					// Neither side is zero here: OnDraw has turned away views without a positive
					// width and height.
					targetSize->SetFloatValue(1.0f / viewRect.W, 1.0f / viewRect.H);
				}
			}
			command.RefreshUniformLookups();
			if (auto* colorUniform = command.GetColorUniform()) {
				colorUniform->SetFloatValue(color.X, color.Y, color.Z, color.W);
			}
			if (auto* palOffset = command.GetPalOffsetUniform()) {
				palOffset->SetFloatValue(paletteOffset);
			}
			Rendering::SetQuadMesh(command, vertices + std::size_t(first) * floatsPerQuad, count, floatsPerQuad / 4);
			command.SetLayer(depth);
			queue.AddCommand(&command);
		}
	}

	// Draws the background as a single quad over the whole view and leaves the placing of the
	// texture to the shader. It draws nothing while the texture or the program is not there.
	void TileMap::DrawTexturedBackground(Vorn::RenderQueue& queue, const TileMapLayer& layer, const Vorn::Rectf& viewRect, float offsetX, float offsetY)
	{
		Vorn::Texture* texture = _texturedBackground.GetTexture();
		if (texture == nullptr) {
			return;
		}
		const bool circle = (LayerRenderMode(layer.RenderMode) == LayerRenderMode::TexturedBackgroundCircle);
		const bool dither = PreferencesCache::BackgroundDithering;
		const PrecompiledShader slot = (circle ? (dither ? PrecompiledShader::TexturedBackgroundCircleDither : PrecompiledShader::TexturedBackgroundCircle)
											   : (dither ? PrecompiledShader::TexturedBackgroundDither : PrecompiledShader::TexturedBackground));
		Vorn::Shader* program = precompiled(_shaders, slot);
		if (program == nullptr) {
			return;
		}
		Vorn::RenderCommand& command = AcquireSpriteCommand();
		Vorn::Material& material = command.GetMaterial();
		if (material.SetShader(program)) {
			material.ReserveUniformsDataMemory();
			command.GetGeometry().SetDrawParameters(Vorn::RHI::PrimitiveType::TriangleStrip, 0, 4);
			if (auto* sampler = material.shaderUniforms.GetUniform("uTexture")) {
				sampler->SetIntValue(0);
			}
		}
		material.SetBlendingEnabled(true);
		material.SetBlendingFactors(Vorn::RHI::BlendFactor::SrcAlpha, Vorn::RHI::BlendFactor::OneMinusSrcAlpha);
		material.SetTexture(0, texture);
		const float w = viewRect.W, h = viewRect.H;
		if (auto* uniform = material.shaderUniforms.GetUniform("uViewSize")) {
			uniform->SetFloatValue(w, h);
		}
		if (auto* uniform = material.shaderUniforms.GetUniform("uCameraPos")) {
			uniform->SetFloatValue(viewRect.X + w * 0.5f, viewRect.Y + h * 0.5f);
		}
		if (auto* uniform = material.shaderUniforms.GetUniform("uShift")) {
			// The shift follows the view at fixed rates, and the layer's own speeds are not used.
			// A view at X = 570 gives 0.4 * 500 = 200, and one at Y = 170 gives 0.16 * 100 = 16,
			// plus the offsets.
			uniform->SetFloatValue(0.4f * (viewRect.X - float(Margin)) + offsetX, 0.16f * (viewRect.Y - float(Margin)) + offsetY);
		}
		if (auto* uniform = material.shaderUniforms.GetUniform("uHorizonColor")) {
			uniform->SetFloatValue(layer.Color.X, layer.Color.Y, layer.Color.Z, layer.Color.W);
		}
		command.RefreshUniformLookups();
		if (auto* texRect = command.GetTexRectUniform()) {
			texRect->SetFloatValue(1.0f, 0.0f, 1.0f, 0.0f);
		}
		if (auto* spriteSize = command.GetSpriteSizeUniform()) {
			spriteSize->SetFloatValue(w, h);
		}
		if (auto* colorUniform = command.GetColorUniform()) {
			// Plain white, because the layer's colour has already gone to the shader as the
			// horizon colour and would otherwise count twice.
			colorUniform->SetFloatValue(1.0f, 1.0f, 1.0f, 1.0f);
		}
		Vorn::Matrix4x4f transformation;
		transformation[3] = Vorn::Vector4f(viewRect.X, viewRect.Y, 0.0f, 1.0f);
		command.SetTransformation(transformation);
		command.SetLayer(layer.Depth);
		queue.AddCommand(&command);
	}

	// Runs after the layers of a view. The bars need a sprite layer, whose width is taken as the
	// level's, while the debris is drawn with or without one.
	void TileMap::DrawBarsAndDebris(Vorn::RenderQueue& queue, const Vorn::Rectf& viewRect)
	{
		const float x = viewRect.X, y = viewRect.Y, w = viewRect.W, h = viewRect.H;
		if (_spriteLayerIndex != NoSpriteLayer) {
			const TileMapLayer& spriteLayer = _layers[std::size_t(_spriteLayerIndex)];
			const float levelWidth = 32.0f * float(spriteLayer.Width);
			Vorn::RHI::ShaderProgram* program = Vorn::RenderResources::GetDefaultShaderProgram(Vorn::Material::ShaderProgramType::SpriteNoTexture);
			if (w > levelWidth && program != nullptr) {
				// At the view's edges, as wide as a view centred on the level leaves beside it; a view that
				// is not centred (the window's own camera over a level without players) must still show
				// the whole level, so a bar ends where the level begins. The level's tiles share the bars'
				// depth and node, and which of them the queue draws first differs between the builds.
				const float barWidth = std::trunc((w - levelWidth) * 0.5f);
				// For a level 320 wide in a view 640 wide, barWidth is 160. Centred, the view
				// starts at -160, and the bars cover -160 to 0 and 320 to 480. With the view at 0
				// the left bar shrinks to nothing.
				const float leftEnd = std::min(x + barWidth, 0.0f);
				const float rightStart = std::max(x + w - barWidth, levelWidth);
				const struct
				{
					float X, Width;
				} bars[2] = {{x, leftEnd - x}, {rightStart, x + w - rightStart}};
				for (const auto& bar : bars) {
					// Skips a bar that has shrunk to zero or below, which happens when the view
					// does not reach past that side of the level.
					if (!(bar.Width > 0.0f)) {
						continue;
					}
					Vorn::RenderCommand& command = AcquireSpriteCommand();
					Vorn::Material& material = command.GetMaterial();
					if (material.GetShaderProgram() != program) {
						material.SetShaderProgram(program);
						material.ReserveUniformsDataMemory();
						command.GetGeometry().SetDrawParameters(Vorn::RHI::PrimitiveType::TriangleStrip, 0, 4);
					}
					// Blended like the layers at this depth, so that both renderers order them alike.
					material.SetBlendingEnabled(true);
					material.SetBlendingFactors(Vorn::RHI::BlendFactor::SrcAlpha, Vorn::RHI::BlendFactor::OneMinusSrcAlpha);
					command.RefreshUniformLookups();
					if (auto* spriteSize = command.GetSpriteSizeUniform()) {
						spriteSize->SetFloatValue(bar.Width, h);
					}
					if (auto* colorUniform = command.GetColorUniform()) {
						colorUniform->SetFloatValue(0.0f, 0.0f, 0.0f, 1.0f);
					}
					Vorn::Matrix4x4f transformation;
					transformation[3] = Vorn::Vector4f(bar.X, y, 0.0f, 1.0f);
					command.SetTransformation(transformation);
					command.SetLayer(spriteLayer.Depth);
					queue.AddCommand(&command);
				}
			}
		}

		// The debris, grouped by texture, palette, depth and blending; each group is drawn as one mesh.
		struct Group
		{
			// An index into _meshBuffers. The buffers are taken past the count of those in use, so
			// they do not mix with the layers' buffers.
			std::size_t Buffer;
			std::int32_t PaletteOffset;
			std::uint16_t Depth;
			bool Additive;
		};
		Haxel::Containers::SmallVector<Group, 8> groups;
		for (const DestructibleDebris& debris : _debrisList) {
			// Tested by position alone, not by size or rotation, with the margin to allow for the
			// particle's extent. The negated form also skips a position that is NaN.
			if (!(debris.PosX >= x - DebrisMargin && debris.PosX <= x + w + DebrisMargin && debris.PosY >= y - DebrisMargin &&
					debris.PosY <= y + h + DebrisMargin)) {
				continue;
			}
			const bool additive = (debris.CollisionAction & AdditiveDebris) != 0;
			Group* group = nullptr;
			for (Group& candidate : groups) {
				const MeshBuffer& buffer = *_meshBuffers[candidate.Buffer];
				if (buffer.Texture == debris.DiffuseTexture && candidate.PaletteOffset == debris.PaletteOffset && candidate.Depth == debris.Depth &&
					candidate.Additive == additive) {
					group = &candidate;
					break;
				}
			}
			if (group == nullptr) {
				// Takes a buffer directly, not through FindMeshBuffer, which would merge particles
				// that differ in palette offset, depth or blending.
				if (_usedMeshBuffers == _meshBuffers.size()) {
					_meshBuffers.push_back(std::make_unique<MeshBuffer>());
				}
				MeshBuffer& buffer = *_meshBuffers[_usedMeshBuffers];
				buffer.Texture = debris.DiffuseTexture;
				// A negative palette offset marks debris whose texture is drawn without a palette.
				buffer.Paletted = (debris.PaletteOffset >= 0);
				buffer.Kind = 0;
				buffer.Vertices.clear();
				buffer.QuadCount = 0;
				group = &groups.emplace_back(Group{_usedMeshBuffers++, debris.PaletteOffset, debris.Depth, additive});
			}
			MeshBuffer& buffer = *_meshBuffers[group->Buffer];
			const float c = debris.Scale * std::cos(debris.Angle);
			const float s = debris.Scale * std::sin(debris.Angle);
			// p and q lead from the particle's position to its unturned top left corner. With a
			// pivot of 0 the position is the centre: a width of 32 gives p = -16.
			const float p = debris.PivotX - debris.SizeX * 0.5f;
			const float q = debris.PivotY - debris.SizeY * 0.5f;
			// The first corner is (p, q) turned by the angle and scaled. The others follow by
			// stepping along the turned sides, which saves turning each corner: at angle 0 and
			// scale 2, a width of 16 puts x2 at x1 + 32.
			const float x1 = debris.PosX + c * p - s * q, y1 = debris.PosY + s * p + c * q;
			const float x2 = x1 + c * debris.SizeX, y2 = y1 + s * debris.SizeX;
			const float x3 = x2 - s * debris.SizeY, y3 = y2 + c * debris.SizeY;
			const float x4 = x1 - s * debris.SizeY, y4 = y1 + c * debris.SizeY;
			const float u0 = debris.TexBiasX, u1 = debris.TexBiasX + debris.TexScaleX;
			const float v0 = debris.TexBiasY, v1 = debris.TexBiasY + debris.TexScaleY;
			const float a = debris.Alpha;
			const float quad[32] = {x1, y1, u0, v0, 1.0f, 1.0f, 1.0f, a, x2, y2, u1, v0, 1.0f, 1.0f, 1.0f, a, x3, y3, u1, v1, 1.0f, 1.0f, 1.0f, a, x4, y4, u0, v1,
				1.0f, 1.0f, 1.0f, a};
			buffer.Vertices.append(std::begin(quad), std::end(quad));
			buffer.QuadCount++;
		}
		const Vorn::Vector4f white(1.0f, 1.0f, 1.0f, 1.0f);
		for (const Group& group : groups) {
			MeshBuffer& buffer = *_meshBuffers[group.Buffer];
			// Particles without a texture were grouped like the rest, and their group is dropped
			// here.
			if (buffer.Texture == nullptr) {
				continue;
			}
			// Additive groups keep the full colour behind them by using One as the destination
			// factor. The palette offset is raised to at least 0, since negative values only mark
			// unpaletted debris.
			DrawMesh(queue, buffer.Vertices.data(), buffer.QuadCount, FloatsPerVertex[0] * 4, buffer.Texture, buffer.Paletted, 0, white, group.Depth, nullptr,
				viewRect, Vorn::RHI::BlendFactor::SrcAlpha, group.Additive ? Vorn::RHI::BlendFactor::One : Vorn::RHI::BlendFactor::OneMinusSrcAlpha,
				float(std::max(group.PaletteOffset, 0)));
		}
		// Leaves the debris buffers behind the mark, so that a later view in the same frame does
		// not add its quads to them.
		_layerMeshBuffers = _usedMeshBuffers;
	}
}
