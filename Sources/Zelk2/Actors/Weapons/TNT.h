#pragma once

// The placed charge of the TNT weapon. Not a shot: it sits where the player placed it, counts down
// its fuse (short near scenery only TNT breaks, and cut when a weapon target or an exploding charge
// comes close), rings a bell twice, then explodes into everything within 96 pixels, breaks the
// scenery of a 144-pixel box and sets off the charges nearby.

#include "Zelk2/Actors/ActorBase.h"

#include <cstdint>
#include <memory>

namespace Zelk2::Actors::Weapons
{
	/**
		Made by the player's TNT fire function at the player's position with `_owner` set, and added
		to the level. Main thread.
	*/
	class TNT : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::TNT, ActorBase)

		/** The class's metadata, animation states and sounds, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPath = "Weapon/TNT";
			static constexpr AnimState Idle = AnimState(0);
			/** Played once as the charge goes off; the charge ends with it. */
			static constexpr AnimState Explosion = AnimState(0x4F000000);
			static constexpr Haxel::Containers::StringView Bells[] = {"Bell1", "Bell2"};
			static constexpr Haxel::Containers::StringView Explode = "Explosion";
			static constexpr ContentState States[] = {{"Idle", Idle}, {"Explosion", Explosion}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Bells[0], Bells[1], Explode};
			static constexpr ContentTable Table{.Owner = "TNT", .MetadataPaths = {&MetadataPath, 1}, .States = States, .Sounds = Sounds};
		};

		static constexpr float LongFuse = 200.0f;
		/** Near scenery only TNT breaks, or in a level without a sprite layer. */
		static constexpr float ShortFuse = 40.0f;
		/** What a weapon target near or an exploding charge cuts a longer fuse to. */
		static constexpr float CutFuse = 35.0f;
		/** Below this the bell rings, once for each 16 frames of fuse left. */
		static constexpr float WarningFuse = 30.0f;
		static constexpr float TargetRadius = 64.0f;
		static constexpr float BlastRadius = 96.0f;
		/** Half the side of the box of scenery the blast breaks, and the strength it breaks it with. */
		static constexpr float SceneryReach = 72.0f;
		static constexpr std::int32_t SceneryStrength = 8;

		/** Requests the metadata the class uses. */
		static void Preload();

		TNT();
		/** Releases the bell's player and the owner, then the actor. */
		~TNT() override;

		/** An exploding charge cuts this one's fuse; freezing applies while the charge is freezable. Never handled. */
		bool OnHandleCollision(ActorBase* other) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		void OnUpdate(float timeMult) override;
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;

		/** The player who placed the charge: it gets the score of the tiles, and of the kills through the enemies. */
		std::shared_ptr<ActorBase> _owner;
		/** Frames until the explosion. */
		float _fuseTime;
		/** The light's intensity after the explosion. */
		float _lightIntensity;
		bool _exploded;
		/** The fuse phase, (int)fuse / 16, the bell last rang for. */
		std::int32_t _fusePhase;
		/** The bell's player, kept to ring again. */
		std::shared_ptr<Vorn::AudioBufferPlayer> _bellSound;

	private:
		/** Whether a tile only TNT (or a special blast) breaks, still whole, lies within 34 pixels. */
		bool IsNearTntScenery();
		/** The fuse's countdown, the search for targets and the bell. */
		void BurnFuse(float timeMult);
		/** The damage pass, the other charges, and the scenery. */
		void Explode();
	};
}
