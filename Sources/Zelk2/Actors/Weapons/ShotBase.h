#pragma once

// The base of every projectile a weapon fires: who fired it, how long it lives, how much damage it
// deals, which weapon it belongs to and what it last bounced off. Other actors recognise a shot by
// its type id and read its strength, weapon and owner; the shot itself moves in sub-steps of at
// most 8 pixels that break the weapon-destructible tiles in its way, bounces off walls and objects,
// and dies on a second bounce off the same object within a second.

#include "Vorn/Base/TimeStamp.h"
#include "Zelk2/Actors/ActorBase.h"
#include "Zelk2/Actors/WeaponType.h"

#include <cstdint>
#include <memory>

namespace Zelk2::Actors::Weapons
{
	/**
		Made by a fire function (or the bird companion) in one shared allocation, activated with event
		parameter 0 = the weapon's upgrade byte, given its owner, position and speed, and added to the
		level, which owns it. Main thread.
	*/
	class ShotBase : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::ShotBase, ActorBase)

		/** Bit 0 of `_upgrades`: the weapon is powered up. */
		static constexpr std::uint8_t UpgradedBit = 0x01;
		/** Points the owner gets for each destruction step the shot takes on tiles. */
		static constexpr std::int32_t ScorePerTile = 50;
		/** Within this many seconds a second bounce off the same object ends the shot, and a second wall bounce is ignored. */
		static constexpr float RicochetWindow = 1.0f;

		ShotBase();
		/** Releases the owner, then the actor. */
		~ShotBase() override;

		/** Ends the shot on an enemy that can hurt players; never handled, so the other's handler applies the damage. */
		bool OnHandleCollision(ActorBase* other) override;
		/** A shot is never frozen. */
		bool OnActivated(const ActorActivationDetails& details) override;
		/** The shot lives `_timeLeft` frames. */
		void OnUpdate(float timeMult) override;

		// The shots' own virtual operations, after those of ActorBase, in their fixed order.

		/** The weapon the shot belongs to; none (255, read as -1) here, every concrete shot answers its own. */
		virtual WeaponType GetWeaponType();
		/** The rebound: back along the speed, then a new speed reflected with a random spread. */
		virtual void OnRicochet();

		/**
			Asks the shot to bounce off `other`, or off a wall when `other` is null. Solid objects and
			containers call it, and the Blaster shot's wall handling. The same object again within a
			second ends the shot; after that it does nothing. A wall bounce within a second of the last
			bounce is ignored.
		*/
		void TriggerRicochet(ActorBase* other);
		/** One movement step with tile destruction: speeds limited to 16, the move tested; a blocked step calls OnHitWall(). */
		void MoveStep(Tiles::TileCollisionParams& params, float timeMult);

		/** Whether bit 0 of the upgrade byte is set. */
		bool IsUpgraded() const noexcept
		{
			return (_upgrades & UpgradedBit) != 0;
		}

		/** The actor that fired the shot: a player, also for the bird companion's shots; null for none. */
		std::shared_ptr<ActorBase> _owner;
		/** Frames the shot still lives. */
		float _timeLeft;
		/** The firing weapon's upgrade byte; bit 0: upgraded. */
		std::uint8_t _upgrades;
		/** Damage per contact, and the strength against destructible tiles. */
		std::int32_t _strength;
		/** The actor last bounced off; only compared, never followed. Null after a wall bounce. */
		ActorBase* _lastRicochet;
		/** When the last bounce happened. */
		Vorn::TimeStamp _lastRicochetTime;

	protected:
		/** How the sub-stepped movement treats the shot's strength. */
		enum class SubStepMode
		{
			/** Steps while the strength lasts, scores the destroyed tiles and ends the shot when it is spent. */
			Destroying,
			/** Steps whatever the strength (the Freezer's 0), without score. */
			Plain,
		};

		/**
			The update of most projectile shots: the frame's motion split into steps of about 8 pixels
			(at most 24) with `params`, each a MoveStep(). False when the shot ended (its strength spent,
			or a step's wall hit ended it): the caller's update ends too.
		*/
		bool MoveSubStepped(Tiles::TileCollisionParams& params, float timeMult, SubStepMode mode);
		/** `AddScore`(destroyed × 50) for an owner that is a player; nothing for any other owner. */
		void ScoreDestroyedTiles(std::int32_t destroyed);
		/** A level coordinate truncated to whole pixels, kept inside the int32 range (0 for one that is not a number). */
		static std::int32_t WholePixels(float value) noexcept;
		/** The renderer's rotation = `angle` reduced into (-2 pi, 2 pi) by whole turns. */
		void SetRotationReduced(float angle);
	};
}
