// Debris: the particles that destroyed tiles, perishing actors and the weather throw into the
// level. The tile map keeps them in one list, moves them in its update and draws them with its
// layers; here they are made and admitted.

#include "Zelk2/Tiles/TileMap.h"

#include "Vorn/Base/Random.h"
#include "Vorn/Graphics/Texture.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Resources/GenericGraphicResource.h"

#include <algorithm>
#include <cmath>

namespace Zelk2::Tiles
{
	namespace
	{
		constexpr std::int32_t TileSize = 32;
		/** The drawing depth of tile debris above the sprite layer. */
		constexpr std::uint16_t TileDebrisDepthAbove = 80;
		/** Frames a tile's quarter flies before it fades; particle debris flies longer. */
		constexpr float TileDebrisTime = 120.0f;
		constexpr float ParticleDebrisTime = 320.0f;
		/** Particle debris is cut from the frame in blocks of this many pixels. */
		constexpr std::int32_t ParticleBlockSize = 4;

		/** Texture coordinates of a rectangle of `texture`; all zero without one. */
		void setTextureRect(DestructibleDebris& debris, const Vorn::Texture* texture, float x, float y, float w, float h)
		{
			if (texture == nullptr || texture->GetWidth() <= 0 || texture->GetHeight() <= 0) {
				return;
			}
			const float textureWidth = float(texture->GetWidth());
			const float textureHeight = float(texture->GetHeight());
			debris.TexScaleX = w / textureWidth;
			debris.TexBiasX = x / textureWidth;
			debris.TexScaleY = h / textureHeight;
			debris.TexBiasY = y / textureHeight;
		}
	}

	void TileMap::AddDebris(const DestructibleDebris& debris)
	{
		if ((debris.CollisionAction & DestructibleDebris::StopOnTiles) != 0 && _spriteLayerIndex != NoSpriteLayer) {
			const TileMapLayer& layer = _layers[std::size_t(_spriteLayerIndex)];
			if (layer.Depth >= debris.Depth) {
				// Outside the map, or nowhere at all, a particle that stops on tiles has nothing to fall through.
				if (!(debris.PosX > -32.0f && debris.PosY > -32.0f && debris.PosX < float(layer.Width) * float(TileSize) &&
						debris.PosY < float(layer.Height) * float(TileSize))) {
					return;
				}
				const std::int32_t tx = std::int32_t(debris.PosX) / TileSize;
				const std::int32_t ty = std::int32_t(debris.PosY) / TileSize;
				const LayerTile tile = ReadSpriteTile(tx, ty);
				std::int32_t tileInSet;
				const TileSetPart* part = ResolveTile(ResolveAnimatedTile(tile.TileId), tileInSet);
				const TileSet* tileSet = (part != nullptr ? part->Data.get() : nullptr);
				if (tileSet != nullptr && tileSet->IsTileOpaque.test(std::uint64_t(std::max(tileInSet, 0)))) {
					return;
				}
				// A layer right behind the sprite layer that moves with it hides what lies behind it too. It may be
				// smaller than the sprite layer, and its tile ids index the sprite tile's tile set directly: both
				// are checked, so that neither reads past what exists.
				const std::size_t behind = std::size_t(_spriteLayerIndex) + 1;
				if (tileSet != nullptr && behind < _layers.size() && _layers[behind].SpeedX == 1.0f && _layers[behind].SpeedY == 1.0f) {
					LayerTile behindTile;
					const std::uint64_t index = std::uint64_t(ty) * std::uint64_t(layer.Width) + std::uint64_t(tx);
					if (ReadLayerTile(std::int32_t(behind), index, behindTile)) {
						const std::uint16_t id = ResolveAnimatedTile(behindTile.TileId);
						if (id < tileSet->TileCount && tileSet->IsTileOpaque.test(id)) {
							return;
						}
					}
				}
			}
		}
		_debrisList.push_back(debris);
	}

