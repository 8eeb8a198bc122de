/*
 * Offers three shots of the weapon that activation read from parameter byte 0, and shows the look
 * listed for that weapon. The base's collection step, which scores and removes the pick-up, runs
 * only when the player accepts the ammo.
 */
#include "Zelk2/Actors/Collectibles/AmmoCollectible.h"

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

namespace Zelk2::Actors::Collectibles
{
	namespace
	{
		constexpr std::int32_t Score = 100;
		constexpr std::uint8_t PoweredUpBit = 0x01;
	}

	AmmoCollectible::AmmoCollectible() : _weapon(255) {}

	AmmoCollectible::~AmmoCollectible() = default;

	void AmmoCollectible::Preload(const ActorActivationDetails& details)
	{
		PreloadKindMetadata(details, 0, Content::Looks, {});
		PreloadKindMetadata(details, 0, Content::Weapons, {});
	}

	bool AmmoCollectible::OnActivated(const ActorActivationDetails& details)
	{
		CollectibleBase::OnActivated(details);
		_weapon = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		_scoreValue = Score;
		// A weapon without a look is created all the same, without graphics; nothing takes it.
		const Haxel::Containers::StringView path = FindKindMetadata(Content::Looks, _weapon, {});
		if (!path.empty()) {
			RequestMetadata(path);
		}
		AnimState look = Content::Plain;
		if (_level != nullptr && _level->IsLocalSession() && _weapon < std::uint8_t(WeaponType::Count)) {
			// The upgrade bytes cover the ten weapons only; any other value shows the plain look.
			Haxel::Containers::ArrayView<Player* const> players = _level->GetPlayers();
			// Only bit 0 of the upgrade byte matters here: 0x03 gives the powered-up look, 0x02
			// the plain one. The first player's upgrades decide, whoever takes the pick-up later.
			if (!players.empty() && players[0] != nullptr && (players[0]->_inventory.weaponUpgrades[_weapon] & PoweredUpBit) != 0) {
				look = Content::PoweredUp;
			}
		}
		SetAnimation(look);
		SetCheckerboardFacing();
		return true;
	}

	void AmmoCollectible::OnCollect(Player* player)
	{
		// When AddAmmo() returns false nothing else happens, so the pick-up stays and can be
		// offered again.
		if (player->AddAmmo(WeaponType(_weapon), Shots)) {
			CollectibleBase::OnCollect(player);
		}
	}
}
