/*
 * Keeps the list of actors a container holds and runs the shared rules that break it open. Derived
 * kinds fill _content through the Add methods at activation; a contact handler then takes health
 * or calls Perish, and the kind's OnPerish picks the crate or barrel break. Both breaks go through
 * SpawnContents, which empties the list before spawning, so several calls along one break release
 * the contents once. The barrel contact and target rules are static, so solid objects outside this
 * class can use them.
 */
#include "Zelk2/Actors/Solid/GenericContainer.h"

#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Weapons/ShotBase.h"
#include "Zelk2/Events/EventSpawner.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <cstring>

namespace Zelk2::Actors::Solid
{
	namespace
	{
		/** Sprite debris pieces per state (1 to 4) of the crate and barrel breaks. */
		constexpr std::int32_t CrateDebris[] = {3, 2, 0, 0};
		constexpr std::int32_t BarrelDebris[] = {3, 3, 2, 1};
		/** What the random ammunition is drawn from and how many entries it makes. */
		constexpr std::uint32_t RandomAmmoMin = 4;
		constexpr std::uint32_t RandomAmmoEnd = 7;
		constexpr std::uint8_t FirstAmmoWeapon = 1;
		constexpr std::uint8_t LastAmmoWeapon = 9;
		constexpr std::int32_t FilledAmmoCount = 5;
		constexpr std::int32_t GemKinds = 4;
		/** Contents appear this many layers behind the container. */
		constexpr std::int32_t ContentLayerOffset = 10;
		/** Room the scattered contents need around the container: 20 pixels to the sides and above. */
		constexpr float ScatterMargin = 20.0f;

		/** A coordinate truncated to whole pixels, kept inside the int32 range. */
		std::int32_t wholePixels(float value) noexcept
		{
			// The largest float below 2^31: the int32 maximum itself would round up to 2147483648
			// as a float, and casting that overflows.
			constexpr float limit = 2147483520.0f;
			// NaN fails the comparison with itself and gives 0; the cast drops the fraction
			// towards zero, so -3.7 becomes -3.
			return (value == value ? std::int32_t(std::clamp(value, -limit, limit)) : 0);
		}
	}

	bool GenericContainer::IsBreakableTarget(const SolidObjectBase& self, ActorBase* attacker)
	{
		if (self._level != nullptr && self._level->IsReforged()) {
			return true;
		}
		return attacker != nullptr && attacker->CastTo(TypeIds::TNT) != nullptr;
	}

	bool GenericContainer::IsWeaponTarget(ActorBase* attacker)
	{
		return IsBreakableTarget(*this, attacker);
	}

	bool GenericContainer::OnPerish(ActorBase* collider)
	{
		SpawnContents();
		return ActorBase::OnPerish(collider);
	}

	bool GenericContainer::HandleCrateContact(ActorBase* other)
	{
		// A broken crate may still be playing its transition; it must not take damage or perish
		// again.
		if (other == nullptr || _hitPoints <= 0) {
			return false;
		}
		// A shot without strength falls through to the checks below. One with strength pays 1
		// health for the hit and is not destroyed outright, so a shot with more health outlives
		// it.
		if (Weapons::ShotBase* shot = other->As<Weapons::ShotBase>(); shot != nullptr && shot->_strength > 0) {
			DecreaseHealth(shot->_strength, shot);
			shot->DecreaseHealth(1);
			return true;
		}
		if (other->CastTo(TypeIds::TNT) != nullptr) {
			Perish(other);
			return true;
		}
		if (Player* player = other->As<Player>(); player != nullptr && player->IsInDamagingState()) {
			Perish(player);
			return true;
		}
		if (GetState(ActorState::Freezable)) {
			HandleFreezeCollision(other);
		}
		return false;
	}

	bool GenericContainer::HandleBarrelContact(SolidObjectBase& self, ActorBase* other, bool inBothModes)
	{
		if (other == nullptr) {
			return false;
		}
		if (self._hitPoints <= 0) {
			if (self.GetState(ActorState::Freezable)) {
				self.HandleFreezeCollision(other);
			}
			return false;
		}
		if (Weapons::ShotBase* shot = other->As<Weapons::ShotBase>()) {
			const WeaponType weapon = shot->GetWeaponType();
			const bool breaking = weapon == WeaponType::Seeker || weapon == WeaponType::RF || weapon == WeaponType::Pepper || weapon == WeaponType::Electro;
			const bool reforged = (self._level != nullptr && self._level->IsReforged());
			// With inBothModes false, even a Seeker shot ricochets outside Reforged gameplay;
			// GemBarrel passes true, so it breaks there as well.
			if (breaking && (reforged || inBothModes)) {
				self.DecreaseHealth(shot->_strength, shot);
				shot->Perish();
			} else {
				shot->TriggerRicochet(&self);
			}
			return true;
		}
		if (other->CastTo(TypeIds::TNT) != nullptr) {
			self.Perish(other);
			return true;
		}
		if (Player* player = other->As<Player>(); player != nullptr && player->IsInDamagingState()) {
			self.Perish(player);
			return true;
		}
		// The qualified call skips virtual dispatch, which would lead back to the override that
		// called this method, as in GemBarrel, and recurse without end.
		return self.ActorBase::OnHandleCollision(other);
	}

