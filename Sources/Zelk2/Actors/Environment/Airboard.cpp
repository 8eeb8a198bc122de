#include "Zelk2/Actors/Environment/Airboard.h"

#include "Shared/IO/Stream.h"
#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/Actors/Player/Player.h"

#include <algorithm>
#include <cmath>

namespace Zelk2::Actors::Environment
{
	namespace
	{
		/** The puff it leaves when taken, two layers in front. */
		constexpr std::int32_t PuffExplosion = 14;
		constexpr std::int32_t PuffLayersBelow = 2;
		constexpr float FramesPerSecond = 60.0f;
		/** A return time read back never exceeds the longest delay a pickup can have. */
		constexpr float MaxRespawnTime = 255.0f * FramesPerSecond;
	}

	Airboard::Airboard() : _respawnDelay(0), _respawnTime(0.0f), _isAvailable(true) {}

	bool Airboard::OnActivated(const ActorActivationDetails& details)
	{
		static const std::uint8_t none[EventParameterSize] = {};
		const std::uint8_t* p = (details.EventParams != nullptr ? details.EventParams : none);
		_isAvailable = true;
		_respawnDelay = p[0];
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::PickupAnimation);
		// It never moves: its box is set once.
		OnUpdateHitbox();
		return true;
	}

	void Airboard::SetAvailable(bool available)
	{
		_isAvailable = available;
		_renderer.SetVisitEnabled(available);
	}

	bool Airboard::OnHandleCollision(ActorBase* other)
	{
		if (other == nullptr) {
			return false;
		}
		Player* player = other->As<Player>();
		if (player == nullptr) {
			if (GetState(ActorState::Freezable)) {
				HandleFreezeCollision(other);
			}
			return false;
		}
		if (!_isAvailable || !player->SetModifier(Player::Modifier::Airboard)) {
			return true;
		}
		SetAvailable(false);
		_respawnTime = float(_respawnDelay) * FramesPerSecond;
		const Vorn::Vector3i puff(std::int32_t(_position.X), std::int32_t(_position.Y),
			std::max(std::int32_t(_renderer.GetLayer()) - PuffLayersBelow, 0));
		if (_level != nullptr) {
			Explosion::CreateDefault(_level, puff, PuffExplosion);
		}
		return true;
	}

	void Airboard::OnUpdate(float timeMult)
	{
		if (_isAvailable) {
			return;
		}
		if (_respawnTime <= 0.0f) {
			SetAvailable(true);
		}
		_respawnTime -= timeMult;
	}

	void Airboard::OnSerialize(Haxel::IO::Stream& dest)
	{
		ActorBase::OnSerialize(dest);
		dest.WriteValue<std::uint8_t>(_isAvailable ? 1 : 0);
		dest.WriteValue<float>(_respawnTime);
	}

	void Airboard::OnDeserialize(Haxel::IO::Stream& src)
	{
		ActorBase::OnDeserialize(src);
		const bool available = (src.ReadValue<std::uint8_t>() != 0);
		const float respawnTime = src.ReadValue<float>();
		SetAvailable(available);
		// A time that is not a number brings the pickup back at once; none waits longer than a delay can.
		_respawnTime = (std::isfinite(respawnTime) ? std::min(respawnTime, MaxRespawnTime) : 0.0f);
	}
}
