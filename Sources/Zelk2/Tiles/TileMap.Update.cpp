// The tile map's part of each frame that changes the level: animated tiles show their next frames,
// layers that scroll by themselves move on, collapsing tiles take their steps, and debris particles
// fly, fade and leave.

#include "Zelk2/Tiles/TileMap.h"
#include "Zelk2/LevelHandler/CommonContent.h"

#include "Vorn/Base/Random.h"

#include <algorithm>
#include <cmath>

namespace Zelk2::Tiles
{
	namespace
	{
		/** The common sound of a collapsing tile's step. */
		/** Countdown units between two steps of a collapsing tile. */
		constexpr std::uint16_t CollapseStepDelay = 4;
		/** A particle's speed grows by its acceleration up to this. */
		constexpr float DebrisSpeedLimit = 10.0f;
		/** Once its time runs out, a particle fades at least this fast. */
		constexpr float DebrisFadeSpeed = -0.08f;

		/** Frames the animated tile waits on frame 0 before a cycle: its delay plus a random part of its jitter, plus the frame itself. */
		float startDelay(const AnimatedTile& tile)
		{
			const std::int32_t jitter = (tile.DelayJitter >= 1 ? std::int32_t(Vorn::Random().Next(0, std::uint32_t(tile.DelayJitter) + 1)) : 0);
			return float(std::int32_t(tile.Delay) + 1 + jitter) * tile.FrameDuration;
		}

		/**
			Moves a scroll offset on by `speed` × `timeMult`. A repeating axis keeps it within one turn of
			the layer (`span` pixels); an offset that is no number starts again at 0.
		*/
		float scrollOffset(float offset, float speed, float timeMult, bool repeat, float span)
		{
			offset += speed * timeMult;
			if (!std::isfinite(offset)) {
				return 0.0f;
			}
			if (repeat && span > 0.0f) {
				if (speed > 0.0f && offset > span) {
					offset = std::fmod(offset, span);
					if (offset == 0.0f) {
						offset = span;
					}
				} else if (speed < 0.0f && offset < 0.0f) {
					offset = std::fmod(offset, span) + span;
					if (offset >= span) {
						offset -= span;
					}
				}
			}
			return offset;
		}

		/** Whether the pixel at (x, y) is clear; far-off or not-a-number points are outside the map and not clear. */
		bool isClearAt(TileMap& map, float x, float y)
		{
			constexpr float limit = 1.0e9f;
			if (!(x >= -limit && x <= limit && y >= -limit && y <= limit)) {
				return false;
			}
			return map.IsTileClearAtPixel(std::int32_t(x), std::int32_t(y));
		}
	}

