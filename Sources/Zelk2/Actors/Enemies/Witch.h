#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"

#include <memory>

namespace Zelk2::Actors::Enemies
{
	/**
		Flies without gravity towards a point 100 pixels above the living players and casts a homing
		magic bullet every 450 frames at most at one of them within 260 pixels of that point. A player
		the bullet hits becomes a zivo; the witch laughs, flies off and is gone 400 frames later without
		giving any score. She is never deactivated by distance. Main thread.
	*/
	class Witch : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Witch, EnemyBase)

		/** What the witch and her bullet show and play, named once; a player hit becomes the zivo of "Interactive/PlayerZivo". */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/Witch", "Interactive/PlayerZivo"};
			static constexpr AnimState Fly = AnimState(0);
			static constexpr AnimState BulletFlight = AnimState(0x40000004);
			static constexpr AnimState Die = AnimState(0x4000000F);
			static constexpr AnimState Cast = AnimState(0x4F000001);
			static constexpr const char* MagicFire = "MagicFire";
			static constexpr const char* Laugh = "Laugh";
			static constexpr ContentState States[] = {{"Fly", Fly}, {"BulletFlight", BulletFlight}, {"Die", Die}, {"Cast", Cast}};
			static constexpr Haxel::Containers::StringView Sounds[] = {MagicFire, Laugh};
			/** Her own file only: the zivo's file is the characters' table's. */
			static constexpr ContentTable Table{.Owner = "Witch", .MetadataPaths = {MetadataPaths, 1}, .States = States, .Sounds = Sounds};
		};

		/**
			The witch's bullet: flies at 5 pixels per frame turning towards the nearest living player, through
			tiles, for 380 frames; a player it touches becomes a zivo, also once the witch is gone. Shots pass
			through it. It glows.
		*/
		class MagicBullet : public ActorBase
		{
		public:
			VORN_TYPE_ID(CastTo, TypeIds::WitchMagicBullet, ActorBase)

			MagicBullet();
			~MagicBullet() override;

			/** A player: the bullet ends, its witch (while she exists) flies off laughing, the player becomes a zivo. */
			bool OnHandleCollision(ActorBase* other) override;
			bool OnActivated(const ActorActivationDetails& details) override;
			void OnUpdate(float timeMult) override;
			/** 10 × 10. */
			void OnUpdateHitbox() override;
			void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;

			/** The witch that cast it: told of a hit while she exists. */
			std::weak_ptr<Witch> _owner;
			/** Frames left; 380 at creation. */
			float _timeToLive;
		};

		Witch();
		~Witch() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		/** Never: she hunts the players wherever they are. */
		bool CanBeDeactivated() override;
		/** The enemy's record, the timer, then one byte: fleeing. */
		void OnSerialize(Haxel::IO::Stream& dest) override;
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** The score at once, then her dying animation, after which she is gone; answers false. */
		bool OnPerish(ActorBase* collider) override;
		/** Her own frame: no gravity and no tile movement. */
		void OnUpdate(float timeMult) override;
		/** 30 × 30. */
		void OnUpdateHitbox() override;

		/** The attack cooldown while hunting, the frames left while fleeing. */
		float _timer;
		/** She turned a player into a zivo and is leaving. */
		bool _fleeing;

	private:
		/** The cast's end: a bullet and a puff at her hand. */
		void CastBullet();
	};
}
