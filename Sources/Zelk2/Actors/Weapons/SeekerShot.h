#pragma once

// The Seeker's missile: slow, one step a frame, it looks for the nearest weapon target within 260
// pixels every few frames and turns towards it at a fixed speed; its blast throws players aside in
// Reforged gameplay.

#include "Zelk2/Actors/Weapons/ProjectileShot.h"

namespace Zelk2::Actors::Weapons
{
	class SeekerShot : public ProjectileShot
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::SeekerShot, ShotBase)

		/** The class's metadata, animation states and sounds, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPath = "Weapon/Seeker";
			static constexpr AnimState Normal = AnimState(0);
			static constexpr AnimState Upgraded = AnimState(1);
			static constexpr Haxel::Containers::StringView Fire = "Fire";
			static constexpr ContentState States[] = {{"Normal", Normal}, {"Upgraded", Upgraded}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Fire};
			static constexpr ContentTable Table{.Owner = "SeekerShot", .MetadataPaths = {&MetadataPath, 1}, .States = States, .Sounds = Sounds};
		};
		static constexpr std::int32_t PerishExplosion = 5;
		/** Targets farther than this are not seen. */
		static constexpr float SearchRadius = 260.0f;
		/** The speed it turns towards a target with. */
		static constexpr float HomingSpeed = 2.6f;
		/** In Reforged gameplay the blast pushes players within this radius by so much, away from it. */
		static constexpr float BlastRadius = 36.0f;
		static constexpr float BlastPush = 8.0f;

		/** Requests the metadata the class uses. */
		static void Preload();

		SeekerShot();
		~SeekerShot() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;
		void OnHitWall(float timeMult) override;
		WeaponType GetWeaponType() override;
		/** A missile does not bounce. */
		void OnRicochet() override;

		/** Frames between two target searches: 10, 6 when upgraded. */
		float _retargetInterval;
		/** Frames until the next search. */
		float _retargetTime;

	private:
		/** Turns towards the nearest weapon target in reach, if any, and the picture towards the flight. */
		void SearchTarget();
	};
}
