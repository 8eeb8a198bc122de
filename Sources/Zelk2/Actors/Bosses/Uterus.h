#pragma once

// A floating boss guarded by six orbiting shields: it drifts towards a point above the nearest
// player while circling it, opens and closes in a fixed rhythm and lets crabs out while open.
// Shots knock the shields loose and wear them down; once all six are gone it can be hurt while open.

#include "Zelk2/Actors/Bosses/BossBase.h"

#include <memory>

namespace Zelk2::Actors::Bosses
{
	/** Made by its event tile; it makes its shields when the fight starts and holds them. Main thread. */
	class Uterus : public BossBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Uterus, BossBase)

		/** What the boss and its shields show and play, named once; the crabs bring their own. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Boss/Uterus"};
			static constexpr AnimState Open = AnimState(0);
			static constexpr AnimState Closing = AnimState(0x40000000);
			static constexpr AnimState Closed = AnimState(0x40000001);
			static constexpr AnimState Opening = AnimState(0x40000002);
			static constexpr AnimState ShieldLook = AnimState(0x40000003);
			static constexpr const char* ClosingSound = "Closing";
			static constexpr const char* OpeningSound = "Opening";
			static constexpr ContentState States[] = {
				{"Open", Open}, {"Closing", Closing}, {"Closed", Closed}, {"Opening", Opening}, {"ShieldLook", ShieldLook}};
			static constexpr Haxel::Containers::StringView Sounds[] = {ClosingSound, OpeningSound};
			static constexpr ContentTable Table{.Owner = "Uterus", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};

		/** The fight's states; -1 while opening or closing. */
		enum FightState : std::int32_t
		{
			Busy = -1,
			BeforeFight = 0,
			IsOpen = 1,
			IsClosed = 2,
		};

		static constexpr std::int32_t ShieldCount = 6;
		/** Open and closed phases last this long, besides their transitions. */
		static constexpr float PhaseFrames = 280.0f;

		/** One of the orbiting shields: a shot knocks it loose for a while and costs it health. */
		class Shield : public Enemies::EnemyBase
		{
		public:
			/** A loose shield falls and bounces this long before it snaps back onto the ring. */
			static constexpr float LooseFrames = 400.0f;

			Shield();

			bool OnActivated(const ActorActivationDetails& details) override;
			/** Falls on its own only while loose; otherwise the boss places it. */
			void OnUpdate(float timeMult) override;
			/** 6 × 6. */
			void OnUpdateHitbox() override;
			/** A player's shot costs it its strength and knocks it loose; the shot is spent on it. */
			bool OnHandleCollision(ActorBase* other) override;
			bool OnPerish(ActorBase* collider) override;

			/** Its place on the ring, radians; set before its activation. */
			float _orbitOffset;
			/** Above 0 while it is loose. */
			float _fallTime;
		};

		Uterus();
		/** Every shield still held goes with it. */
		~Uterus() override;

		/** Requests the metadata the class uses (its crabs' too), chosen by the parameters only. */
		static void Preload(const ActorActivationDetails& details);

		/** Hidden and motionless until the fight; parameter byte 1 is the end text. */
		bool OnActivated(const ActorActivationDetails& details) override;
		/** Shows itself where it was placed, open, with six fresh shields. */
		bool OnActivatedBoss() override;
		/** No physics at all: the rhythm, the crabs, the drift and the ring of shields. */
		void OnUpdate(float timeMult) override;
		/** 38 × 60. */
		void OnUpdateHitbox() override;
		bool OnPerish(ActorBase* collider) override;

		std::int32_t _fightState;
		float _stateTime;
		std::uint8_t _endTextId;
		/** A slot is released when its shield is destroyed. */
		std::shared_ptr<Shield> _shields[ShieldCount];
		Vorn::Vector2f _originPos;
		/** The centre it circles around. */
		Vorn::Vector2f _anchorPos;
		/** Frames until the next crab, counted only while open. */
		float _crabTime;
		float _orbitAngle;
		/** Some shield was alive at the last count. */
		bool _hasShields;

	private:
		void UpdateRhythm(float timeMult);
		/** A crab let out where it floats, pushed sideways. */
		void SpawnCrab();
		/** The anchor drifts towards a point above the nearest player; the boss circles it. */
		void Drift(float timeMult);
		/** Puts the living shields back on the ring; the last one gone makes it vulnerable while open. */
		void UpdateShields();
	};
}
