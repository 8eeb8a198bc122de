/*
 * Wears down under shots, breaks at once on a TNT or an attacking player, and bursts into separate
 * gem actors. OnHandleCollision sorts out what counts as a hit, and OnPerish does the scattering
 * before it hands over to the base. The gems are made as ordinary collectible events through the
 * level's spawner, so without a level or spawner only the debris and the sound are left.
 */
#include "Zelk2/Actors/Environment/GemGiant.h"

#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Weapons/ShotBase.h"
#include "Zelk2/Events/EventSpawner.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

#include <algorithm>

namespace Zelk2::Actors::Environment
{
	namespace
	{
		constexpr float Alpha = 0.7f;
		/** 5 to 11 gems, each a red gem that vanishes after its time-out. */
		constexpr std::uint32_t FewestGems = 5;
		constexpr std::uint32_t MostGems = 11;
		constexpr std::uint8_t RedGem = 0;
		constexpr std::uint8_t TimedGem = 0x01;
		/** Speeds are drawn from [-16, 16) sideways and [-2, 2) up or down; the gem starts 2 and 4 frames along them. */
		constexpr float SpreadX = 16.0f;
		constexpr float SpreadY = 2.0f;
		constexpr float LeadX = 2.0f;
		constexpr float LeadY = 4.0f;
		constexpr std::int32_t GemLayersBelow = 10;
	}

	bool GemGiant::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		SetState(ActorState::Gravity, false);
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::GemAnimation);
		_renderer.SetAlpha(Alpha);
		return true;
	}

	bool GemGiant::OnHandleCollision(ActorBase* other)
	{
		if (other == nullptr) {
			return false;
		}
		// Damage runs both ways: a shot of strength 3 takes 3 health from the gem and loses 1 of
		// its own.
		if (Weapons::ShotBase* shot = other->As<Weapons::ShotBase>(); shot != nullptr && shot->_strength > 0) {
			DecreaseHealth(shot->_strength, shot);
			shot->DecreaseHealth(1);
			return true;
		}
		// A shot of strength 0 also gets this far; it skips the TNT and player tests and can only
		// reach the freeze handling.
		if (other->As<Weapons::ShotBase>() == nullptr) {
			if (other->CastTo(TypeIds::TNT) != nullptr) {
				Perish(other);
				return true;
			}
			// Walking into it does nothing; a special move or a sugar rush breaks it.
			if (Player* player = other->As<Player>(); player != nullptr && player->IsInDamagingState()) {
				Perish(player);
				return true;
			}
		}
		if (GetState(ActorState::Freezable)) {
			HandleFreezeCollision(other);
		}
		return false;
	}

	bool GemGiant::OnPerish(ActorBase* collider)
	{
		CreateParticleDebris(Vorn::Vector2f(0.0f, 0.0f));
		PlaySfxAtPosition(Content::BreakSound, 1.0f);
		Events::EventSpawner* spawner = (_level != nullptr ? _level->GetEventSpawner() : nullptr);
		// The upper bound is left out of the draw, hence the + 1.
		const std::uint32_t count = Vorn::Random().Next(FewestGems, MostGems + 1);
		const std::int32_t layer = std::max(std::int32_t(_renderer.GetLayer()) - GemLayersBelow, 0);
		for (std::uint32_t i = 0; i < count; i++) {
			// A draw of 0.75 gives a speed of 8 to the right, and with LeadX the gem starts 16
			// pixels to that side.
			const float vx = -SpreadX + 2.0f * SpreadX * Vorn::Random().NextFloat();
			const float vy = -SpreadY + 2.0f * SpreadY * Vorn::Random().NextFloat();
			// Tested after the draws, so the random generator advances equally with or without a
			// spawner.
			if (spawner == nullptr) {
				continue;
			}
			std::uint8_t params[EventParameterSize] = {RedGem, TimedGem};
			const Vorn::Vector3i at(std::int32_t(_position.X + LeadX * vx), std::int32_t(_position.Y + LeadY * vy), layer);
			if (std::shared_ptr<ActorBase> gem = spawner->SpawnEvent(EventType::GemCollectible, params, at)) {
				gem->_pushForce = gem->_pushForce + Vorn::Vector2f(vx, vy);
				// The spawner was obtained through `_level`, so `_level` is not null here.
				_level->AddActor(std::move(gem));
			}
		}
		return ActorBase::OnPerish(collider);
	}
}
