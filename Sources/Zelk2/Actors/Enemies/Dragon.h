#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"
#include "Zelk2/Actors/Weapons/ToasterShot.h"

namespace Zelk2::Actors::Enemies
{
	/**
		A small dragon that stays in place, turns towards a living player within 220 pixels and
		breathes fire at it in bursts of 30 frames: a flame every 11 frames, then a pause.
	*/
	class Dragon : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Dragon, EnemyBase)

		/** A short-lived flame that flies forward, hurts the players it touches and lights its surroundings. */
		class Fire : public EnemyBase
		{
		public:
			VORN_TYPE_ID(CastTo, TypeIds::DragonFire, EnemyBase)

			/** What a flame shows, named once: the Toaster shot's plain flame, from the shot's own metadata. */
			struct Content
			{
				static constexpr Haxel::Containers::StringView MetadataPaths[] = {Weapons::ToasterShot::Content::MetadataPath};
				static constexpr AnimState Flame = Weapons::ToasterShot::Content::Normal;
				/** Under the shot's name for it, since both classes read the one file. */
				static constexpr ContentState States[] = {{"Normal", Flame}};
				static constexpr ContentTable Table{.Owner = "Dragon::Fire", .MetadataPaths = MetadataPaths, .States = States};
			};
			/** Frames a flame lives. */
			static constexpr float LifeFrames = 60.0f;

			Fire();
			~Fire() override;

			/** Parameter byte 0: facing left. */
			bool OnActivated(const ActorActivationDetails& details) override;
			void OnUpdate(float timeMult) override;
			/** A bright core and a wide glow. */
			void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;

			/** Frames left before the flame disappears; not in the state record. */
			float _lifeTime;
		};

		/** What the dragon shows, named once; its flames show theirs from the Toaster shot's metadata. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/Dragon"};
			static constexpr AnimState Idle = AnimState(0);
			static constexpr AnimState Open = AnimState(0x40000000);
			static constexpr AnimState Breathing = AnimState(0x40000001);
			static constexpr AnimState Close = AnimState(0x40000002);
			static constexpr AnimState Turn = AnimState(0x40000010);
			static constexpr ContentState States[] = {{"Idle", Idle}, {"Open", Open}, {"Breathing", Breathing}, {"Close", Close}, {"Turn", Turn}};
			static constexpr ContentTable Table{.Owner = "Dragon", .MetadataPaths = MetadataPaths, .States = States};
		};
		/** A living player this near is breathed at. */
		static constexpr float Reach = 220.0f;
		static constexpr float BurstFrames = 30.0f;
		static constexpr float FlameFrames = 10.0f;
		/** The pause after a burst, and after a burst the player left. */
		static constexpr float PauseFrames = 60.0f;
		static constexpr float LeftPauseFrames = 80.0f;

		Dragon();
		~Dragon() override;

		/** Requests the dragon's metadata and its flames'. */
		static void Preload(const ActorActivationDetails& details);

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnSerialize(Haxel::IO::Stream& dest) override;
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** The standard dying with an explosion behind it. */
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;

		/** Breathing fire. */
		bool _attacking;
		/** Frames left of the burst, or of the pause before the next one. */
		float _timer;
		/** Frames until the next flame. */
		float _fireTime;

	private:
		/** Opens the mouth; its end starts the burst. */
		void OpenMouth();
		/** Closes the mouth; its end starts a pause of `pause` frames. */
		void CloseMouth(float pause);
		void SpawnFlame();
	};
}
