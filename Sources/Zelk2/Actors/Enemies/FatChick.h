#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"

namespace Zelk2::Actors::Enemies
{
	/** Walks towards a living player 20 to 60 pixels away and bites one just ahead of it. */
	class FatChick : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::FatChick, EnemyBase)

		/** What the chick shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/FatChick"};
			static constexpr AnimState Walk = AnimState(1);
			static constexpr AnimState Bite = AnimState(0x4F000001);
			static constexpr const char* Attack = "Attack";
			static constexpr ContentState States[] = {{"Walk", Walk}, {"Bite", Bite}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Attack};
			static constexpr ContentTable Table{.Owner = "FatChick", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};

		FatChick();
		~FatChick() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnSerialize(Haxel::IO::Stream& dest) override;
		/** An interrupted bite is dropped: the chick walks on. */
		void OnDeserialize(Haxel::IO::Stream& src) override;
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;
		/** 20 × 24. */
		void OnUpdateHitbox() override;

		/** The bite transition runs. */
		bool _attacking;
		bool _stuck;
	};
}
