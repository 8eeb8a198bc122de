// The operations whose bodies are still their least form: what actors tell the level that a
// single-player level has no use for yet. Each moves to a concern file of its own when it is built.

#include "Zelk2/LevelHandler/LevelHandler.h"

#include "Zelk2/Actors/Player/Player.h"

using Zelk2::Actors::ActorBase;
using Zelk2::Actors::Player;

namespace Zelk2
{
	void LevelHandler::SendPacket(const ActorBase* self, Haxel::Containers::ArrayView<const std::uint8_t> data)
	{
		static_cast<void>(self);
		static_cast<void>(data);
	}

	void LevelHandler::HandleBossActivated(ActorBase* boss, ActorBase* initiator)
	{
		static_cast<void>(boss);
		static_cast<void>(initiator);
	}

	void LevelHandler::HandlePlayerPositionChanged(Player* player)
	{
		static_cast<void>(player);
	}

	void LevelHandler::HandlePlayerPushed(Player* player)
	{
		// Nobody else needs to hear about it in a single-player level.
		static_cast<void>(player);
	}

	void LevelHandler::HandleCreateParticleDebrisOnPerish(const ActorBase* self, Actors::ParticleDebrisEffect effect, const Vorn::Vector2f& speed)
	{
		static_cast<void>(self);
		static_cast<void>(effect);
		static_cast<void>(speed);
	}

	void LevelHandler::HandleCreateSpriteDebris(const ActorBase* self, AnimState state, std::int32_t count)
	{
		static_cast<void>(self);
		static_cast<void>(state);
		static_cast<void>(count);
	}

	void LevelHandler::OnTileDestructed(std::int32_t tx, std::int32_t ty, std::int32_t amount)
	{
		static_cast<void>(tx);
		static_cast<void>(ty);
		static_cast<void>(amount);
	}
}
