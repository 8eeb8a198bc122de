// The textured background: the map's 8 x 8-tile background layer drawn tile by tile into a texture
// of its own, through the routine the main menu's background draws with.

#include "Zelk2/Tiles/TileMap.h"

#include "Vorn/Graphics/Camera.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/Graphics/Viewport.h"
#include "Zelk2/Rendering/TexturedBackgroundTiles.h"

#include <algorithm>

namespace Zelk2::Tiles
{
	TexturedBackgroundPass::TexturedBackgroundPass(TileMap* owner) : _owner(owner), _drawnTiles(0) {}

	TexturedBackgroundPass::~TexturedBackgroundPass()
	{
		// The viewport goes before the texture it draws into.
		_view.reset();
	}

	bool TexturedBackgroundPass::Initialize(std::int32_t layerWidth, std::int32_t layerHeight)
	{
		if (_texture != nullptr) {
			return true;
		}
		const std::int32_t width = layerWidth * TileSet::TileSize;
		const std::int32_t height = layerHeight * TileSet::TileSize;
		auto texture = std::make_unique<Vorn::Texture>();
		if (!texture->Initialize("TexturedBackground", Vorn::PixelFormat::RGBA8, width, height)) {
			return false;
		}
		texture->SetMinFiltering(Vorn::SamplerFilter::Linear);
		texture->SetMagFiltering(Vorn::SamplerFilter::Linear);
		texture->SetWrap(Vorn::SamplerWrapping::Repeat);
		_texture = std::move(texture);
		_camera = std::make_unique<Vorn::Camera>();
		_camera->SetOrthoProjection(0.0f, float(width), 0.0f, float(height));
		_camera->SetView(Vorn::Vector2f(0.0f, 0.0f), 0.0f, 1.0f);
		_view = std::make_unique<Vorn::Viewport>(_texture.get());
		_view->SetRootNode(this);
		_view->SetCamera(_camera.get());
		_view->SetClearColor(Vorn::Colorf(0.0f, 0.0f, 0.0f, 1.0f));
		_commands.clear();
		for (std::int32_t i = 0; i < layerWidth * layerHeight; i++) {
			_commands.push_back(std::make_unique<Vorn::RenderCommand>());
		}
		return true;
	}

	bool TexturedBackgroundPass::OnDraw(Vorn::RenderQueue& queue)
	{
		_drawnTiles = 0;
		const std::int32_t layerIndex = _owner->GetTexturedBackgroundLayer();
		if (layerIndex < 0 || _texture == nullptr) {
			return false;
		}
		const TileMapLayer& layer = _owner->GetLayers()[std::size_t(layerIndex)];
		const std::int64_t cellCount = std::int64_t(layer.Width) * std::int64_t(layer.Height);
		if (cellCount <= 0 || std::size_t(cellCount) > _commands.size()) {
			return false;
		}
		// Copies of the cells in one run: a compact layer hands out temporaries.
		Tiles::LayerTile cells[TileMap::TexturedBackgroundSide * TileMap::TexturedBackgroundSide];
		for (std::int64_t i = 0; i < cellCount; i++) {
			cells[i] = *_owner->GetTile(layerIndex, std::uint64_t(i));
		}
		Rendering::BackgroundLayer source;
		source.Width = layer.Width;
		source.Height = layer.Height;
		source.Cells = cells;
		source.AnimatedTilesOffset = _owner->GetAnimatedTilesOffset();
		const auto& frames = _owner->CollectAnimatedFrames();
		source.AnimatedFrames = Haxel::Containers::ArrayView<const std::uint16_t>(frames.data(), frames.size());
		Haxel::Containers::SmallVector<Rendering::BackgroundTileSet, 2> tileSets;
		for (const TileSetPart& part : _owner->GetTileSets()) {
			Rendering::BackgroundTileSet& set = tileSets.emplace_back();
			set.Data = part.Data.get();
			set.Count = part.Count;
			set.Offset = part.Offset;
		}
		_drawnTiles = Rendering::DrawBackgroundTiles(source, Haxel::Containers::ArrayView<const Rendering::BackgroundTileSet>(tileSets.data(), tileSets.size()),
			Haxel::Containers::ArrayView<const std::unique_ptr<Vorn::RenderCommand>>(_commands.data(), _commands.size()), queue);
		return _drawnTiles > 0;
	}

	const Haxel::Containers::SmallVectorImpl<std::uint16_t>& TileMap::CollectAnimatedFrames()
	{
		_animatedFrames.resize(_animatedTiles.size());
		for (std::size_t i = 0; i < _animatedTiles.size(); i++) {
			const AnimatedTile& tile = _animatedTiles[i];
			_animatedFrames[i] = tile.Frames[std::size_t(std::clamp(tile.CurrentFrame, 0, std::int32_t(tile.Frames.size()) - 1))];
		}
		return _animatedFrames;
	}

	Vorn::Viewport* TileMap::InitializeTexturedBackground()
	{
		// Only an 8 x 8 layer is drawn as a background: a forged layer of any other size would ask
		// for a texture and a command per tile far beyond what a background needs.
		if (_texturedBackgroundLayer < 0) {
			return nullptr;
		}
		const TileMapLayer& layer = _layers[std::size_t(_texturedBackgroundLayer)];
		if (layer.Width != TexturedBackgroundSide || layer.Height != TexturedBackgroundSide) {
			return nullptr;
		}
		if (!_texturedBackground.Initialize(layer.Width, layer.Height)) {
			return nullptr;
		}
		return _texturedBackground.GetViewport();
	}
}