	void TileMap::CreateTileDebris(std::int32_t tileId, std::int32_t tx, std::int32_t ty)
	{
		if (tileId <= 0 || PreferencesCache::ParticleQuality == 0) {
			return;
		}
		std::int32_t tileInSet;
		const TileSetPart* part = ResolveTile(std::uint32_t(tileId), tileInSet);
		const TileSet* tileSet = (part != nullptr ? part->Data.get() : nullptr);
		// Where the tile's picture lies: its texture, and its slot on the 34-pixel grid with its 1-pixel border.
		const Vorn::Texture* texture = nullptr;
		float slotX = 0.0f, slotY = 0.0f;
		if (tileSet != nullptr && tileInSet >= 0 && tileSet->TilesPerTexture > 0 && tileSet->TilesPerRow > 0) {
			const std::size_t textureIndex = std::size_t(tileInSet / tileSet->TilesPerTexture);
			if (textureIndex < tileSet->Textures.size()) {
				texture = tileSet->Textures[textureIndex].get();
				const std::int32_t k = tileInSet % tileSet->TilesPerTexture;
				slotX = float(TileSet::SlotSize * (k % tileSet->TilesPerRow) + 1);
				slotY = float(TileSet::SlotSize * (k / tileSet->TilesPerRow) + 1);
			}
		}
		const std::int32_t paletteOffset = (tileSet != nullptr && tileSet->IsIndexed() ? 0 : -1);
		const std::uint16_t depth = std::uint16_t(_spriteLayerIndex != NoSpriteLayer ? _layers[std::size_t(_spriteLayerIndex)].Depth + TileDebrisDepthAbove
																					  : TileDebrisDepthAbove);
		constexpr float Side[4] = {-2.0f, 2.0f, -1.0f, 1.0f};
		Vorn::RandomGenerator& random = Vorn::Random();
		for (std::int32_t q = 0; q < 4; q++) {
			const std::int32_t qx = q & 1;
			const std::int32_t qy = q >> 1;
			DestructibleDebris debris;
			debris.PosX = float(16 * (2 * tx + qx));
			debris.PosY = float(16 * (2 * ty + qy));
			debris.Depth = depth;
			debris.SizeX = 16.0f;
			debris.SizeY = 16.0f;
			const float r0 = random.NextFloatRange(0.8f, 1.2f);
			const float r1 = random.NextFloatRange(0.8f, 1.2f);
			debris.SpeedX = r1 * Side[q];
			debris.SpeedY = r0 * -4.0f;
			debris.AccelerationY = 0.3f;
			debris.Scale = 1.0f;
			debris.ScaleSpeed = random.NextFloatRange(-0.01f, -0.002f);
			debris.AngleSpeed = random.NextFloatRange(0.0f, 0.014f) * Side[q];
			debris.Alpha = 1.0f;
			debris.AlphaSpeed = -0.01f;
			debris.Time = TileDebrisTime;
			debris.Elasticity = 0.8f;
			setTextureRect(debris, texture, slotX + float(16 * qx), slotY + float(16 * qy), 16.0f, 16.0f);
			debris.DiffuseTexture = const_cast<Vorn::Texture*>(texture);
			debris.PaletteOffset = paletteOffset;
			debris.CollisionAction = 0;
			_debrisList.push_back(debris);
		}
	}

	void TileMap::CreateParticleDebris(const Resources::GenericGraphicResource* graphics, std::int32_t paletteOffset, const Vorn::Vector3f& pos,
		const Vorn::Vector2f& force, std::int32_t frame, bool isFacingLeft)
	{
		if (graphics == nullptr || graphics->Texture == nullptr || PreferencesCache::ParticleQuality == 0) {
			return;
		}
		Vorn::Recti rect;
		std::int32_t offsetX = 0, offsetY = 0;
		if (!graphics->Frames.empty()) {
			const std::size_t index = (frame >= 0 && std::size_t(frame) < graphics->Frames.size() ? std::size_t(frame) : 0);
			const Resources::FrameEntry& entry = graphics->Frames[index];
			rect = Vorn::Recti(entry.X, entry.Y, entry.Width, entry.Height);
			offsetX = entry.OffsetX;
			offsetY = entry.OffsetY;
		} else {
			rect = graphics->GetFrameRect(std::max(frame, 0));
		}
		// A frame cannot be larger than the picture it lies in: a forged frame table must not make millions of pieces.
		const std::int32_t w = std::clamp(rect.W, 0, graphics->Texture->GetWidth());
		const std::int32_t h = std::clamp(rect.H, 0, graphics->Texture->GetHeight());
		const float halfWidth = float(w / 2);
		const float direction = (isFacingLeft ? -1.0f : 1.0f);
		const std::uint16_t depth = std::uint16_t(std::clamp(pos.Z, 0.0f, 65535.0f));
		const std::int32_t paletteRow = (graphics->HasFlag(Resources::GenericGraphicResourceFlags::Indexed) ? paletteOffset : -1);
		Vorn::RandomGenerator& random = Vorn::Random();

		for (std::int32_t oy = 0; oy < h; oy += ParticleBlockSize) {
			for (std::int32_t ox = 0; ox < w; ox += ParticleBlockSize) {
				// At low detail every other block stays behind.
				if (PreferencesCache::ParticleQuality == 1 && ((ox + oy) & ParticleBlockSize) != 0) {
					continue;
				}
				const float u = random.NextFloat();
				const float u2 = random.NextFloat();
				const float u3 = random.NextFloat();
				const float u4 = random.NextFloat();
				const float size = (u * 0.9f + 0.2f) * 3.0f;
				DestructibleDebris debris;
				debris.SizeX = size;
				debris.SizeY = size;
				const float d = (isFacingLeft ? float(graphics->FrameSize.X - offsetX - ox) : float(offsetX + ox));
				debris.PosX = pos.X - float(graphics->Hotspot.X) + d;
				debris.PosY = pos.Y - float(graphics->Hotspot.Y) + float(offsetY + oy);
				debris.Depth = depth;
				debris.SpeedX = ((u3 * 4.0f - 2.0f) + (float(ox) - halfWidth)) * direction * (u4 * 6.0f + 2.0f) / float(w) + force.X;
				debris.SpeedY = force.Y - (u2 * 1.8f + 2.2f);
				debris.AccelerationY = 0.2f;
				debris.Scale = 1.0f;
				debris.Alpha = 1.0f;
				debris.AlphaSpeed = -0.002f;
				debris.Time = ParticleDebrisTime;
				debris.Elasticity = 0.8f;
				setTextureRect(debris, graphics->Texture.get(), float(rect.X + ox), float(rect.Y + oy), size, size);
				debris.DiffuseTexture = graphics->Texture.get();
				debris.PaletteOffset = paletteRow;
				debris.CollisionAction = DestructibleDebris::BounceOnTiles;
				_debrisList.push_back(debris);
			}
		}
	}
}
