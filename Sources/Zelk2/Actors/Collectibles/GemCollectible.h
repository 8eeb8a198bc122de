#pragma once

#include "Zelk2/Actors/Collectibles/CollectibleBase.h"

namespace Zelk2::Actors::Collectibles
{
	/** One gem of a colour: parameter 0 the colour (0 red, 1 green, 2 blue, 3 purple), parameter 1 flags. */
	class GemCollectible : public CollectibleBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::GemCollectible, CollectibleBase)

		/** What the gem shows, named once: the animation state is the colour. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Collectible/Gems"};
			static constexpr ContentState States[] = {{"Red", AnimState(0)}, {"Green", AnimState(1)}, {"Blue", AnimState(2)}, {"Purple", AnimState(3)}};
			static constexpr ContentTable Table{.Owner = "GemCollectible", .MetadataPaths = MetadataPaths, .States = States};
		};
		/** Flag bits of parameter 1: vanish after 480 frames, face the other way, a delay before it may be taken. */
		static constexpr std::uint8_t ShortLifeFlag = 0x01;
		static constexpr std::uint8_t FlippedFlag = 0x02;
		static constexpr std::uint8_t CollectDelayFlag = 0x04;
		static constexpr float ShortLifetime = 480.0f;
		static constexpr float CollectDelay = 40.0f;

		GemCollectible();
		~GemCollectible() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnSerialize(Haxel::IO::Stream& dest) override;
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** The pick-up's update, then the collect delay runs down. */
		void OnUpdate(float timeMult) override;
		/** 20 × 20. */
		void OnUpdateHitbox() override;
		/** Refused while the collect delay runs. */
		void OnCollect(Player* player) override;

		/** Frames before the gem may be collected. */
		float _collectDelay;
		std::uint8_t _gemType;
	};
}
