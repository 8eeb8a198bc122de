#pragma once

// The one-shot visual effect: an animation of "Common/Explosions" played once at a position, some
// kinds with a light that grows or fades, and the ice shard, a small frozen piece thrown with
// gravity that fades out. Any actor places one with Create().

#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors
{
	class Explosion : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Explosion, ActorBase)

		/** Kinds with a behaviour of their own; every other kind only plays its animation. */
		static constexpr std::int32_t SmallLight = 5;
		static constexpr std::int32_t FirstParticleKind = 6;
		static constexpr std::int32_t LastParticleKind = 9;
		static constexpr std::int32_t IceFlash = 8;
		static constexpr std::int32_t FadingLight = 11;
		static constexpr std::int32_t PulseLight = 12;
		static constexpr std::int32_t ShockRing = 13;
		static constexpr std::int32_t RandomTurn = 14;
		static constexpr std::int32_t IceShard = 15;
		/** The four shard looks are kinds 15 to 18. */
		static constexpr std::int32_t IceShardLooks = 4;

		/** The metadata every level preloads for its explosions. */
		static constexpr const char* MetadataPath = "Common/Explosions";

		/** Every kind's animation state by name: the kind is the state shown. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {MetadataPath};
			static constexpr ContentState States[] = {{"Kind0", AnimState(0)}, {"Smoke", AnimState(1)}, {"Kind2", AnimState(2)},
				{"Poof", AnimState(3)}, {"SmallDark", AnimState(4)}, {"SmallLight", AnimState(SmallLight)}, {"Break", AnimState(FirstParticleKind)},
				{"Kind7", AnimState(7)}, {"IceFlash", AnimState(IceFlash)}, {"Kind9", AnimState(LastParticleKind)}, {"Splash", AnimState(10)},
				{"FadingLight", AnimState(FadingLight)}, {"PulseLight", AnimState(PulseLight)}, {"ShockRing", AnimState(ShockRing)},
				{"RandomTurn", AnimState(RandomTurn)}, {"IceShard1", AnimState(IceShard)}, {"IceShard2", AnimState(IceShard + 1)},
				{"IceShard3", AnimState(IceShard + 2)}, {"IceShard4", AnimState(IceShard + 3)}};
			static constexpr ContentTable Table{.Owner = "Explosion", .MetadataPaths = MetadataPaths, .States = States};
		};

		Explosion();
		~Explosion() override;

		/**
			Creates, activates and adds an explosion of `type` at `position` (z: the render layer) scaled
			by `scale`. The particle kinds are not created while "Particle Quality" is off.
		*/
		static void Create(ILevelHandler* level, const Vorn::Vector3i& position, std::int32_t type, float scale);
		static void CreateDefault(ILevelHandler* level, const Vorn::Vector3i& position, std::int32_t type)
		{
			Create(level, position, type, 1.0f);
		}

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnUpdate(float timeMult) override;
		/** A 2 × 2 box at the feet. */
		void OnUpdateHitbox() override;
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;
		/** Every kind but the shard ends with its animation; the shard ends by fading. */
		void OnAnimationFinished() override;

		/** The kind, also the animation state shown. */
		std::int32_t _type;
		float _lightBrightness;
		float _lightIntensity;
		float _lightRadiusNear;
		/** 0: no main light. */
		float _lightRadiusFar;
		float _scale;
		/** Frames since creation. */
		float _elapsed;

	private:
		/** The pulse and ring lights follow the time since creation. */
		void UpdateTimedLight();
		/** The shard's looks, motion and fading. */
		void SetUpShard();

		/** The kind's animation is missing: the explosion ends on its first update. */
		bool _missingAnimation;
	};
}
