#include "Zelk2/Actors/Environment/PlayerCorpse.h"

#include "Zelk2/Actors/PlayerType.h"
#include "Zelk2/ContentResolver/ContentResolver.h"

namespace Zelk2::Actors::Environment
{
	PlayerCorpse::PlayerCorpse() : _paletteOffset(-1) {}

	PlayerCorpse::~PlayerCorpse()
	{
		if (_paletteOffset >= 0) {
			ContentResolver::Get().ReleasePlayerPalette(_paletteOffset);
		}
	}

	bool PlayerCorpse::OnActivated(const ActorActivationDetails& details)
	{
		static const std::uint8_t none[EventParameterSize] = {};
		const std::uint8_t* p = (details.EventParams != nullptr ? details.EventParams : none);
		SetFacingLeft(p[1] != 0);
		SetState(ActorState::ActorCollisions | ActorState::Freezable, false);
		SetState(ActorState::KeepOnCheckpointReturn, true);

		const std::uint32_t colorKey = std::uint32_t(p[2]) | std::uint32_t(p[3]) << 8 | std::uint32_t(p[4]) << 16 | std::uint32_t(p[5]) << 24;
		ContentResolver& resolver = ContentResolver::Get();
		// A recoloured corpse needs a sheet of its own: the shared one keeps the plain colours.
		_metadata = resolver.RequestMetadata(FindKindMetadata(Content::MetadataPaths, p[0], Content::FallbackPath), colorKey != 0);
		SetAnimation(Content::Corpse);

		if (colorKey != 0) {
			// The same player's corpses share its row: each holds one reference until it is gone.
			_paletteOffset = resolver.AcquirePlayerPalette(colorKey, PlayerType(p[0]));
			if (_paletteOffset >= 0 && _paletteOffset != _renderer._paletteOverride) {
				_renderer.SetPaletteOverride(_paletteOffset);
			}
		}
		return true;
	}
}
