#pragma once

// Ombo's content for its tests and the program's drawing of its fading: every state and sound of the
// class's table, its frames 32 x 32 with the hotspot in the middle (its 20 x 24 hitbox stands 14
// pixels below it), the fireball's 16 x 16. Transitions play once in 0.1 s unless a test gives the
// tornado's start or the fading a length of its own. No test framework here.

#include "BossSheet.h"

#include <Zelk2/Actors/Bosses/Ombo.h>

namespace OmboContent
{
	using Content = Zelk2::Actors::Bosses::Ombo::Content;

	inline constexpr std::uint8_t BodyIndex = 50;
	inline constexpr std::uint8_t FireballIndex = 51;
	inline constexpr float TransitionSeconds = 0.1f;
	inline constexpr std::int32_t TransitionFrames = 6;
	/** A hitbox's bottom lies this far below the hotspot. */
	inline constexpr float FeetBelowHotspot = 14.0f;

	/** The lengths a test may choose. */
	struct Timing
	{
		float tornadoStartSeconds = TransitionSeconds;
		float fadeSeconds = TransitionSeconds;
	};

	inline void Write(const BossSheet::Writer& write, const Timing& timing = {})
	{
		static const BossSheet::Sheet body{"Bosses/Ombo.aura", 32, 32, 16, 16, BodyIndex};
		static const BossSheet::Sheet fireball{"Bosses/OmboFireball.aura", 16, 16, 8, 8, FireballIndex};
		BossSheet::writeSheet(write, body);
		BossSheet::writeSheet(write, fireball);
		const std::vector<BossSheet::Shown> shown = {
			{Content::Idle, &body, false},
			{Content::Rising, &body, false},
			{Content::Falling, &body, false},
			{Content::Sneeze, &body, true, TransitionSeconds},
			{Content::JumpStart, &body, true, TransitionSeconds},
			{Content::Landing, &body, true, TransitionSeconds},
			{Content::SneezeEnd, &body, true, TransitionSeconds},
			{Content::TornadoStart, &body, true, timing.tornadoStartSeconds},
			{Content::Tornado, &body, false},
			{Content::TornadoEnd, &body, true, TransitionSeconds},
			{Content::TornadoFall, &body, false},
			{Content::FireballFlight, &fireball, false},
			{Content::Defeated, &body, true, timing.fadeSeconds},
		};
		BossSheet::writeMetadata(write, BossSheet::str(Content::MetadataPaths[0]), shown,
			{BossSheet::str(Content::JumpSound), BossSheet::str(Content::SneezeSound), BossSheet::str(Content::TornadoSound)});
	}
}
