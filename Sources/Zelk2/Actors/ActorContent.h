#pragma once

// The one shape in which an actor class names what it asks of its metadata: the metadata paths it
// may request, every animation state it selects with the name the shipped metadata knows it by, and
// every sound it plays by name. Each class keeps one `Content` struct, whose `MetadataPaths` its
// preload requests (the base's default unless the class declares its own), whose constants its code
// uses and whose `Table` lists them; the generator of the shipped metadata
// (scripts/generate-actor-content.cpp) reads every table through `ActorContentList.h` and writes
// "Metadata/<path>.res" for each path from the mapping source (ActorMetadata.txt), refusing a state
// or sound the mapping lacks and a mapping row no table names.

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/StringView.h"
#include "Zelk2/AnimState.h"

#include <cstdint>

namespace Zelk2::Actors
{
	/** One row of a class's table of looks chosen by a parameter byte: the metadata path of a kind. */
	struct KindMetadata
	{
		std::uint8_t Kind;
		Haxel::Containers::StringView Path;
	};

	/** One animation state a class selects, under its name in the metadata's mapping. */
	struct ContentState
	{
		Haxel::Containers::StringView Name;
		AnimState State;
	};

	/** Everything one class (or one requester that is not an actor, such as the level start) asks of its metadata. */
	struct ContentTable
	{
		/** The requester's name, for the generator's messages. */
		Haxel::Containers::StringView Owner;
		/** The table of the base class whose states and sounds the class's files hold too; null when none. */
		const ContentTable* Base = nullptr;
		/** The paths the class may request whatever its parameters, or the fallback of its kinds. */
		Haxel::Containers::ArrayView<const Haxel::Containers::StringView> MetadataPaths;
		/** The paths its preload chooses by a parameter byte, with the kind of each. */
		Haxel::Containers::ArrayView<const KindMetadata> KindPaths;
		/** Every state it may select, each once. */
		Haxel::Containers::ArrayView<const ContentState> States;
		/** Every sound it plays from its own metadata, each once. */
		Haxel::Containers::ArrayView<const Haxel::Containers::StringView> Sounds;
	};
}
