#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"

namespace Zelk2::Actors::Enemies
{
	/**
		Hangs at its perch until a living player comes within 120 pixels of it, then flies at that
		player (up to 320 pixels from the perch once awake), never lower than 20 pixels above the water,
		and back to the perch when nobody is in range.
	*/
	class Bat : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Bat, EnemyBase)

		/** What the bat shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/Bat"};
			static constexpr AnimState Hanging = AnimState(0);
			static constexpr AnimState Flying = AnimState(1);
			static constexpr AnimState TakeOff = AnimState(0x40000000);
			static constexpr AnimState TakeOffEnd = AnimState(0x40000001);
			static constexpr AnimState Landing = AnimState(0x40000002);
			static constexpr AnimState Fidget = AnimState(0x40000003);
			static constexpr const char* Noise = "Noise";
			static constexpr ContentState States[] = {
				{"Hanging", Hanging}, {"Flying", Flying}, {"TakeOff", TakeOff}, {"TakeOffEnd", TakeOffEnd}, {"Landing", Landing}, {"Fidget", Fidget}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Noise};
			static constexpr ContentTable Table{.Owner = "Bat", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};
		/** How far from the perch a player wakes a hanging bat, and how far an awake one chases. */
		static constexpr float WakeRange = 120.0f;
		static constexpr float ChaseRange = 320.0f;
		/** The bat's aim stays this far above the water surface. */
		static constexpr float AboveWater = 20.0f;

		Bat();
		~Bat() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnSerialize(Haxel::IO::Stream& dest) override;
		/** A bat not flying but showing another animation than hanging is taken as flying. */
		void OnDeserialize(Haxel::IO::Stream& src) override;
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;
		/** 24 × 24. */
		void OnUpdateHitbox() override;

		/** The perch. */
		Vorn::Vector2f _home;
		/** Off the perch. */
		bool _flying;
		/** Frames to the next noise in flight, or to the next fidget on the perch. */
		float _timer;

	private:
		/** The animation shown, 0 (hanging) without one. */
		std::uint32_t ShownState() const noexcept;
	};
}
