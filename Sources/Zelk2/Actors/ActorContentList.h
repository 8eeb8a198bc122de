#pragma once

// Every content table, one row per class (and per requester that is not an actor): what the shipped
// metadata's generator and its tests read. The classes an event makes come from the list of actor
// kinds (ActorKinds.txt), each with the `Content` table it declares; the requesters no event makes
// (the level start, explosions, the players, shots and what actors make themselves) are listed here.
// A new class an event makes adds its row to the list of kinds, not here.

#include "Zelk2/Actors/ActorContent.h"
#include "Zelk2/Actors/ActorKinds.h"
#include "Zelk2/Actors/Enemies/Caterpillar.h"
#include "Zelk2/Actors/Enemies/Dragon.h"
#include "Zelk2/Actors/Environment/Bird.h"
#include "Zelk2/Actors/Environment/Bomb.h"
#include "Zelk2/Actors/Environment/Copter.h"
#include "Zelk2/Actors/Environment/IceBlock.h"
#include "Zelk2/Actors/Environment/PlayerCorpse.h"
#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/Actors/Player/PlayerAnimationStates.h"
#include "Zelk2/Actors/Weapons/BlasterShot.h"
#include "Zelk2/Actors/Weapons/BouncerShot.h"
#include "Zelk2/Actors/Weapons/ElectroShot.h"
#include "Zelk2/Actors/Weapons/FreezerShot.h"
#include "Zelk2/Actors/Weapons/PepperShot.h"
#include "Zelk2/Actors/Weapons/RFShot.h"
#include "Zelk2/Actors/Weapons/SeekerShot.h"
#include "Zelk2/Actors/Weapons/ShieldFireShot.h"
#include "Zelk2/Actors/Weapons/ShieldLightningShot.h"
#include "Zelk2/Actors/Weapons/ShieldWaterShot.h"
#include "Zelk2/Actors/Weapons/TNT.h"
#include "Zelk2/Actors/Weapons/ThunderboltShot.h"
#include "Zelk2/Actors/Weapons/ToasterShot.h"
#include "Zelk2/LevelHandler/CommonContent.h"

#include <array>
#include <concepts>
#include <cstddef>
#include <type_traits>

namespace Zelk2::Actors
{
	// A file several tables name takes its states in the order of `ContentTables` and its bounding box
	// from the first of them, so the class a file belongs to comes before those that borrow it: the
	// spawned kinds' tables first, in the list's order, then the borrowers below.

	/** Kinds listed before the floating lizard that show its files: their tables follow it, in this order. */
	using BorrowingKinds = KindList<Environment::Copter, Environment::Bomb>;

	/** The tables of the requesters no event makes, after all the spawned kinds'. */
	inline constexpr const ContentTable* MadeContentTables[] = {
		&CommonContent::Table,
		&Explosion::Content::Table,
		&PlayerAnimationStates::Table,
		&Weapons::BlasterShot::Content::Table,
		&Weapons::BouncerShot::Content::Table,
		&Weapons::ElectroShot::Content::Table,
		&Weapons::FreezerShot::Content::Table,
		&Weapons::PepperShot::Content::Table,
		&Weapons::RFShot::Content::Table,
		&Weapons::SeekerShot::Content::Table,
		&Weapons::ShieldFireShot::Content::Table,
		&Weapons::ShieldLightningShot::Content::Table,
		&Weapons::ShieldWaterShot::Content::Table,
		&Weapons::TNT::Content::Table,
		&Weapons::ThunderboltShot::Content::Table,
		&Weapons::ToasterShot::Content::Table,
		&Enemies::Caterpillar::Smoke::Content::Table,
		&Enemies::Dragon::Fire::Content::Table,
		&Environment::Bird::Content::Table,
		&Environment::IceBlock::Content::Table,
		&Environment::PlayerCorpse::Content::Table,
	};

	namespace Implementation
	{
		/** A class that asks nothing of its metadata (the lights) declares no content table. */
		template<class T>
		concept HasContentTable = requires {
			{ &T::Content::Table } -> std::convertible_to<const ContentTable*>;
		};

		template<class T, class... Borrowers>
		constexpr bool TakesListPlace(KindList<Borrowers...>)
		{
			return HasContentTable<T> && !(std::is_same_v<T, Borrowers> || ...);
		}

		template<class... Kinds, class... Borrowers>
		constexpr auto JoinContentTables(KindList<Kinds...>, KindList<Borrowers...> borrowers)
		{
			constexpr std::size_t placed = (std::size_t(TakesListPlace<typename Kinds::Class>(borrowers)) + ... + 0);
			std::array<const ContentTable*, placed + sizeof...(Borrowers) + std::size(MadeContentTables)> tables{};
			std::size_t next = 0;
			(
				[&] {
					if constexpr (TakesListPlace<typename Kinds::Class>(borrowers)) {
						tables[next++] = &Kinds::Class::Content::Table;
					}
				}(),
				...);
			((tables[next++] = &Borrowers::Content::Table), ...);
			for (const ContentTable* made : MadeContentTables) {
				tables[next++] = made;
			}
			return tables;
		}
	}

	inline constexpr auto ContentTables = Implementation::JoinContentTables(SpawnedKinds{}, BorrowingKinds{});
}
