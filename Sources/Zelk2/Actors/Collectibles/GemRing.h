#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/Actors/Collectibles/CollectibleBase.h"
#include "Zelk2/Actors/Environment/PieceSprite.h"

#include <cstdint>

namespace Zelk2::Actors
{
	class Player;
}

namespace Zelk2::Actors::Collectibles
{
	/**
		A ring of red gems turning about its centre (event type 110), drawn gem by gem by the ring
		itself. Touching it gives all its gems and 800 points at once; the ring then spins outwards, its
		gems growing, and disappears after 100 frames. The gems exist wherever the ring does (a dedicated
		server counts them as its clients do); only their render commands are made where the program
		draws. Main thread.
	*/
	class GemRing : public CollectibleBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::GemRing, CollectibleBase)

		/** What the class shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Collectible/Gems"};
			/** The red gem's animation. */
			static constexpr AnimState RedGemAnimation = AnimState(0);
			static constexpr ContentState States[] = {{"Red", RedGemAnimation}};
			static constexpr ContentTable Table{.Owner = "GemRing", .MetadataPaths = MetadataPaths, .States = States};
		};

		/** One gem of the ring. */
		struct GemEntry
		{
			Vorn::Vector2f Position;
			float Rotation = 0.0f;
			float Scale = 0.8f;
			Environment::PieceSprite Sprite;
		};

		/** Points for a ring, whatever its gem count. */
		static constexpr std::int32_t RingScore = 800;
		/** A ring flies apart for this many frames, then it is gone. */
		static constexpr float FlyApartFrames = 100.0f;

		GemRing();
		~GemRing() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		/** The actor's record, then the angle, whether it was taken and for how long. */
		void OnSerialize(Haxel::IO::Stream& dest) override;
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** Turns the ring, or flies it apart once taken. It never moves. */
		void OnUpdate(float timeMult) override;
		/** 40 × 40 about its centre. */
		void OnUpdateHitbox() override;
		/** Every gem with a frame of the red gem's animation; the ring's own sprite is never drawn. */
		bool OnDraw(Vorn::RenderQueue& queue) override;
		/** Gives `player` every gem and the ring's points, once. */
		void OnCollect(Player* player) override;

		float _rotationSpeed;
		float _angle;
		bool _collected;
		float _collectedTime;
		Haxel::Containers::SmallVector<GemEntry, 0> _gems;

	private:
		/** Places every gem for the current angle. */
		void PlaceGems(float timeMult);
	};
}
