#pragma once

#include "Zelk2/Actors/Solid/GenericContainer.h"

namespace Zelk2::Actors::Solid
{
	/** A crate of ammunition (event type 122): five pickups of the weapon p[0], or random ammunition when p[0] is 0. */
	class AmmoCrate : public GenericContainer
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::AmmoCrate, GenericContainer)

		/** What the class shows and plays, named once. */
		struct Content
		{
			/** The look of each weapon (parameter byte 0); the others, the Blaster and an empty crate among them, look generic. */
			static constexpr KindMetadata MetadataPaths[] = {
				{1, "Object/Crate/AmmoBouncer"},
				{2, "Object/Crate/AmmoFreezer"},
				{3, "Object/Crate/AmmoSeeker"},
				{4, "Object/Crate/AmmoRF"},
				{5, "Object/Crate/AmmoToaster"},
				{6, "Object/Crate/AmmoTNT"},
				{7, "Object/Crate/AmmoPepper"},
				{8, "Object/Crate/AmmoElectro"},
			};
			static constexpr Haxel::Containers::StringView FallbackPath = "Object/Crate/Generic";
			static constexpr AnimState IdleState = AnimState(0);
			static constexpr ContentState States[] = {{"Idle", IdleState}};
			static constexpr ContentTable Table{.Owner = "AmmoCrate", .Base = &GenericContainer::Content::CrateTable, .MetadataPaths = {&FallbackPath, 1}, .KindPaths = MetadataPaths, .States = States};
		};

		/** Requests the look of the weapon p[0] (1 to 8), else the generic crate. */
		static void Preload(const ActorActivationDetails& details);

		bool OnHandleCollision(ActorBase* other) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		bool OnPerish(ActorBase* collider) override;
	};
}
