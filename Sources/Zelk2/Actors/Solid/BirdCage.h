#pragma once

// The bird cage (event type 60): a solid cage that a player's shot, a player's charge or a player in
// a damaging state breaks open, freeing a bird companion for that player. An opened cage is no longer
// solid and rewrites its own event tile, so that it comes back open whenever the tile spawns it again;
// its state record carries it too.

#include "Zelk2/Actors/Solid/SolidObjectBase.h"

#include <cstdint>

namespace Zelk2::Actors::Solid
{
	/** Made by the spawner with the bird kind in parameter byte 0 and whether it is open in byte 1. Main thread. */
	class BirdCage : public SolidObjectBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::BirdCage, SolidObjectBase)

		/** What the cage shows and plays, named once; the bird's own look is the bird's. */
		struct Content
		{
			static constexpr KindMetadata MetadataPaths[] = {{0, "Object/BirdCageKibb"}, {1, "Object/BirdCagePelwin"}};
			static constexpr AnimState Closed = AnimState(0);
			static constexpr AnimState Open = AnimState(32);
			static constexpr Haxel::Containers::StringView Break = "Break";
			static constexpr ContentState States[] = {{"Closed", Closed}, {"Open", Open}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Break};
			/** Only the cage's own looks: the bird's files are the bird's table's. */
			static constexpr ContentTable Table{.Owner = "BirdCage", .KindPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};

		BirdCage();
		~BirdCage() override;

		/** Requests the cage and the bird of the kind in parameter byte 0. */
		static void Preload(const ActorActivationDetails& details);

		/** A closed cage opens for a player's shot (which loses 1 health), a player's charge or a player in a damaging state. */
		bool OnHandleCollision(ActorBase* other) override;
		/** In Reforged gameplay for every attacker, in Legacy gameplay for a charge only. */
		bool IsWeaponTarget(ActorBase* attacker) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		/** The actor's record, then whether the cage is open (one byte). */
		void OnSerialize(Haxel::IO::Stream& dest) override;
		/** A record of an open cage opens a closed one, without a bird; a byte other than 0 or 1 is refused. */
		void OnDeserialize(Haxel::IO::Stream& src) override;

		/**
			Frees the bird for `player`: false (the cage stays closed) when the player has a bird already or
			none could be spawned; otherwise the cage opens with its sound and explosions and its tile says
			open from now on.
		*/
		bool TryOpen(Player& player);

		std::uint8_t _birdType;
		bool _isOpen;

	private:
		/** Not solid any more, and the open look. */
		void ShowOpen();
	};
}
