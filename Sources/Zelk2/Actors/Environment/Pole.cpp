#include "Zelk2/Actors/Environment/Pole.h"

namespace Zelk2::Actors::Environment
{
	namespace
	{
		struct KindMetadata
		{
			std::uint8_t Kind;
			Haxel::Containers::StringView Path;
		};

		/** The look of each pole kind (parameter byte 0); other kinds have none. */
		constexpr KindMetadata MetadataPaths[] = {
			{0, "Pole/Carrotus"},
			{1, "Pole/Diamondus"},
			{2, "Pole/DiamondusTree"},
			{3, "Pole/Jungle"},
			{4, "Pole/Psych"},
		};

		Haxel::Containers::StringView metadataPathOf(std::uint8_t kind)
		{
			for (const KindMetadata& entry : MetadataPaths) {
				if (entry.Kind == kind) {
					return entry.Path;
				}
			}
			return {};
		}
	}

	void Pole::Preload(const ActorActivationDetails& details)
	{
		if (details.EventParams == nullptr) {
			return;
		}
		const Haxel::Containers::StringView path = metadataPathOf(details.EventParams[0]);
		if (!path.empty()) {
			PreloadMetadata(path);
		}
	}
}
