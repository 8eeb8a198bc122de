#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"

namespace Zelk2::Actors::Enemies
{
	/**
		An empty shell, left by a turtle or the turtle boss or placed by the level: it slides with
		friction and bounces, breaks blocks as a Blaster shot of strength 1 would, knocks other shells,
		enemies and crates, is kicked by shots and burnt by fire. It never hurts a player it touches;
		eight hits destroy it.
	*/
	class TurtleShell : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::TurtleShell, EnemyBase)

		/** The shell's looks by parameter byte 8, and what it shows and plays, named once. */
		struct Content
		{
			static constexpr KindMetadata Looks[] = {{1, "Enemy/TurtleShellXmas"}, {2, "Boss/TurtleBossShell"}};
			static constexpr Haxel::Containers::StringView DefaultLook = "Enemy/TurtleShell";
			static constexpr AnimState Idle = AnimState(0);
			static constexpr const char* Fly = "Fly";
			static constexpr const char* ImpactGround = "ImpactGround";
			static constexpr const char* ImpactShell = "ImpactShell";
			static constexpr ContentState States[] = {{"Idle", Idle}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Fly, ImpactGround, ImpactShell};
			static constexpr ContentTable Table{
				.Owner = "TurtleShell", .MetadataPaths = {&DefaultLook, 1}, .KindPaths = Looks, .States = States, .Sounds = Sounds};
		};
		/** Parameter byte 8's looks. */
		static constexpr std::uint8_t ChristmasTheme = 1;
		static constexpr std::uint8_t BossTheme = 2;
		/** Hits a shell takes on every difficulty. */
		static constexpr std::int32_t Hits = 8;

		TurtleShell();
		~TurtleShell() override;

		/** Requests the look parameter byte 8 chooses. */
		static void Preload(const ActorActivationDetails& details);
		/** Writes a shell's parameters: the starting speed (bytes 0 to 3), the upward push (4 to 7) and the look (8). */
		static void WriteParams(std::uint8_t* params, float speedX, float pushY, std::uint8_t theme) noexcept;

		/** The enemy's damage rules first; then shots kick or burn it, and it knocks shells, enemies and crates. */
		bool OnHandleCollision(ActorBase* other) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		void OnSerialize(Haxel::IO::Stream& dest) override;
		void OnDeserialize(Haxel::IO::Stream& src) override;
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;
		/** 30 × 16. */
		void OnUpdateHitbox() override;
		/** A hard landing is heard. */
		void OnHitFloor(float timeMult) override;

		/** The lean of a sliding shell, radians; Reforged gameplay only. */
		float _leanAngle;

	private:
		/** Sends the shell back the way it came, as fast. */
		void Reverse() noexcept
		{
			_velocity.X = -_velocity.X;
		}
	};
}
