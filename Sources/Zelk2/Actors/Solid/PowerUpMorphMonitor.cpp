/*
 * Changes the character of the player who earns the monitor, with TargetOf as the one rule for
 * both preloading and reward. OnActivated stores the kind and requests the looks of the characters
 * the current players would turn into; a contact goes through PowerUpMonitor::HandleContact, whose
 * callback returns here to GiveReward.
 */
#include "Zelk2/Actors/Solid/PowerUpMorphMonitor.h"

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Solid/PowerUpMonitor.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

#include <iterator>

namespace Zelk2::Actors::Solid
{
	namespace
	{
		/** The swap between Zelk and Brix, and the round of the three characters. */
		constexpr std::int32_t SwapTwo = 0;
		constexpr std::int32_t SwapThree = 1;
	}

	PowerUpMorphMonitor::PowerUpMorphMonitor() : _kind(0) {}

	PowerUpMorphMonitor::~PowerUpMorphMonitor() = default;

	void PowerUpMorphMonitor::Preload(const ActorActivationDetails& details)
	{
		PreloadKindMetadata(details, 0, Content::MetadataPaths, Content::FallbackPath);
	}

	PlayerType PowerUpMorphMonitor::TargetOf(std::int32_t kind, PlayerType type) noexcept
	{
		switch (kind) {
			case SwapTwo: return (type == PlayerType::Zelk ? PlayerType::Brix : PlayerType::Zelk);
			// Brix gives Ivra, Ivra gives Zelk, and Zelk or any other type gives Brix; in the case
			// above, Ivra gives Zelk.
			case SwapThree: return (type == PlayerType::Brix ? PlayerType::Ivra : type == PlayerType::Ivra ? PlayerType::Zelk : PlayerType::Brix);
			default: return PlayerType::None;
		}
	}

	bool PowerUpMorphMonitor::OnActivated(const ActorActivationDetails& details)
	{
		PowerUpMonitor::Activate(*this);
		_kind = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		RequestMetadata(FindKindMetadata(Content::MetadataPaths, std::uint8_t(_kind), Content::FallbackPath));
		SetAnimation(Content::Standing);
		if (_level != nullptr) {
			// The character a player turns into is ready before anyone breaks the monitor.
			for (Player* player : _level->GetPlayers()) {
				const PlayerType target = (player != nullptr ? TargetOf(_kind, player->_playerType) : PlayerType::None);
				// The table starts at the type of value 1, so the row is one less; the check below
				// drops None and types past the table's end.
				const std::size_t row = std::size_t(target) - 1;
				if (target != PlayerType::None && row < std::size(Player::MetadataPaths)) {
					PreloadMetadata(Player::MetadataPaths[row]);
				}
			}
		}
		return true;
	}

	bool PowerUpMorphMonitor::OnHandleCollision(ActorBase* other)
	{
		return PowerUpMonitor::HandleContact(*this, other,
			[](SolidObjectBase& monitor, Player& player) { static_cast<PowerUpMorphMonitor&>(monitor).GiveReward(player); });
	}

	void PowerUpMorphMonitor::GiveReward(Player& player)
	{
		const PlayerType target = TargetOf(_kind, player._playerType);
		// Returning before Perish leaves the monitor whole, as for kind 2.
		if (target == PlayerType::None) {
			return;
		}
		// A refused change falls back to Zelk without looking at that second result, so the
		// monitor breaks either way.
		if (!player.MorphTo(target)) {
			player.MorphTo(PlayerType::Zelk);
		}
		Perish(&player);
		PlaySfxAtPosition(PowerUpMonitor::BreakSound, 1.0f);
	}

	bool PowerUpMorphMonitor::IsWeaponTarget(ActorBase* attacker)
	{
		return PowerUpMonitor::IsWeaponTarget(*this, attacker);
	}

	bool PowerUpMorphMonitor::OnPerish(ActorBase* collider)
	{
		return PowerUpMonitor::Burst(*this, collider);
	}

	void PowerUpMorphMonitor::OnUpdateHitbox()
	{
		PowerUpMonitor::UpdateHitbox(*this);
	}
}
