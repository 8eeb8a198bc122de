#pragma once

// The lightning shield's shot: a Blaster's shot for what it hits, with a pale light; the firing
// sound travels with it and ends with it.

#include "Zelk2/Actors/Weapons/ShieldShot.h"

namespace Zelk2::Actors::Weapons
{
	class ShieldLightningShot : public ShieldShot
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::ShieldLightningShot, ShotBase)

		/** The class's metadata, animation states and sounds, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPath = "Weapon/ShieldLightning";
			static constexpr AnimState Normal = AnimState(0);
			/** Played on the shot by the fire function. */
			static constexpr Haxel::Containers::StringView Fire = "Fire";
			static constexpr ContentState States[] = {{"Normal", Normal}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Fire};
			static constexpr ContentTable Table{.Owner = "ShieldLightningShot", .MetadataPaths = {&MetadataPath, 1}, .States = States, .Sounds = Sounds};
		};
		/** Its time, strength and explosion. */
		static const Numbers ShotNumbers;

		/** Requests the metadata the class uses. */
		static void Preload();

		ShieldLightningShot();
		~ShieldLightningShot() override;

		void OnUpdate(float timeMult) override;
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;
		WeaponType GetWeaponType() override;

		/** The firing sound's player, stored by the fire function; may be null. It follows the shot and stops with it. */
		std::shared_ptr<Vorn::AudioBufferPlayer> _sound;
	};
}
