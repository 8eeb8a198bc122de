#pragma once

#include "Zelk2/Actors/Solid/SolidObjectBase.h"

namespace Zelk2::Actors::Solid
{
	/** A rock or crate that players push (event type 50); parameter byte 0 chooses its look. Freezable. */
	class PushBox : public SolidObjectBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::PushBox, SolidObjectBase)

		/** What the class shows and plays, named once. */
		struct Content
		{
			/** Parameter byte 0: 1 the crate, any other value the rock. */
			static constexpr std::uint8_t CrateKind = 1;
			static constexpr KindMetadata MetadataPaths[] = {{CrateKind, "Object/PushBoxCrate"}};
			static constexpr Haxel::Containers::StringView FallbackPath = "Object/PushBoxRock";
			/** The box's one animation. */
			static constexpr AnimState IdleState = AnimState(0);
			static constexpr ContentState States[] = {{"Idle", IdleState}};
			static constexpr ContentTable Table{.Owner = "PushBox", .MetadataPaths = {&FallbackPath, 1}, .KindPaths = MetadataPaths, .States = States};
		};

		/** Requests the look chosen by parameter byte 0. */
		static void Preload(const ActorActivationDetails& details);

		/** Shots end, freeze, thaw, pass or bounce by their weapon; anything else meets the freezing rules and is not handled. */
		bool OnHandleCollision(ActorBase* other) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		float GetIceShrapnelScale() override;
	};
}
