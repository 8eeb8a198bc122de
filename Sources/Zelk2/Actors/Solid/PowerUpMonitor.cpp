/*
 * Runs the stand, contact, hitbox and break steps of the monitors as static functions working on
 * the monitor passed in. HandleContact decides which player earned it and calls the monitor's
 * reward callback; that callback decides whether to call Perish, which leads to Burst through the
 * monitor's OnPerish.
 */
#include "Zelk2/Actors/Solid/PowerUpMonitor.h"

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Solid/GenericContainer.h"
#include "Zelk2/Actors/Weapons/ShotBase.h"
#include "Zelk2/Actors/Weapons/TNT.h"
#include "Zelk2/Resources/GenericGraphicResource.h"
#include "Zelk2/Resources/Metadata.h"

namespace Zelk2::Actors::Solid
{
	namespace
	{
		/** The box is this much narrower on each side than the actor base's. */
		constexpr float SideInset = 2.0f;

		Player* asPlayer(const std::shared_ptr<ActorBase>& actor) noexcept
		{
			return (actor != nullptr ? actor->As<Player>() : nullptr);
		}
	}

	void PowerUpMonitor::Activate(SolidObjectBase& monitor)
	{
		monitor._isPushable = true;
		monitor.SetState(ActorState::Freezable, true);
	}

	bool PowerUpMonitor::HandleContact(SolidObjectBase& monitor, ActorBase* other, Reward reward)
	{
		if (other == nullptr) {
			return false;
		}
		if (monitor._hitPoints > 0) {
			if (Weapons::ShotBase* shot = other->As<Weapons::ShotBase>()) {
				// The reward test comes first, so a Freezer shot freezes only when it lacks a
				// player owner or strength.
				if (Player* owner = asPlayer(shot->_owner); owner != nullptr && shot->_strength > 0) {
					reward(monitor, *owner);
					shot->Perish();
				} else if (shot->GetWeaponType() == WeaponType::Freezer) {
					monitor._freezeFrames = FreezerFrames;
					shot->Perish();
				}
				return true;
			}
			if (Weapons::TNT* charge = other->As<Weapons::TNT>()) {
				if (Player* owner = asPlayer(charge->_owner)) {
					reward(monitor, *owner);
				}
				return true;
			}
			if (Player* player = other->As<Player>(); player != nullptr && player->IsInDamagingState()) {
				reward(monitor, *player);
				return true;
			}
		}
		// A monitor without health skips the rewards and lands here.
		if (monitor.GetState(ActorState::Freezable)) {
			monitor.HandleFreezeCollision(other);
		}
		return false;
	}

	void PowerUpMonitor::UpdateHitbox(SolidObjectBase& monitor)
	{
		// Narrowed only right after the base made the box afresh: without a frame it keeps the last one.
		if (monitor._metadata == nullptr || monitor._animation == nullptr || monitor._animation->Graphics == nullptr) {
			// Narrowing a kept box again would eat it away: 10 to 40 becomes 12 to 38, then 14 to
			// 36.
			return;
		}
		monitor.ActorBase::OnUpdateHitbox();
		monitor._hitbox.L += SideInset;
		monitor._hitbox.R -= SideInset;
	}

	bool PowerUpMonitor::Burst(SolidObjectBase& monitor, ActorBase* collider)
	{
		monitor.CreateParticleDebris(Vorn::Vector2f(0.0f, 0.0f));
		// Qualified, because the monitor's own OnPerish calls Burst and a virtual call would never
		// end.
		return monitor.ActorBase::OnPerish(collider);
	}

	bool PowerUpMonitor::IsWeaponTarget(const SolidObjectBase& monitor, ActorBase* attacker)
	{
		return GenericContainer::IsBreakableTarget(monitor, attacker);
	}
}
