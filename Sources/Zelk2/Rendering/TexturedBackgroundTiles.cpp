/*
 * Walks a tile layer row by row and turns each drawable cell into one queued command. A cell's id
 * goes through the animation frames, the tile sets, the set's remapping and the texture pages, and
 * ends as a rectangle in one texture. Commands are taken in order from the caller's list, whose
 * length limits how many tiles are drawn. A separate function ends the draw by taking the viewport
 * out of the chain when the image was already drawn before.
 */
#include "Zelk2/Rendering/TexturedBackgroundTiles.h"

#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/Graphics/Viewport.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/Rendering/SpritePrograms.h"

namespace Zelk2::Rendering
{
	namespace
	{
		constexpr float TileSize = float(Tiles::TileSet::TileSize);
		constexpr float SlotSize = float(Tiles::TileSet::SlotSize);

		/** The set holding layer tile `id` and the tile of the set it is; null beyond the last set. */
		const BackgroundTileSet* resolveTile(Haxel::Containers::ArrayView<const BackgroundTileSet> tileSets, std::uint32_t id, std::int32_t& index)
		{
			// Each set passed over takes its count off the id. With counts 100 and 50 and an
			// offset of 10 on the second set, id 120 leaves 20 and becomes tile 30 of that set. A
			// set without a positive count takes no ids.
			std::uint32_t rest = id;
			for (const BackgroundTileSet& set : tileSets) {
				if (set.Count > 0 && rest < std::uint32_t(set.Count)) {
					index = std::int32_t(rest) + set.Offset;
					return &set;
				}
				rest -= std::uint32_t(set.Count > 0 ? set.Count : 0);
			}
			return nullptr;
		}
	}

	std::int32_t DrawBackgroundTiles(const BackgroundLayer& layer, Haxel::Containers::ArrayView<const BackgroundTileSet> tileSets,
		Haxel::Containers::ArrayView<const std::unique_ptr<Vorn::RenderCommand>> commands, Vorn::RenderQueue& queue)
	{
		if (layer.Cells == nullptr || layer.Width <= 0 || layer.Height <= 0) {
			return 0;
		}
		std::size_t nextCommand = 0;
		for (std::int32_t y = 0; y < layer.Height; y++) {
			for (std::int32_t x = 0; x < layer.Width; x++) {
				const Tiles::LayerTile& cell = layer.Cells[std::size_t(y) * std::size_t(layer.Width) + std::size_t(x)];
				std::uint32_t id = cell.TileId;
				// Resolved before the test for empty tiles, so an animated tile whose current
				// frame is 0 is skipped like a plain empty one.
				if (id >= layer.AnimatedTilesOffset) {
					const std::uint32_t animated = id - layer.AnimatedTilesOffset;
					id = (animated < layer.AnimatedFrames.size() ? layer.AnimatedFrames[animated] : 0);
				}
				if (id == 0 && !layer.DrawsEmptyTiles) {
					continue;
				}
				std::int32_t index = 0;
				const BackgroundTileSet* set = resolveTile(tileSets, id, index);
				if (set == nullptr || set->Data == nullptr) {
					continue;
				}
				if (!set->Remapping.empty()) {
					index = (index >= 0 && std::size_t(index) < set->Remapping.size() ? set->Remapping[std::size_t(index)] : 0);
				}
				const Tiles::TileSet& tileSet = *set->Data;
				std::int32_t page = 0;
				// With 100 tiles per texture, tile 250 is tile 50 on page 2.
				if (tileSet.Textures.size() > 1 && tileSet.TilesPerTexture >= 1 && index >= tileSet.TilesPerTexture) {
					page = index / tileSet.TilesPerTexture;
					index %= tileSet.TilesPerTexture;
				}
				if (page < 0 || std::size_t(page) >= tileSet.Textures.size() || tileSet.Textures[std::size_t(page)] == nullptr) {
					continue;
				}
				if (nextCommand >= commands.size()) {
					return std::int32_t(nextCommand);
				}
				Vorn::RenderCommand& command = *commands[nextCommand];
				const bool paletted = tileSet.IsIndexed();
				if (!UseTexturedSpriteProgram(command, paletted)) {
					continue;
				}
				// Counted only after the program is set, so a cell whose program is missing leaves
				// its command to the next cell.
				nextCommand++;

				Vorn::Texture* texture = tileSet.Textures[std::size_t(page)].get();
				const float width = float(texture->GetWidth() > 0 ? texture->GetWidth() : 1);
				const float height = float(texture->GetHeight() > 0 ? texture->GetHeight() : 1);
				const std::int32_t perRow = (tileSet.TilesPerRow > 0 ? tileSet.TilesPerRow : 1);
				const float column = float(index % perRow);
				const float row = float(index / perRow);
				// The added 1 in the offsets steps over the first pixel of the slot, so the
				// rectangle starts at the tile itself.
				float scaleU = TileSize / width;
				float offsetU = (SlotSize * column + 1.0f) / width;
				float scaleV = TileSize / height;
				float offsetV = (SlotSize * row + 1.0f) / height;
				// Mirroring starts at the far edge and runs backwards: offset 0.25 with scale
				// 0.125 becomes offset 0.375 with scale -0.125, covering the same pixels.
				if (layer.ReadsFlipFlags && (cell.Flags & 0x01) != 0) {
					offsetU += scaleU;
					scaleU = -scaleU;
				}
				if (layer.ReadsFlipFlags && (cell.Flags & 0x02) != 0) {
					offsetV += scaleV;
					scaleV = -scaleV;
				}
				// The command is reused and may just have changed programs, so its uniforms are
				// looked up again before they are written.
				command.RefreshUniformLookups();
				if (auto* texRect = command.GetTexRectUniform()) {
					texRect->SetFloatValue(scaleU, offsetU, scaleV, offsetV);
				}
				if (auto* spriteSize = command.GetSpriteSizeUniform()) {
					spriteSize->SetFloatValue(TileSize, TileSize);
				}
				if (auto* color = command.GetColorUniform()) {
					color->SetFloatValue(1.0f, 1.0f, 1.0f, 1.0f);
				}
				Vorn::Matrix4x4f transformation;
				transformation[3] = Vorn::Vector4f(TileSize * float(x), TileSize * float(y), 0.0f, 1.0f);
				command.SetTransformation(transformation);
				ContentResolver::Get().ApplyPaletteToMaterial(&command, texture, paletted, 0);
				queue.AddCommand(&command);
			}
		}
		return std::int32_t(nextCommand);
	}

	void FinishBackgroundDraw(Vorn::Viewport* viewport, bool& alreadyDrawn)
	{
		// The first call only sets the flag and leaves the viewport in the chain; a later call
		// with the flag still set removes it.
		if (alreadyDrawn && viewport != nullptr) {
			auto& chain = Vorn::Viewport::GetChain();
			// Testing before decrementing lets the unsigned index reach 0 without wrapping, and an
			// empty chain is passed over.
			for (std::size_t i = chain.size(); i-- > 0;) {
				if (chain[i] == viewport) {
					chain.erase(chain.data() + i);
					break;
				}
			}
		}
		alreadyDrawn = true;
	}
}
