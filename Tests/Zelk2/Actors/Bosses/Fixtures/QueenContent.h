#pragma once

// The Queen's content for her tests: every state and sound of the class's table, her frames 32 x 48
// with the hotspot in the middle and a 30 x 44 box (its bottom 22 pixels below the hotspot, which
// the invisible block shares), the brick's 16 x 16. Transitions play once in 0.1 s but her steps,
// which last 0.75 s unless a test gives them a length of its own. No test framework here.

#include "BossSheet.h"

#include <Zelk2/Actors/Bosses/Queen.h>

namespace QueenContent
{
	using Content = Zelk2::Actors::Bosses::Queen::Content;

	inline constexpr std::uint8_t BodyIndex = 70;
	inline constexpr std::uint8_t BrickIndex = 71;
	inline constexpr float TransitionSeconds = 0.1f;
	inline constexpr std::int32_t TransitionFrames = 6;
	inline constexpr float StepSeconds = 0.75f;
	inline constexpr float FeetBelowHotspot = 22.0f;

	inline void Write(const BossSheet::Writer& write, float stepSeconds = StepSeconds)
	{
		static const BossSheet::Sheet body{"Bosses/Queen.aura", 32, 48, 16, 24, BodyIndex};
		static const BossSheet::Sheet brick{"Bosses/QueenBrick.aura", 16, 16, 8, 8, BrickIndex};
		BossSheet::writeSheet(write, body);
		BossSheet::writeSheet(write, brick);
		const std::vector<BossSheet::Shown> shown = {
			{Content::Idle, &body, false},
			{Content::Launched, &body, false},
			{Content::BrickFalling, &brick, false},
			{Content::Scream, &body, true, TransitionSeconds},
			{Content::Stomp, &body, true, TransitionSeconds},
			{Content::Step, &body, true, stepSeconds},
			{Content::Teeter, &body, true, TransitionSeconds},
			{Content::Recover, &body, true, TransitionSeconds},
			{Content::StompEnd, &body, true, TransitionSeconds},
		};
		BossSheet::writeMetadata(write, BossSheet::str(Content::MetadataPaths[0]), shown,
			{BossSheet::str(Content::ScreamSound), BossSheet::str(Content::StompSound), BossSheet::str(Content::SpringSound),
				BossSheet::str(Content::BrickSound)},
			"[30, 44]");
	}
}
