/*
 * Gives a shield to the player who earns the monitor and breaks only if that player takes it. The
 * kind byte read at activation picks the look and is later cast to the ShieldType that SetShield
 * gets; contacts reach GiveReward through the callback handed to PowerUpMonitor::HandleContact.
 */
#include "Zelk2/Actors/Solid/PowerUpShieldMonitor.h"

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Solid/PowerUpMonitor.h"

namespace Zelk2::Actors::Solid
{
	PowerUpShieldMonitor::PowerUpShieldMonitor() : _kind(0) {}

	PowerUpShieldMonitor::~PowerUpShieldMonitor() = default;

	void PowerUpShieldMonitor::Preload(const ActorActivationDetails& details)
	{
		PreloadKindMetadata(details, 0, Content::MetadataPaths, Content::FallbackPath);
		PreloadKindMetadata(details, 0, Content::ShieldShotPaths, {});
	}

	bool PowerUpShieldMonitor::OnActivated(const ActorActivationDetails& details)
	{
		PowerUpMonitor::Activate(*this);
		// Without parameters the kind is 0, which has no row in MetadataPaths, so the fallback
		// look is used.
		_kind = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		RequestMetadata(FindKindMetadata(Content::MetadataPaths, _kind, Content::FallbackPath));
		SetAnimation(Content::Standing);
		return true;
	}

	bool PowerUpShieldMonitor::OnHandleCollision(ActorBase* other)
	{
		return PowerUpMonitor::HandleContact(*this, other,
			[](SolidObjectBase& monitor, Player& player) { static_cast<PowerUpShieldMonitor&>(monitor).GiveReward(player); });
	}

	void PowerUpShieldMonitor::GiveReward(Player& player)
	{
		// A refusal returns before the sound and Perish, so the monitor can still reward a later
		// contact.
		if (!player.SetShield(ShieldType(_kind), ShieldFrames)) {
			return;
		}
		PlaySfxAtPosition(PowerUpMonitor::BreakSound, 1.0f);
		Perish(&player);
	}

	bool PowerUpShieldMonitor::IsWeaponTarget(ActorBase* attacker)
	{
		return PowerUpMonitor::IsWeaponTarget(*this, attacker);
	}

	bool PowerUpShieldMonitor::OnPerish(ActorBase* collider)
	{
		return PowerUpMonitor::Burst(*this, collider);
	}

	void PowerUpShieldMonitor::OnUpdateHitbox()
	{
		PowerUpMonitor::UpdateHitbox(*this);
	}
}