	void GenericContainer::AddContent(EventType type, std::int32_t count, std::uint8_t param0)
	{
		ContainerContent entry{};
		entry.Type = std::uint16_t(type);
		entry.Count = count;
		entry.Params[0] = param0;
		_content.push_back(entry);
	}

	void GenericContainer::AddEventContent(const std::uint8_t* params)
	{
		if (params == nullptr) {
			return;
		}
		// Low byte first: 44 and 1 give 44 + 256 = 300.
		const std::uint16_t type = std::uint16_t(params[0] | (params[1] << 8));
		const std::uint8_t count = params[2];
		if (type == 0 || count == 0) {
			return;
		}
		ContainerContent entry{};
		entry.Type = type;
		entry.Count = count;
		// The contained event's parameters are the rest of the container's; the last three are 0.
		std::memcpy(entry.Params, params + 3, EventParameterSize - 3);
		_content.push_back(entry);
	}

	void GenericContainer::AddAmmoContent(const std::uint8_t* params)
	{
		// A parameter of 0 leaves the list empty, which BreakAsCrate takes as the sign to draw
		// random ammunition.
		if (params != nullptr && params[0] != 0) {
			AddContent(EventType::AmmoCollectible, FilledAmmoCount, params[0]);
		}
	}

	void GenericContainer::AddGemContent(const std::uint8_t* params)
	{
		if (params == nullptr) {
			return;
		}
		for (std::int32_t kind = 0; kind < GemKinds; kind++) {
			// The index becomes the gem's parameter byte 0: counts 3, 0, 1, 0 give two entries,
			// three gems of kind 0 and one of kind 2.
			if (params[kind] != 0) {
				AddContent(EventType::GemCollectible, params[kind], std::uint8_t(kind));
			}
		}
	}

	void GenericContainer::AddRandomAmmo()
	{
		// A weapon owned by several players is listed once for each, which weights the draw.
		Haxel::Containers::SmallVector<std::uint8_t, 36> candidates;
		// With one living player owning weapons 2 and 3 and another owning 3, the list is 2, 3, 3,
		// so 3 is drawn two times in three.
		if (_level != nullptr) {
			for (Player* player : _level->GetPlayers()) {
				if (player == nullptr || player->_hitPoints < 1) {
					continue;
				}
				for (std::uint8_t weapon = FirstAmmoWeapon; weapon <= LastAmmoWeapon; weapon++) {
					if (player->_inventory.weaponAmmo[weapon] != 0) {
						candidates.push_back(weapon);
					}
				}
			}
		}
		if (candidates.empty()) {
			candidates.push_back(std::uint8_t(WeaponType::Bouncer));
		}
		// The upper bound is exclusive, here and in the pick below: 4, 5 or 6 entries, and an
		// index that stays inside the list.
		const std::uint32_t count = Vorn::Random().Next(RandomAmmoMin, RandomAmmoEnd);
		for (std::uint32_t i = 0; i < count; i++) {
			const std::uint32_t pick = Vorn::Random().Next(0, std::uint32_t(candidates.size()));
			AddContent(EventType::AmmoCollectible, 1, candidates[pick]);
		}
	}

