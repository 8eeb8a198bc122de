#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"

namespace Zelk2::Actors::Enemies
{
	/** Stands facing a living player within 100 pixels and leaps at it or away from it when its cooldown has run out. */
	class Fencer : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Fencer, EnemyBase)

		/** What the fencer shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/Fencer"};
			static constexpr AnimState Idle = AnimState(0);
			static constexpr AnimState Leap = AnimState(0x4F000001);
			static constexpr const char* Attack = "Attack";
			static constexpr ContentState States[] = {{"Idle", Idle}, {"Leap", Leap}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Attack};
			static constexpr ContentTable Table{.Owner = "Fencer", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};

		Fencer();
		~Fencer() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnSerialize(Haxel::IO::Stream& dest) override;
		/** A leap that was running ends: no horizontal speed. */
		void OnDeserialize(Haxel::IO::Stream& src) override;
		bool OnPerish(ActorBase* collider) override;
		/** Decides, then moves. */
		void OnUpdate(float timeMult) override;

		/** Frames before the next leap. */
		float _attackCooldown;
	};
}
