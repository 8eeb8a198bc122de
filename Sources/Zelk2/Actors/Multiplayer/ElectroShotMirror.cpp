/*
 * Shows a server-run shot on this side: the remote actor base handles the mirrored state, while
 * particles and light are produced locally from _age, which counts frames here.
 */
#include "Zelk2/Actors/Multiplayer/ElectroShotMirror.h"

#include "Zelk2/Actors/Weapons/ElectroShot.h"

namespace Zelk2::Actors::Multiplayer
{
	namespace
	{
		/** The server's animation of an upgraded shot. */
		constexpr std::uint32_t UpgradedAnimation = 2;
	}

	ElectroShotMirror::ElectroShotMirror()
	{
		// The shot flies on while it is not shown: its history stays continuous.
		_interpolateWhileInvisible = true;
	}

	ElectroShotMirror::~ElectroShotMirror() = default;

	void ElectroShotMirror::OnUpdate(float timeMult)
	{
		RemoteActor::OnUpdate(timeMult);
		_particleTimer -= timeMult;
		if (_particleTimer <= 0.0f) {
			// Adding 1 instead of setting it keeps the fraction left over, so the rate holds at
			// uneven time steps. One update spawns at most one batch.
			_particleTimer += 1.0f;
			Weapons::ElectroShot::SpawnParticles(_level, _metadata, _position, _renderer.GetLayer(), IsFacingLeft(), _upgraded, _age);
		}
		_age += timeMult;
	}

	void ElectroShotMirror::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		LightEmitter& light = lights.emplace_back();
		light.Pos = _position;
		// After 10 frames: intensity 0.56, brightness 0.4 and far radius 16.
		light.Intensity = 0.4f + 0.016f * _age;
		light.Brightness = 0.2f + 0.02f * _age;
		light.RadiusNear = 0.0f;
		light.RadiusFar = 12.0f + 0.4f * _age;
	}

	void ElectroShotMirror::SyncWithServer(std::uint8_t flags, std::uint32_t stateBits, Haxel::Containers::StringView metadataPath, AnimState animation,
		float rotation, float scaleX, float scaleY, std::int32_t rendererType, std::int32_t blendingMode)
	{
		RemoteActor::SyncWithServer(flags, stateBits, metadataPath, animation, rotation, scaleX, scaleY, rendererType, blendingMode);
		// Read after the base has handled the message; the next particles use the result.
		_upgraded = (std::uint32_t(_serverAnimation) == UpgradedAnimation);
	}
}
