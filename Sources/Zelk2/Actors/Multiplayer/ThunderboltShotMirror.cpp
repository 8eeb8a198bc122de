/*
 * Shows the beam of a mirrored shot on a client, computed from the position, rotation and facing
 * that the mirror already holds. Syncing decides whether the beam counts as upgraded, each update
 * ages it, and the light pass reads both.
 */
#include "Zelk2/Actors/Multiplayer/ThunderboltShotMirror.h"

#include "Zelk2/Actors/Weapons/ThunderboltShot.h"

#include <cmath>

namespace Zelk2::Actors::Multiplayer
{
	namespace
	{
		constexpr float Pi = 3.1415927f;
		/** How far the beam reaches from the shot, pixels. */
		constexpr float BeamLength = 140.0f;
		/** The beam's age per frame: it throws sparks while the age is below pi. */
		constexpr float BeamPhaseRate = 0.123f;
		/** The server's animation of an upgraded beam is above this. */
		constexpr std::uint32_t UpgradedAnimationAbove = 2;
	}

	ThunderboltShotMirror::ThunderboltShotMirror() = default;

	ThunderboltShotMirror::~ThunderboltShotMirror() = default;

	void ThunderboltShotMirror::GetBeam(Vorn::Vector2f& start, Vorn::Vector2f& end) const noexcept
	{
		const float angle = _renderer.GetRotation();
		// A negative length reverses the beam without touching the angle: at x = 500 and angle 0,
		// a shot facing left ends its beam at x = 360.
		const float length = (IsFacingLeft() ? -BeamLength : BeamLength);
		start = _position;
		end = Vorn::Vector2f(_position.X + length * std::cos(angle), _position.Y + length * std::sin(angle));
	}

	void ThunderboltShotMirror::OnUpdate(float timeMult)
	{
		RemoteActor::OnUpdate(timeMult);
		// Checked before the age advances, so the first update throws sparks. With timeMult 1 that
		// makes 26 updates, as 25 × 0.123 is still below pi and 26 × 0.123 is not.
		if (_beamPhase < Pi) {
			Vorn::Vector2f start, end;
			GetBeam(start, end);
			Weapons::ThunderboltShot::SpawnSparkDebris(_level, _metadata, start, end, _renderer.GetLayer(), timeMult);
		}
		_beamPhase += BeamPhaseRate * timeMult;
	}

	void ThunderboltShotMirror::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		Vorn::Vector2f start, end;
		GetBeam(start, end);
		Weapons::ThunderboltShot::EmitBeamLights(lights, start, end, _upgraded, _beamPhase);
	}

	void ThunderboltShotMirror::SyncWithServer(std::uint8_t flags, std::uint32_t stateBits, Haxel::Containers::StringView metadataPath, AnimState animation,
		float rotation, float scaleX, float scaleY, std::int32_t rendererType, std::int32_t blendingMode)
	{
		RemoteActor::SyncWithServer(flags, stateBits, metadataPath, animation, rotation, scaleX, scaleY, rendererType, blendingMode);
		// The base call has to come first, since it stores _serverAnimation: 2 is still a plain
		// beam, 3 an upgraded one.
		_upgraded = (std::uint32_t(_serverAnimation) > UpgradedAnimationAbove);
	}
}
