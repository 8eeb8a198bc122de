#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"

namespace Zelk2::Actors::Enemies
{
	/** Walks back and forth on the ground, turning at walls, ledges and stop markers, with step and noise sounds. */
	class Crab : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Crab, EnemyBase)

		/** What the crab shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/Crab"};
			static constexpr AnimState Walk = AnimState(1);
			static constexpr AnimState Fall = AnimState(8);
			static constexpr AnimState Landing = AnimState(0x40000002);
			static constexpr const char* Noise = "Noise";
			static constexpr const char* Step = "Step";
			static constexpr ContentState States[] = {{"Walk", Walk}, {"Fall", Fall}, {"Landing", Landing}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Noise, Step};
			static constexpr ContentTable Table{.Owner = "Crab", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};

		Crab();
		~Crab() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnSerialize(Haxel::IO::Stream& dest) override;
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** The standard dying with a small explosion of light. */
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;
		/** 26 × 20. */
		void OnUpdateHitbox() override;

		/** Frames to the next "Noise" and the next "Step". */
		float _noiseTime;
		float _stepTime;
		bool _wasOnGround;
		/** The last step was refused once already. */
		bool _stuck;
	};
}
