#include "Zelk2/Actors/Weapons/ShieldLightningShot.h"

#include "Vorn/Audio/AudioBufferPlayer.h"

namespace Zelk2::Actors::Weapons
{
	namespace
	{
		/** The firing sound sits a little in front of the level's plane. */
		constexpr float SoundDepth = 0.8f;
	}

	const ShieldShot::Numbers ShieldLightningShot::ShotNumbers = {Content::MetadataPath, Content::Normal, 30.0f, 2, 3, false};

	void ShieldLightningShot::Preload()
	{
		PreloadMetadata(Content::MetadataPath);
	}

	ShieldLightningShot::ShieldLightningShot() : ShieldShot(ShotNumbers) {}

	ShieldLightningShot::~ShieldLightningShot()
	{
		// The sound ends with the shot, even while it still plays.
		if (_sound != nullptr) {
			_sound->stop();
			_sound.reset();
		}
	}

	void ShieldLightningShot::OnUpdate(float timeMult)
	{
		if (UpdateFlight(timeMult) && _sound != nullptr) {
			_sound->setPosition(Vorn::Vector3f(_position.X, _position.Y, SoundDepth));
		}
	}

	void ShieldLightningShot::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		if (IsShown()) {
			EmitLight(lights, 0.2f, 0.2f, 5.0f, 40.0f);
		}
	}

	WeaponType ShieldLightningShot::GetWeaponType()
	{
		return WeaponType::Blaster;
	}
}
