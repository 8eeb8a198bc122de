/*
 * Releases bubbles in bursts as debris of the tile map, which takes them over once they are added.
 * OnUpdate runs two timers: one starts a burst, the other spaces its bubbles, and `_bubblesLeft`
 * links them by counting what the burst still owes. ReleaseBubble draws the random values and
 * turns an animation frame into a particle.
 */
#include "Zelk2/Actors/Environment/AmbientBubbles.h"

#include "Vorn/Base/Random.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Resources/GenericGraphicResource.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/DestructibleDebris.h"
#include "Zelk2/Tiles/TileMap.h"

#include <algorithm>

namespace Zelk2::Actors::Environment
{
	namespace
	{
		/** A bubble: its size, sideways drift, rise and the lift that slowly speeds it up, each drawn from these ranges. */
		constexpr float LeastScale = 0.3f, MostScale = 1.0f;
		constexpr float LeastDrift = -0.5f, MostDrift = 0.5f;
		constexpr float LeastRise = -3.0f, MostRise = -2.0f;
		constexpr float LeastLift = -0.008f, MostLift = -0.001f;
		// Fading by 0.009 a step uses up 0.9 in 100 steps, so a bubble is invisible before its
		// lifetime of 110 runs out.
		constexpr float StartAlpha = 0.9f;
		constexpr float AlphaFade = -0.009f;
		constexpr float Lifetime = 110.0f;
		constexpr float Elasticity = 0.8f;
	}

	AmbientBubbles::AmbientBubbles() : _burstSize(0), _burstTimer(0.0f), _bubblesLeft(0), _bubbleTimer(0.0f) {}

	AmbientBubbles::~AmbientBubbles() = default;

	bool AmbientBubbles::OnActivated(const ActorActivationDetails& details)
	{
		// Without parameters the burst is empty and the source stays idle.
		_burstSize = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		SetState(ActorState::Gravity | ActorState::ActorCollisions | ActorState::TileCollisions | ActorState::Freezable, false);
		SetState(ActorState::NoTreeProxy, true);
		RequestMetadata(Content::MetadataPaths[0]);
		return true;
	}

	void AmbientBubbles::OnUpdate(float timeMult)
	{
		// Both timers stand still while particles are off, so nothing piles up to come out when
		// they are turned on again.
		if (PreferencesCache::ParticleQuality == 0) {
			return;
		}
		_burstTimer -= timeMult;
		if (_burstTimer <= 0.0f) {
			// What the last burst still owed comes out at once.
			for (; _bubblesLeft > 0; _bubblesLeft--) {
				ReleaseBubble();
			}
			_burstTimer = BurstFrames;
			_bubblesLeft = _burstSize;
			// Each burst spaces its bubbles from its own start: a spacing left over from the last burst would
			// hold the first bubble back and crowd the last one into the next burst's start.
			_bubbleTimer = 0.0f;
		} else if (_bubblesLeft > 0) {
			// At most one bubble leaves per update here. With a burst of 4 and frames of length 1,
			// they come 1, 6, 11 and 16 frames after the start; with 40 the spacing is 0.5, so 19
			// come singly and the other 21 together at the next burst.
			_bubbleTimer -= timeMult;
			if (_bubbleTimer <= 0.0f) {
				ReleaseBubble();
				_bubblesLeft--;
				_bubbleTimer = BurstFrames / float(std::max<std::uint8_t>(_burstSize, 1));
			}
		}
	}

	void AmbientBubbles::ReleaseBubble()
	{
		Tiles::TileMap* tiles = (_level != nullptr ? _level->GetTileMap() : nullptr);
		const Resources::AnimationEntry* animation = (_metadata != nullptr ? _metadata->FindAnimation(Content::Bubble) : nullptr);
		// A bubble that cannot be made is dropped, not postponed: the caller counts it as released
		// either way.
		if (tiles == nullptr || animation == nullptr || animation->Graphics == nullptr) {
			return;
		}
		const Resources::GenericGraphicResource& graphics = *animation->Graphics;
		Vorn::RandomGenerator& random = Vorn::Random();
		const float scale = random.NextFloatRange(LeastScale, MostScale);
		const float drift = random.NextFloatRange(LeastDrift, MostDrift);
		const float rise = random.NextFloatRange(LeastRise, MostRise);
		const float lift = random.NextFloatRange(LeastLift, MostLift);
		const std::int32_t frame =
			animation->FrameOffset + (animation->FrameCount > 0 ? std::int32_t(random.Next(0u, std::uint32_t(animation->FrameCount))) : 0);
		const Vorn::Recti rect = graphics.GetFrameRect(std::max(frame, 0));
		// The lower limit of 1 keeps the texture divisions below defined when no size is known.
		const float sheetW = float(std::max(graphics.Texture != nullptr ? graphics.Texture->GetWidth() : graphics.SheetWidth, 1));
		const float sheetH = float(std::max(graphics.Texture != nullptr ? graphics.Texture->GetHeight() : 1, 1));

		Tiles::DestructibleDebris bubble;
		bubble.PosX = _position.X;
		bubble.PosY = _position.Y;
		bubble.Depth = _renderer.GetLayer();
		bubble.SizeX = float(rect.W);
		bubble.SizeY = float(rect.H);
		// The distance from the hotspot to the frame's middle: a frame 16 wide with its hotspot at
		// 6 gives 2.
		bubble.PivotX = float(rect.W) * 0.5f - float(graphics.Hotspot.X);
		bubble.PivotY = float(rect.H) * 0.5f - float(graphics.Hotspot.Y);
		// Drift, rise and lift all shrink with the size, so small bubbles are slower: a rise of
		// -2.4 at scale 0.5 becomes -1.2.
		bubble.SpeedX = scale * drift;
		bubble.SpeedY = scale * rise;
		bubble.AccelerationX = 0.0f;
		bubble.AccelerationY = scale * lift;
		bubble.Scale = scale;
		bubble.ScaleSpeed = 0.0f;
		bubble.Angle = 0.0f;
		bubble.AngleSpeed = 0.0f;
		bubble.Alpha = StartAlpha;
		bubble.AlphaSpeed = AlphaFade;
		bubble.Time = Lifetime;
		bubble.Elasticity = Elasticity;
		// Scale and bias pick the frame out of the sheet as shares of its size: 16 pixels at x 32
		// of a sheet 128 wide give 0.125 and 0.25.
		bubble.TexScaleX = float(rect.W) / sheetW;
		bubble.TexBiasX = float(rect.X) / sheetW;
		bubble.TexScaleY = float(rect.H) / sheetH;
		bubble.TexBiasY = float(rect.Y) / sheetH;
		bubble.DiffuseTexture = graphics.Texture.get();
		bubble.PaletteOffset = (graphics.HasFlag(Resources::GenericGraphicResourceFlags::Indexed) ? std::int32_t(animation->PaletteOffset) : -1);
		bubble.CollisionAction = 0;
		tiles->AddDebris(bubble);
	}
}