	void GenericContainer::SpawnContents()
	{
		if (_content.empty()) {
			return;
		}
		// Taken out first: a spawned actor may break this container again while it is being emptied.
		Haxel::Containers::SmallVector<ContainerContent, 1> content = std::move(_content);
		// A moved-from vector may still hold elements; clearing it makes a nested or later call
		// return at the first check.
		_content.clear();
		// A spawner found here also proves that _level is set, which the uses below rely on.
		Events::EventSpawner* spawner = (_level != nullptr ? _level->GetEventSpawner() : nullptr);
		if (spawner == nullptr) {
			return;
		}

		const float n = float(content.size());
		std::int32_t largest = 0;
		for (const ContainerContent& entry : content) {
			largest = std::max(largest, entry.Count);
		}
		bool openSpace = false;
		if (largest >= 2) {
			Tiles::TileCollisionParams params;
			params.Downwards = true;
			const Vorn::AABBf around(_frameBounds.L - ScatterMargin, _frameBounds.T - ScatterMargin, _frameBounds.R + ScatterMargin, _frameBounds.B);
			openSpace = _level->IsPositionEmpty(this, around, params, nullptr);
		}

		const std::int32_t layer = std::int32_t(_renderer.GetLayer()) - ContentLayerOffset;
		for (const ContainerContent& entry : content) {
			for (std::int32_t i = 0; i < entry.Count; i++) {
				float fx = 0.0f;
				float fy = 0.0f;
				Vorn::Vector2f offset(0.0f, 0.0f);
				if (entry.Count != 1) {
					if (openSpace) {
						fx = Vorn::Random().NextFloatRange(-6.0f, 6.0f);
						fy = Vorn::Random().NextFloatRange(-0.8f, 0.0f);
						// n counts entries, not actors. With one entry the factors are 2.1 and
						// 12.2, so an actor appears up to 12.6 pixels sideways and 9.76 up; in
						// tight space the limits are 4.4 and 1.68.
						offset = Vorn::Vector2f(fx * (0.1f * n + 2.0f), fy * (0.2f * n + 12.0f));
					} else {
						fx = Vorn::Random().NextFloatRange(-4.0f, 4.0f);
						fy = Vorn::Random().NextFloatRange(-0.4f, 0.0f);
						offset = Vorn::Vector2f(fx * (0.1f * n + 1.0f), fy * (0.2f * n + 4.0f));
					}
				}
				const Vorn::Vector3i pos(wholePixels(_position.X + offset.X), wholePixels(_position.Y + offset.Y), layer);
				std::shared_ptr<ActorBase> actor = spawner->SpawnEvent(EventType(entry.Type), entry.Params, pos);
				if (actor == nullptr) {
					continue;
				}
				// Added, not assigned, so a push the actor already got at spawning is kept.
				actor->_pushForce.X += fx;
				actor->_pushForce.Y += fy;
				_level->AddActor(std::move(actor));
			}
		}
	}

	bool GenericContainer::BreakAsCrate(ActorBase* collider, CrateBreak kind)
	{
		// A broken crate neither falls nor collides while its break plays.
		SetState(ActorState::Gravity | ActorState::ActorCollisions | ActorState::TileCollisions, false);
		CreateParticleDebrisOnPerish(ParticleDebrisEffect::Standard, Vorn::Vector2f(0.0f, 0.0f));
		PlaySfxAtPosition(Content::BreakSound);
		bool withTransition = true;
		if (kind == CrateBreak::Ammo) {
			// A filled ammo crate goes at once; an empty one fills itself with random ammunition first.
			withTransition = _content.empty();
			// The choice is made before the fill, because the list is never empty after it.
			if (withTransition) {
				AddRandomAmmo();
			}
		}
		for (std::size_t i = 0; i < std::size(Content::DebrisStates); i++) {
			if (CrateDebris[i] > 0) {
				CreateSpriteDebris(Content::DebrisStates[i], CrateDebris[i]);
			}
		}
		if (!withTransition) {
			SpawnContents();
			return ActorBase::OnPerish(collider);
		}
		// Ice left on the crate is cut to 1 frame at most: 600 becomes 1, 0 stays 0.
		_freezeFrames = std::min(_freezeFrames, 1.0f);
		// The contents appear at once; the crate goes when its break animation ends, or at once without one.
		SetUncancellableTransition(Content::BreakTransition, [this]() {
			// Finds the list empty when the call after the transition has already released it; if
			// the transition ends at once, this call comes first and that one finds nothing. The
			// collider is not kept, since it may be gone by then.
			SpawnContents();
			ActorBase::OnPerish(nullptr);
		});
		SpawnContents();
		return true;
	}

	bool GenericContainer::BreakAsBarrel(ActorBase* collider)
	{
		PlaySfxAtPosition(Content::BreakSound);
		CreateParticleDebrisOnPerish(ParticleDebrisEffect::Standard, Vorn::Vector2f(0.0f, 0.0f));
		for (std::size_t i = 0; i < std::size(Content::DebrisStates); i++) {
			CreateSpriteDebris(Content::DebrisStates[i], BarrelDebris[i]);
		}
		SpawnContents();
		// The contents are out before the base's handling ends the barrel.
		return ActorBase::OnPerish(collider);
	}
}
