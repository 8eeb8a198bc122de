#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"

namespace Zelk2::Actors::Enemies
{
	/**
		Walks along the ground and turns at edges and walls, bites a player just ahead, pulls into its
		shell when a shot comes at it (not on Easy), and leaves its shell when it dies unless it was
		crushed.
	*/
	class Turtle : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Turtle, EnemyBase)

		/** What the turtle shows and plays, named once: its looks, the Christmas one second (its shell's are the shell's own). */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/Turtle", "Enemy/TurtleXmas"};
			static constexpr AnimState Walk = AnimState(1);
			static constexpr AnimState TurnStart = AnimState(20);
			static constexpr AnimState PullIn = AnimState(21);
			static constexpr AnimState InShell = AnimState(22);
			static constexpr AnimState ComeOut = AnimState(23);
			static constexpr AnimState Bite = AnimState(0x4F000001);
			static constexpr const char* Withdraw = "Withdraw";
			static constexpr const char* WithdrawEnd = "WithdrawEnd";
			static constexpr const char* Attack = "Attack";
			static constexpr const char* Attack2 = "Attack2";
			static constexpr ContentState States[] = {
				{"Walk", Walk}, {"TurnStart", TurnStart}, {"PullIn", PullIn}, {"InShell", InShell}, {"ComeOut", ComeOut}, {"Bite", Bite}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Withdraw, WithdrawEnd, Attack, Attack2};
			static constexpr ContentTable Table{.Owner = "Turtle", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};
		/** Parameter byte 0 of a Christmas turtle. */
		static constexpr std::uint8_t ChristmasTheme = 1;
		/** The shell's upward push when the turtle dies under water, in Reforged and in Legacy gameplay. */
		static constexpr float UnderwaterPush = -0.65f;
		static constexpr float ReforgedPush = -1.1f;
		static constexpr float LegacyPush = -0.98f;
		/** The shell takes this share of the turtle's speed. */
		static constexpr float ShellSpeedShare = 1.1f;

		Turtle();
		~Turtle() override;

		/** Requests the turtle's and its shell's looks by parameter byte 0. */
		static void Preload(const ActorActivationDetails& details);

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnSerialize(Haxel::IO::Stream& dest) override;
		/** What was under way ends as its transition would have ended it. */
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** Crushed it leaves its remains and 100 more points; otherwise its shell flies off. */
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;
		/** 24 × 24. */
		void OnUpdateHitbox() override;

		/** Parameter byte 0; not in the state record. */
		std::uint8_t _theme;
		/** The bite's transition runs. */
		bool _attacking;
		/** A turn runs. */
		bool _turning;
		/** The turn reached its second half: the turtle faces the new way. */
		bool _turnedAround;
		/** Sitting in its shell. */
		bool _withdrawn;
		/** Frames left before it comes out again. */
		float _withdrawTime;

	private:
		/** Whether a shot of a player comes at the turtle within its watch box. */
		bool IsShotComing();
		/** Whether `collider` crushes the turtle rather than knocking it out of its shell. */
		bool IsCrushedBy(ActorBase* collider);
		void StartTurn();
		void FinishTurn();
	};
}
