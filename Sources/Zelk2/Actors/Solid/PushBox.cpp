#include "Zelk2/Actors/Solid/PushBox.h"

#include "Zelk2/Actors/Weapons/ShotBase.h"

#include <algorithm>

namespace Zelk2::Actors::Solid
{
	namespace
	{
		/** Parameter byte 0: 1 the crate, any other value the rock. */
		constexpr std::uint8_t CrateKind = 1;
		constexpr KindMetadata MetadataPaths[] = {{CrateKind, "Object/PushBoxCrate"}};
		constexpr Haxel::Containers::StringView FallbackPath = "Object/PushBoxRock";
		/** The box's one animation. */
		constexpr AnimState IdleState = AnimState(0);
		/** A Freezer shot holds the box in ice this long; a Toaster shot lets it thaw at once. */
		constexpr float FreezerFrames = 600.0f;
	}

	void PushBox::Preload(const ActorActivationDetails& details)
	{
		PreloadKindMetadata(details, 0, MetadataPaths, FallbackPath);
	}

	bool PushBox::OnActivated(const ActorActivationDetails& details)
	{
		_isPushable = true;
		SetState(ActorState::Freezable, true);
		const std::uint8_t kind = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		RequestMetadata(FindKindMetadata(MetadataPaths, kind, FallbackPath));
		SetAnimation(IdleState);
		return true;
	}

	bool PushBox::OnHandleCollision(ActorBase* other)
	{
		if (other == nullptr) {
			return false;
		}
		if (Weapons::ShotBase* shot = other->As<Weapons::ShotBase>()) {
			switch (shot->GetWeaponType()) {
				case WeaponType::Blaster:
				case WeaponType::Seeker:
				case WeaponType::RF:
				case WeaponType::Pepper:
					shot->Perish();
					break;
				case WeaponType::Freezer:
					_freezeFrames = FreezerFrames;
					shot->Perish();
					break;
				case WeaponType::Toaster:
					_freezeFrames = std::min(_freezeFrames, 1.0f);
					shot->Perish();
					break;
				case WeaponType::Electro:
					break;
				default:
					shot->TriggerRicochet(this);
					break;
			}
			return true;
		}
		if (GetState(ActorState::Freezable)) {
			HandleFreezeCollision(other);
		}
		return false;
	}

	float PushBox::GetIceShrapnelScale()
	{
		return 1.4f;
	}
}
