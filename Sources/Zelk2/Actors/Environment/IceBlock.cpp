#include "Zelk2/Actors/Environment/IceBlock.h"

#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/LevelHandler/CommonContent.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileMap.h"

#include <algorithm>

namespace Zelk2::Actors::Environment
{
	namespace
	{
		constexpr float TileHalf = 16.0f;
		/** Shards land this far from the block, five into each open neighbour, spread over a tile. */
		constexpr std::int32_t ShardDistance = 24;
		constexpr std::int32_t ShardsPerSide = 5;
		constexpr std::uint32_t ShardSpread = 32;
		constexpr std::int32_t ShardSpreadHalf = 16;
		constexpr std::int32_t ShardLayerAbove = 10;
		constexpr std::int32_t FlashLayerAbove = 90;

		/** A coordinate truncated to whole pixels, kept inside the int32 range (0 for one that is not a number). */
		std::int32_t wholePixels(float value) noexcept
		{
			constexpr float limit = 2147483520.0f;
			return (value == value ? std::int32_t(std::clamp(value, -limit, limit)) : 0);
		}
	}

	IceBlock::IceBlock() : _timeLeft(0.0f) {}

	IceBlock::~IceBlock() = default;

	bool IceBlock::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		SetState(ActorState::Gravity | ActorState::TileCollisions | ActorState::Freezable, false);
		SetState(ActorState::BoxOnlyCollisions, true);
		// Until its metadata gives the box (and without it): the tile it covers, so that freezing it again finds it.
		_hitbox = Vorn::AABBf(_position.X - TileHalf, _position.Y - TileHalf, _position.X + TileHalf, _position.Y + TileHalf);
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Block);
		_renderer.SetRendererType(RendererType::FrozenMask);
		return true;
	}

	void IceBlock::OnUpdate(float timeMult)
	{
		ActorBase::OnUpdate(timeMult);
		if (GetState(ActorState::Destroyed)) {
			return;
		}
		Tiles::TileMap* tiles = (_level != nullptr ? _level->GetTileMap() : nullptr);
		if (tiles != nullptr && tiles->IsTileClear(_eventTile.X, _eventTile.Y)) {
			// The frozen tile is gone: nothing is left to hold the ice.
			Perish();
			return;
		}
		_timeLeft -= timeMult;
		if (_timeLeft <= 0.0f) {
			Break(tiles != nullptr);
		}
	}

	void IceBlock::Break(bool withShards)
	{
		Perish();
		if (_level == nullptr) {
			return;
		}
		const std::int32_t x = wholePixels(_position.X);
		const std::int32_t y = wholePixels(_position.Y);
		const std::int32_t layer = std::int32_t(_renderer.GetLayer());
		if (withShards) {
			Tiles::TileMap& tiles = *_level->GetTileMap();
			Vorn::RandomGenerator& random = Vorn::Random();
			const auto shards = [&](std::int32_t tx, std::int32_t ty, bool below) {
				if (!tiles.IsTileClear(tx, ty)) {
					return;
				}
				for (std::int32_t i = 0; i < ShardsPerSide; i++) {
					const std::int32_t k = std::int32_t(random.Next(0, ShardSpread)) - ShardSpreadHalf;
					const Vorn::Vector3i at = (below ? Vorn::Vector3i(x + k, y + ShardDistance, layer + ShardLayerAbove)
													 : Vorn::Vector3i(x + (tx < _eventTile.X ? -ShardDistance : ShardDistance), y + k, layer + ShardLayerAbove));
					Explosion::CreateDefault(_level, at, Explosion::IceShard);
				}
			};
			shards(_eventTile.X - 1, _eventTile.Y, false);
			shards(_eventTile.X + 1, _eventTile.Y, false);
			shards(_eventTile.X, _eventTile.Y + 1, true);
		}
		Explosion::CreateDefault(_level, Vorn::Vector3i(x, y, layer + FlashLayerAbove), Explosion::IceFlash);
		_level->PlayCommonSfx(CommonContent::IceBreak, Vorn::Vector3f(_position.X, _position.Y, 0.0f), 1.0f, 1.0f);
	}
}
