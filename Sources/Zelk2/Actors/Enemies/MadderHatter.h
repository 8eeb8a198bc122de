#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"

namespace Zelk2::Actors::Enemies
{
	/**
		Walks slowly, turning at walls, ledges and stop markers, and spits straight ahead at the first
		living player within 200 pixels, then waits 120 to 160 frames before it may spit again. Main thread.
	*/
	class MadderHatter : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::MadderHatter, EnemyBase)

		/** What the hatter and its spit show and play, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/MadderHatter"};
			static constexpr AnimState Walk = AnimState(1);
			/** The pieces it falls apart into, one of each. */
			static constexpr AnimState DebrisA = AnimState(2);
			static constexpr AnimState DebrisB = AnimState(3);
			static constexpr AnimState WindUp = AnimState(0x40000000);
			static constexpr AnimState Recoil = AnimState(0x40000001);
			static constexpr AnimState SpitFlight = AnimState(0x40000002);
			static constexpr const char* SpitSound = "Spit";
			static constexpr ContentState States[] = {{"Walk", Walk}, {"DebrisA", DebrisA}, {"DebrisB", DebrisB}, {"WindUp", WindUp},
				{"Recoil", Recoil}, {"SpitFlight", SpitFlight}};
			static constexpr Haxel::Containers::StringView Sounds[] = {SpitSound};
			static constexpr ContentTable Table{.Owner = "MadderHatter", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};

		/**
			What the hatter spits (parameter byte 0: facing left): it flies straight for 30 frames without
			gravity, or in Reforged gameplay arcs under gravity with an upward push for 60 frames. Shots pass
			through it; a player it touches is hurt; it ends at a wall, floor or ceiling, with a small
			explosion in Legacy gameplay.
		*/
		class Spit : public EnemyBase
		{
		public:
			VORN_TYPE_ID(CastTo, TypeIds::MadderHatterSpit, EnemyBase)

			Spit();
			~Spit() override;

			/** Nothing harms it: answers false. */
			bool OnHandleCollision(ActorBase* other) override;
			bool OnActivated(const ActorActivationDetails& details) override;
			/** A small explosion in Legacy gameplay, then the enemy's ending. */
			bool OnPerish(ActorBase* collider) override;
			/** Its time runs out, or it flies on turned along its flight. */
			void OnUpdate(float timeMult) override;
			/** 8 × 8. */
			void OnUpdateHitbox() override;
			void OnHitFloor(float timeMult) override;
			void OnHitCeiling(float timeMult) override;
			void OnHitWall(float timeMult) override;

			/** Frames left. */
			float _timeToLive;

		private:
			/** A contact with tiles ends it, once. */
			void HitTiles();
		};

		MadderHatter();
		~MadderHatter() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		/** The enemy's record, the cooldown, then one byte: bit 0 the step was refused last time, bit 1 a transition ran. */
		void OnSerialize(Haxel::IO::Stream& dest) override;
		/** An interrupted spit is abandoned: it walks on with a new cooldown. */
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** The standard dying with two pieces of it thrown up, unless frozen. */
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;
		/** 30 × 30. */
		void OnUpdateHitbox() override;

		/** Frames until it may spit again. */
		float _attackCooldown;
		/** It turned about at the previous refused step. */
		bool _blockedLastStep;

	private:
		/** The wind-up's end: the spit, the recoil, then the walk with a new cooldown. */
		void SpitAhead();
	};
}
