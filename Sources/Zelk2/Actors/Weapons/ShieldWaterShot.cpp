#include "Zelk2/Actors/Weapons/ShieldWaterShot.h"

namespace Zelk2::Actors::Weapons
{
	const ShieldShot::Numbers ShieldWaterShot::ShotNumbers = {Content::MetadataPath, Content::Normal, 35.0f, 2, 3, true};

	void ShieldWaterShot::Preload()
	{
		PreloadMetadata(Content::MetadataPath);
	}

	ShieldWaterShot::ShieldWaterShot() : ShieldShot(ShotNumbers) {}

	ShieldWaterShot::~ShieldWaterShot() = default;

	WeaponType ShieldWaterShot::GetWeaponType()
	{
		return WeaponType::Blaster;
	}
}
