/*
 * Raises the player's Blaster upgrade byte on collection, and at activation dresses the pick-up as
 * the first player of a local session. Their character picks the metadata and their colour, if
 * any, a palette slot from the content resolver. That slot is held in _paletteSlot until the
 * destructor releases it.
 */
#include "Zelk2/Actors/Collectibles/FastFireCollectible.h"

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Player/PlayerAnimationStates.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Resources/Metadata.h"

namespace Zelk2::Actors::Collectibles
{
	namespace
	{
		constexpr std::int32_t Score = 200;

		Haxel::Containers::StringView pathOf(PlayerType type) noexcept
		{
			switch (type) {
				case PlayerType::Brix: return FastFireCollectible::Content::MetadataPaths[1];
				case PlayerType::Ivra: return FastFireCollectible::Content::MetadataPaths[2];
				default: return FastFireCollectible::Content::MetadataPaths[0];
			}
		}

		/** Whether the metadata's sheets are palette-indexed, so that another palette row recolours them. */
		bool isIndexed(const Resources::Metadata* metadata) noexcept
		{
			if (metadata == nullptr) {
				return false;
			}
			// The first animation with graphics loaded answers for the whole metadata; if none has
			// any, the result is false and no palette slot is taken.
			for (const Resources::AnimationEntry& animation : metadata->Animations) {
				if (animation.Graphics != nullptr) {
					return animation.Graphics->HasFlag(Resources::GenericGraphicResourceFlags::Indexed);
				}
			}
			return false;
		}
	}

	FastFireCollectible::FastFireCollectible() : _paletteSlot(-1) {}

	FastFireCollectible::~FastFireCollectible()
	{
		// Only a slot that was really acquired may be released; -1 means activation took none or
		// found none free.
		if (_paletteSlot >= 0) {
			ContentResolver::Get().ReleasePlayerPalette(_paletteSlot);
		}
	}

	void FastFireCollectible::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
	}

	bool FastFireCollectible::OnActivated(const ActorActivationDetails& details)
	{
		CollectibleBase::OnActivated(details);
		_scoreValue = Score;
		Player* first = nullptr;
		if (_level != nullptr && _level->IsLocalSession()) {
			Haxel::Containers::ArrayView<Player* const> players = _level->GetPlayers();
			first = (players.empty() ? nullptr : players[0]);
		}
		// Without a local first player the look falls back to Zelk's, and colour 0 leaves the
		// palette alone.
		const PlayerType type = (first != nullptr ? first->_playerType : PlayerType::Zelk);
		const std::uint32_t color = (first != nullptr ? first->ShouldUsePlayerPalette() : 0);
		ContentResolver& resolver = ContentResolver::Get();
		_metadata = resolver.RequestMetadata(pathOf(type), color != 0);
		SetAnimation(Content::Shown);
		SetCheckerboardFacing();
		if (color != 0 && !resolver.IsHeadless() && isIndexed(_metadata)) {
			_paletteSlot = resolver.AcquirePlayerPalette(color, type);
			// Without a free slot it keeps its own colours.
			if (_paletteSlot >= 0 && _paletteSlot != _renderer._paletteOverride) {
				_renderer.SetPaletteOverride(_paletteSlot);
			}
		}
		return true;
	}

	void FastFireCollectible::OnCollect(Player* player)
	{
		std::uint8_t& upgrades = player->_inventory.weaponUpgrades[std::size_t(WeaponType::Blaster)];
		// Starting from 0, the ninth pick-up raises 16 to 18 and the tenth is refused. Steps of 2
		// leave bit 0 as it was, so a byte of 1 climbs to 19 instead, also after nine. The byte
		// therefore cannot wrap round.
		if (upgrades > UpgradeLimit) {
			return;
		}
		upgrades = std::uint8_t(upgrades + UpgradeStep);
		player->PlaySfx(PlayerSounds::PickupAmmo);
		CollectibleBase::OnCollect(player);
	}
}