	void TileMap::OnUpdate(float timeMult)
	{
		// Every step of the loop adds the time of at least one whole frame (its duration is above 0
		// and the delays are never negative), so it ends after a few steps.
		for (AnimatedTile& tile : _animatedTiles) {
			const std::int32_t frameCount = std::int32_t(tile.Frames.size());
			if (!(tile.FrameDuration > 0.0f) || frameCount <= 1) {
				continue;
			}
			tile.FrameTime -= timeMult;
			while (tile.FrameTime <= 0.0f) {
				if (tile.Forwards) {
					if (tile.CurrentFrame < frameCount - 1) {
						tile.CurrentFrame++;
						tile.FrameTime += tile.FrameDuration;
					} else if (!tile.IsPingPong) {
						tile.CurrentFrame = 0;
						tile.FrameTime += startDelay(tile);
					} else {
						tile.Forwards = false;
						tile.FrameTime += float(tile.PingPongDelay + 1) * tile.FrameDuration;
					}
				} else if (tile.CurrentFrame <= 0) {
					tile.CurrentFrame = 0;
					tile.Forwards = true;
					tile.FrameTime += startDelay(tile);
				} else {
					tile.CurrentFrame = std::min(tile.CurrentFrame, frameCount - 1) - 1;
					tile.FrameTime += tile.FrameDuration;
				}
			}
		}

		for (TileMapLayer& layer : _layers) {
			if (layer.SpeedModelX != LayerSpeedModel::Range && layer.AutoSpeedX != 0.0f) {
				layer.OffsetX = scrollOffset(layer.OffsetX, layer.AutoSpeedX, timeMult, layer.RepeatX, 32.0f * float(layer.Width));
			}
			if (layer.SpeedModelY != LayerSpeedModel::Range && layer.AutoSpeedY != 0.0f) {
				layer.OffsetY = scrollOffset(layer.OffsetY, layer.AutoSpeedY, timeMult, layer.RepeatY, 32.0f * float(layer.Height));
			}
		}

		if (_collapseTimer - timeMult > 0.0f) {
			_collapseTimer -= timeMult;
		} else {
			_collapseTimer = 1.0f;
			_collapsingTiles.eraseUnorderedIf([this](const Vorn::Vector2i& position) {
				LayerTile* tile = GetSpriteTile(position.X, position.Y);
				if (tile != nullptr && tile->TileParams != 0) {
					tile->TileParams--;
					return false;
				}
				std::int32_t amount = 1;
				if (tile != nullptr && AdvanceDestructibleTile(*tile, position.X, position.Y, amount, CommonContent::SceneryCollapse)) {
					tile->TileParams = CollapseStepDelay;
					return false;
				}
				if (tile != nullptr) {
					tile->Flags &= std::uint8_t(~LayerTileFlags::Collapsing);
					tile->DestructType = TileDestructType::None;
				}
				return true;
			});
		}

		_debrisList.eraseUnorderedIf([this, timeMult](DestructibleDebris& debris) {
			if (!(debris.Scale > 0.0f) || !(debris.Alpha > 0.0f)) {
				return true;
			}
			debris.Time -= timeMult;
			if (debris.Time <= 0.0f) {
				debris.AlphaSpeed = std::min(debris.AlphaSpeed, DebrisFadeSpeed);
			}
			if ((debris.CollisionAction & (DestructibleDebris::StopOnTiles | DestructibleDebris::BounceOnTiles)) != 0) {
				const float x = debris.PosX + debris.SpeedX * timeMult;
				const float y = debris.PosY + debris.SpeedY * timeMult;
				if (!isClearAt(*this, x, y)) {
					if ((debris.CollisionAction & DestructibleDebris::StopOnTiles) != 0) {
						debris.SpeedX = debris.SpeedY = 0.0f;
						debris.AccelerationX = debris.AccelerationY = 0.0f;
						debris.ScaleSpeed = -0.02f;
						debris.AlphaSpeed = -0.006f;
					} else {
						if (isClearAt(*this, x, debris.PosY)) {
							debris.SpeedY = (debris.SpeedY > 0.0f ? -(debris.SpeedY * debris.Elasticity) : 0.0f);
						}
						if (isClearAt(*this, debris.PosX, y)) {
							debris.SpeedX = -(debris.SpeedX * debris.Elasticity);
							debris.AngleSpeed = -(debris.AngleSpeed * debris.Elasticity);
						}
					}
				}
			}
			debris.PosX += debris.SpeedX * timeMult + 0.5f * debris.AccelerationX * timeMult * timeMult;
			debris.PosY += debris.SpeedY * timeMult + 0.5f * debris.AccelerationY * timeMult * timeMult;
			if (debris.AccelerationX != 0.0f) {
				debris.SpeedX = std::min(debris.SpeedX + debris.AccelerationX * timeMult, DebrisSpeedLimit);
			}
			if (debris.AccelerationY != 0.0f) {
				debris.SpeedY = std::min(debris.SpeedY + debris.AccelerationY * timeMult, DebrisSpeedLimit);
			}
			debris.Angle += debris.AngleSpeed * timeMult;
			debris.Scale += debris.ScaleSpeed * timeMult;
			debris.Alpha += debris.AlphaSpeed * timeMult;
			return false;
		});

		SceneNode::OnUpdate(timeMult);
	}
}
