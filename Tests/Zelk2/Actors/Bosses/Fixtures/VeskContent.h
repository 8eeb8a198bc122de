#pragma once

// Vesk's content for his tests: every state and sound of the class's table, his frames 48 x 48 with
// the hotspot 32 pixels down and a 40 x 44 box (its bottom 14 pixels below the hotspot), the
// bullet's and the fireball's 8 x 8, the piece's 16 x 16. Transitions play once in 0.1 s. No test
// framework here.

#include "BossSheet.h"

#include <Zelk2/Actors/Bosses/Vesk.h>

namespace VeskContent
{
	using Assets = Zelk2::Actors::Bosses::Vesk::Assets;

	inline constexpr std::uint8_t BodyIndex = 60;
	inline constexpr std::uint8_t ProjectileIndex = 61;
	inline constexpr std::uint8_t DebrisIndex = 62;
	inline constexpr float TransitionSeconds = 0.1f;
	inline constexpr std::int32_t TransitionFrames = 6;
	inline constexpr float FeetBelowHotspot = 14.0f;
	inline constexpr float BoxWidth = 40.0f;

	inline void Write(const BossSheet::Writer& write)
	{
		static const BossSheet::Sheet body{"Bosses/Vesk.aura", 48, 48, 24, 32, BodyIndex};
		static const BossSheet::Sheet projectile{"Bosses/VeskShot.aura", 8, 8, 4, 4, ProjectileIndex};
		static const BossSheet::Sheet debris{"Bosses/VeskDebris.aura", 16, 16, 8, 8, DebrisIndex};
		for (const BossSheet::Sheet* sheet : {&body, &projectile, &debris}) {
			BossSheet::writeSheet(write, *sheet);
		}
		std::vector<BossSheet::Shown> shown = {
			{Assets::Idle, &body, false},
			{Assets::Run, &body, false},
			{Assets::Ducked, &body, false},
			{Assets::Wings, &body, false},
			{Assets::Falling, &body, false},
			{Assets::DebrisLook, &debris, false},
			{Assets::BulletFlight, &projectile, false},
			{Assets::FireballFlight, &projectile, false},
		};
		for (Zelk2::AnimState transition : {Assets::BurstStart, Assets::Shoot, Assets::ShotRecoil, Assets::BurstEnd, Assets::DuckDown, Assets::DuckUp,
				 Assets::ThrowOff, Assets::FallenDown, Assets::FallenShake, Assets::FallenEnd, Assets::TakeOff, Assets::Hit, Assets::Turn, Assets::Spit,
				 Assets::SpitEnd, Assets::RunStart, Assets::Appear}) {
			shown.push_back({transition, &body, true, TransitionSeconds});
		}
		BossSheet::writeMetadata(write, BossSheet::str(Assets::MetadataPaths[0]), shown,
			{BossSheet::str(Assets::ShootSound), BossSheet::str(Assets::SpitSound), BossSheet::str(Assets::WallPoofSound), BossSheet::str(Assets::FlapSound)},
			"[40, 44]");
	}
}
