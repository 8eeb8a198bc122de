/*
 * Sets up a box that players can push and that ice can hold, and decides how it answers each
 * contact. Activation marks it pushable and freezable and picks the look, while the collision
 * handler sorts shots by weapon and works on the inherited `_freezeFrames`.
 */
#include "Zelk2/Actors/Solid/PushBox.h"

#include "Zelk2/Actors/Weapons/ShotBase.h"

#include <algorithm>

namespace Zelk2::Actors::Solid
{
	namespace
	{
		/** A Freezer shot holds the box in ice this long; a Toaster shot lets it thaw at once. */
		constexpr float FreezerFrames = 600.0f;
	}

	void PushBox::Preload(const ActorActivationDetails& details)
	{
		PreloadKindMetadata(details, 0, Content::MetadataPaths, Content::FallbackPath);
	}

	bool PushBox::OnActivated(const ActorActivationDetails& details)
	{
		_isPushable = true;
		SetState(ActorState::Freezable, true);
		const std::uint8_t kind = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		RequestMetadata(FindKindMetadata(Content::MetadataPaths, kind, Content::FallbackPath));
		SetAnimation(Content::IdleState);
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
					// A further hit sets the count back to 600 and does not add to it.
					_freezeFrames = FreezerFrames;
					shot->Perish();
					break;
				case WeaponType::Toaster:
					// The minimum can only shorten the ice: 400 frames left become 1, while a box
					// at 0 stays at 0.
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
