#pragma once

// The robot of the remote-controlled fight: switched off and hidden until its remote starts the
// fight, then it drops in slowly from above, walks at the nearest player and fires bursts of lobbed
// shots; every hit that leaves it standing throws scrap about.

#include "Zelk2/Actors/Bosses/BossProjectile.h"

namespace Zelk2::Actors::Bosses
{
	/**
		A plain enemy, not a boss: its remote (VeskRemote) is the boss the level knows, switches it on
		and off and mirrors its health. Made by its event tile; never recorded in the level's saved
		states. Main thread.
	*/
	class Robot : public Enemies::EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Robot, EnemyBase)

		/** What the robot and its shot show and play, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Boss/Robot"};
			static constexpr AnimState Idle = AnimState(0);
			static constexpr AnimState Run = AnimState(2);
			static constexpr AnimState AttackStart = AnimState(0x40000000);
			static constexpr AnimState Attack = AnimState(0x40000001);
			static constexpr AnimState AttackEnd = AnimState(0x40000002);
			/** The shot in flight. */
			static constexpr AnimState ShotFlight = AnimState(0x40000003);
			/** Dropping in from above. */
			static constexpr AnimState DropIn = AnimState(0x40000004);
			static constexpr AnimState Landing = AnimState(0x40000005);
			/** The scrap pieces: nine looks from this state on, each a row of the states below. */
			static constexpr std::int32_t FirstScrap = 100;
			static constexpr std::uint32_t ScrapLooks = 9;
			static constexpr const char* RunSound = "Run";
			static constexpr const char* AttackStartSound = "AttackStart";
			static constexpr const char* AttackSound = "Attack";
			static constexpr const char* AttackShutterSound = "AttackShutter";
			static constexpr const char* AttackEndSound = "AttackEnd";
			static constexpr const char* ShrapnelSound = "Shrapnel";
			static constexpr ContentState States[] = {{"Idle", Idle}, {"Run", Run}, {"AttackStart", AttackStart}, {"Attack", Attack},
				{"AttackEnd", AttackEnd}, {"ShotFlight", ShotFlight}, {"DropIn", DropIn}, {"Landing", Landing}, {"Scrap1", AnimState(FirstScrap)},
				{"Scrap2", AnimState(FirstScrap + 1)}, {"Scrap3", AnimState(FirstScrap + 2)}, {"Scrap4", AnimState(FirstScrap + 3)},
				{"Scrap5", AnimState(FirstScrap + 4)}, {"Scrap6", AnimState(FirstScrap + 5)}, {"Scrap7", AnimState(FirstScrap + 6)},
				{"Scrap8", AnimState(FirstScrap + 7)}, {"Scrap9", AnimState(FirstScrap + 8)}};
			static constexpr Haxel::Containers::StringView Sounds[] = {
				RunSound, AttackStartSound, AttackSound, AttackShutterSound, AttackEndSound, ShrapnelSound};
			static constexpr ContentTable Table{.Owner = "Robot", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};

		/** The fight's states; -1 while a transition decides the next one. */
		enum FightState : std::int32_t
		{
			Busy = -1,
			SwitchedOff = 0,
			DroppingIn = 1,
			Walking = 2,
			WalkingToAttack = 3,
			AfterAttack = 4,
		};

		/**
			A lobbed shot, 8 × 8: it falls in an arc and bursts on the first tile it touches in a small
			burst where it is about to be, passing through players and hurting them.
		*/
		class Shot : public BossProjectile
		{
		public:
			Shot();

			/** Parameter byte 0: non-zero when fired to the left. */
			bool OnActivated(const ActorActivationDetails& details) override;
		};

		Robot();
		~Robot() override;

		/** Hidden and switched off; its way in starts 300 pixels above where it stands. */
		bool OnActivated(const ActorActivationDetails& details) override;
		bool IsCreatedByEvent() override;
		/** The hurt blink (not while frozen), then one to three pieces of scrap and "Shrapnel". */
		void OnHealthChanged(ActorBase* collider) override;
		/** Debris, eight pieces of scrap, the common "Splat", the score. */
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;

		/** Walks at the nearest living player at a speed drawn from 0.6 to 0.9 of its full pace; nothing without one. */
		void RunTowardPlayer(std::int32_t newState, float time);
		/** Fires one shot of the burst; the burst goes on while shots are left and the robot is switched on. */
		void FireShot();

		std::int32_t _fightState;
		/** Frames left in the current state. */
		float _stateTime;
		std::int32_t _shotsLeft;
		/** Where it enters the fight. */
		Vorn::Vector2f _homePos;

	private:
		/** `count` pieces of scrap of random looks. */
		void ThrowScrap(std::int32_t count);
	};
}
