/*
 * Turns an event byte into a breakable monitor and, once a player breaks it, into that player's
 * reward. Activation stores the byte in `_kind`, which first picks the look and later the weapon
 * that GiveReward pays out for. Contact, weapon targeting, bursting and the hitbox all go to the
 * shared PowerUpMonitor functions, and the contact function receives GiveReward as a callback.
 */
#include "Zelk2/Actors/Solid/PowerUpWeaponMonitor.h"

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Solid/PowerUpMonitor.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

namespace Zelk2::Actors::Solid
{
	namespace
	{
		/** The upgrade bit a monitor gives: the weapon's power-up. */
		constexpr std::uint8_t PowerUpBit = 0x01;
	}

	PowerUpWeaponMonitor::PowerUpWeaponMonitor() : _kind(0) {}

	PowerUpWeaponMonitor::~PowerUpWeaponMonitor() = default;

	void PowerUpWeaponMonitor::Preload(const ActorActivationDetails& details)
	{
		PreloadKindMetadata(details, 0, Content::MetadataPaths, Content::FallbackPath);
	}

	bool PowerUpWeaponMonitor::OnActivated(const ActorActivationDetails& details)
	{
		PowerUpMonitor::Activate(*this);
		// Without event parameters the kind falls back to 0, which is the Blaster.
		_kind = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		RequestMetadata(FindKindMetadata(Content::MetadataPaths, _kind, Content::FallbackPath));
		AnimState shown = Content::Standing;
		if (_kind == std::uint8_t(WeaponType::Blaster)) {
			shown = Content::BlasterOfZelk;
			// Alone or in split screen the monitor shows the first player's own Blaster.
			if (_level != nullptr && _level->IsLocalSession() && !_level->GetPlayers().empty() && _level->GetPlayers()[0] != nullptr) {
				const PlayerType type = _level->GetPlayers()[0]->_playerType;
				if (type == PlayerType::Zelk || type == PlayerType::Brix || type == PlayerType::Ivra) {
					// The player type's number is used directly as the animation state, so the
					// numbering of the types has to match the Blaster states 1 to 3. Any other
					// type keeps BlasterOfZelk.
					shown = AnimState(std::uint32_t(type));
				}
			}
		}
		SetAnimation(shown);
		return true;
	}

	bool PowerUpWeaponMonitor::OnHandleCollision(ActorBase* other)
	{
		// The cast relies on HandleContact passing back the monitor it was given.
		return PowerUpMonitor::HandleContact(*this, other,
			[](SolidObjectBase& monitor, Player& player) { static_cast<PowerUpWeaponMonitor&>(monitor).GiveReward(player); });
	}

	void PowerUpWeaponMonitor::GiveReward(Player& player)
	{
		const WeaponType weapon = WeaponType(_kind);
		player.AddAmmo(weapon, AmmoCount);
		// The kind is any event byte: only a weapon there is has a power-up to give.
		if (weapon < WeaponType::Count) {
			player.AddWeaponUpgrade(weapon, PowerUpBit);
		}
		Perish(&player);
		PlaySfxAtPosition(PowerUpMonitor::BreakSound, 1.0f);
	}

	bool PowerUpWeaponMonitor::IsWeaponTarget(ActorBase* attacker)
	{
		return PowerUpMonitor::IsWeaponTarget(*this, attacker);
	}

	bool PowerUpWeaponMonitor::OnPerish(ActorBase* collider)
	{
		return PowerUpMonitor::Burst(*this, collider);
	}

	void PowerUpWeaponMonitor::OnUpdateHitbox()
	{
		PowerUpMonitor::UpdateHitbox(*this);
	}
}
