#include "Zelk2/Actors/Weapons/ShieldFireShot.h"

namespace Zelk2::Actors::Weapons
{
	const ShieldShot::Numbers ShieldFireShot::ShotNumbers = {Content::MetadataPath, Content::Normal, 30.0f, 1, 7, false};

	void ShieldFireShot::Preload()
	{
		PreloadMetadata(Content::MetadataPath);
	}

	ShieldFireShot::ShieldFireShot() : ShieldShot(ShotNumbers) {}

	ShieldFireShot::~ShieldFireShot() = default;

	WeaponType ShieldFireShot::GetWeaponType()
	{
		return WeaponType::Toaster;
	}

	void ShieldFireShot::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		if (IsShown()) {
			EmitLight(lights, 0.8f, 0.6f, 0.0f, 50.0f);
		}
	}
}
