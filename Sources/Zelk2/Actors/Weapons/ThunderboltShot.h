#pragma once

// The Thunderbolt's beam: a shot 140 pixels long from the gun, fired one after another while the
// button is held. It follows the gun while its player keeps aiming the same way, burns through the
// weapon-destructible tiles in its box, hurts the enemies of its first contact frame, lights the
// scene along its length, throws sparks and ends when its animation has played once. The light and
// spark routines are static, so that a remote beam's mirror draws the same from the same inputs.

#include "Zelk2/Actors/Weapons/ShotBase.h"

#include "Vorn/Primitives/Vector2.h"

#include <cstdint>

namespace Zelk2::Actors
{
	class Player;
}

namespace Zelk2::Actors::Weapons
{
	class ThunderboltShot : public ShotBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::ThunderboltShot, ShotBase)

		/** The class's metadata and animation states, named once; the beam's sounds are the player's. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPath = "Weapon/Thunderbolt";
			/** The two looks of a beam, chosen at random. */
			static constexpr AnimState Beam = AnimState(0);
			static constexpr AnimState BeamOther = AnimState(1);
			/** The sheet of the sparks: frames 2 and 3 of its graphic. */
			static constexpr AnimState Sparks = AnimState(2);
			/** The first beam of a burst opens with its look's state raised by this. */
			static constexpr std::uint32_t OpeningOffset = 3;
			static constexpr AnimState Opening = AnimState(3);
			static constexpr AnimState OpeningOther = AnimState(4);
			static constexpr ContentState States[] = {{"Beam", Beam}, {"BeamOther", BeamOther}, {"Sparks", Sparks}, {"Opening", Opening}, {"OpeningOther", OpeningOther}};
			static constexpr ContentTable Table{.Owner = "ThunderboltShot", .MetadataPaths = {&MetadataPath, 1}, .States = States};
		};
		/** From the gun to the tip. */
		static constexpr float Length = 140.0f;
		/** The age grows by so much a frame; lights and sparks last while it is below pi. */
		static constexpr float AgeRate = 0.123f;

		/** Requests the metadata the class uses. */
		static void Preload();

		/**
			The lights of a beam from `start` to `end` at `age`: six along it rising and falling with
			sin(age) while age is below pi, and for the first beam of a burst the muzzle's flash over its
			first half unit of age.
		*/
		static void EmitBeamLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights, Vorn::Vector2f start, Vorn::Vector2f end, bool isFirstBeam,
			float age);
		/**
			About one spark in six frames (at `timeMult` 1) thrown from a random point of the beam from `start`
			to `end`, drawn additively with the sparks of `metadata`; none where a solid tile pixel lies, nor
			without a tile map or a textured spark sheet. The random draws are made whatever the "Particle
			Quality" preference, the spark is added only while it is not Off. Main thread.
		*/
		static void SpawnSparkDebris(ILevelHandler* level, Resources::Metadata* metadata, Vorn::Vector2f start, Vorn::Vector2f end, std::int32_t layer,
			float timeMult);

		ThunderboltShot();
		~ThunderboltShot() override;

		/** An enemy that can hurt players uses the beam up; never handled, so the enemy takes the damage. */
		bool OnHandleCollision(ActorBase* other) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		void OnUpdate(float timeMult) override;
		/** The beam's whole length, grown by 10 on every side, once its end is known. */
		void OnUpdateHitbox() override;
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;
		/** Its lights are no main light of its own. */
		void OnEmitPrimaryLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;
		/** The beam lives as long as its animation. */
		void OnAnimationFinished() override;
		WeaponType GetWeaponType() override;
		/** A beam does not bounce. */
		void OnRicochet() override;

		/** It touched an enemy that can hurt players, spent its tile strength or lost its aim: its strength is 0 from then on. */
		bool _hit;
		/** Grows by AgeRate a frame. */
		float _age;
		/** The far end; (0, 0) until the fire function sets it. */
		Vorn::Vector2f _endPoint;
		/** The render layer at activation, which the beam sinks from as it fades. */
		std::uint16_t _baseLayer;
		/** The owner looked up when the beam was fired: such a beam stays where it was fired. */
		bool _firedLookingUp;
		/** The owner was not yet in its firing pose: the first beam of a burst, with the muzzle flash. */
		bool _isFirstBeam;

	private:
		/** Follows the gun of a player aiming straight ahead: the beam moves along, its tip swings after. */
		void FollowGun(Player& player, float timeMult);
	};
}
